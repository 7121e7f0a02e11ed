// Library entry points. A library names its DllMain with
// PLATFORM_DLL_ENTRY_POINT; the platform calls it with process attach when
// the library is loaded (after its static data, class records and resources
// are set up) and with process detach when it is unloaded. This system has no
// thread notifications: thread attach and detach are delivered by calling
// CallDllEntry. The registration is an ordinary static object, so the source
// that holds it must be linked last in its library.
#pragma once

#include "platform_api.h"
#include "wintypes.h"

typedef BOOL (*DLLENTRY)(HINSTANCE, DWORD, LPVOID);

struct PLATFORM_API DllEntryRegistration {
    DllEntryRegistration(const char* name, HMODULE module, DLLENTRY entry);
    ~DllEntryRegistration();
    DllEntryRegistration(const DllEntryRegistration&) = delete;
    DllEntryRegistration& operator=(const DllEntryRegistration&) = delete;
    HMODULE m_hModule;
    DLLENTRY m_pEntry;
    BOOL m_bAttached;
};

// The module handle of a loaded library by its base name ("Pelmora"); none
// when no such library is loaded.
PLATFORM_API HMODULE GetModuleHandleW(LPCWSTR name);
// Calls the entry point of a loaded library; FALSE when it has none.
PLATFORM_API BOOL CallDllEntry(HMODULE module, DWORD reason);
// The result of the library's process attach.
PLATFORM_API BOOL DllAttachSucceeded(HMODULE module);

#define PLATFORM_DLL_ENTRY_POINT(name, entry) \
    static DllEntryRegistration g_platformDllEntry(name, THIS_MODULE, entry);
