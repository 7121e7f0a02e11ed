// Code pages: the "ANSI" code page of this system is UTF-8, its file-name
// encoding. Files store wide text as UTF-16 little-endian.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform_api.h"
#include "wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Converts wide text to the code page (CP_ACP and CP_UTF8 both give UTF-8).
// cchWideChar -1 converts up to and including the terminator. With
// cbMultiByte 0 the required size is returned and nothing is written; a
// buffer too small gives 0. Characters that are not Unicode scalar values are
// written as U+FFFD.
PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int cchWideChar, LPSTR multiByte,
                                     int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);

PLATFORM_API std::string WideToUtf8(const wchar_t* text);
PLATFORM_API std::string WideToUtf8(const std::wstring& text);
PLATFORM_API std::wstring Utf8ToWide(const std::string& text);

// UTF-16 code units of wide text (surrogate pairs above U+FFFF), and back
// (unpaired surrogates become U+FFFD).
PLATFORM_API std::vector<uint16_t> WideToUtf16(const wchar_t* text, size_t length);
PLATFORM_API std::wstring Utf16ToWide(const uint16_t* units, size_t count);

// The C runtime's wide fopen: the path and mode are converted to UTF-8.
PLATFORM_API FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
