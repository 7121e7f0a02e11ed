// Resources embedded in a module at build time, found by module, number and
// type. A generated source registers each one with RegisterResource before
// the module's entry point runs.
#pragma once

#include "platform_api.h"
#include "wintypes.h"

typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEW(10)

struct PLATFORM_API ResourceRegistration {
    ResourceRegistration(HMODULE module, WORD id, WORD type, const void* data, DWORD size);
};

// Resources are named by number (MAKEINTRESOURCEW); none when the module has
// no such resource.
PLATFORM_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
PLATFORM_API void* LockResource(HGLOBAL data);
PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);
