// MessageBoxW through a replaceable handler. The default handler writes the
// caption and text to standard error and answers IDOK.
#pragma once

#include <functional>

#include "platform_api.h"
#include "wintypes.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONSTOP = 0x00000010;
constexpr int IDOK = 1;

using MessageBoxHandler = std::function<int(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)>;

// Installs a handler and returns the previous one; an empty handler restores the default.
PLATFORM_API MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
PLATFORM_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
