/*
 * Converts text between wide strings, UTF-8 and UTF-16, and opens files by wide path. One wchar_t
 * is taken as one whole code point, which needs a 32-bit wchar_t. Malformed input does not stop a
 * conversion: U+FFFD takes its place and the work goes on, so a result may differ from its source
 * without any error being reported.
 */
#include "codepage.h"

#include <cstring>

namespace {
// Surrogates are excluded: they have meaning only as pairs in UTF-16.
bool isScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Picks the shortest form for the value. U+20AC takes three bytes: E2 from the top four bits, then
// 82 and AC with six bits each.
void appendUtf8(std::string& out, uint32_t c) {
    if (!isScalar(c)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

// Produces UTF-8 whatever code page is asked for. A size of 0 returns the bytes needed; a buffer
// that is too small returns 0 and stays untouched.
int WideCharToMultiByte(UINT, DWORD, LPCWSTR wideText, int cchWideChar, LPSTR multiByte, int cbMultiByte, LPCSTR,
                        LPBOOL usedDefaultChar) {
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (!wideText || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0) return 0;
    // With -1 the terminator is converted and counted too, so "ab" gives 3; with an explicit
    // length no terminator is added.
    const size_t count = cchWideChar == -1 ? std::wcslen(wideText) + 1 : static_cast<size_t>(cchWideChar);
    std::string out;
    for (size_t i = 0; i < count; ++i) appendUtf8(out, static_cast<uint32_t>(wideText[i]));
    if (cbMultiByte == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte)) return 0;
    std::memcpy(multiByte, out.data(), out.size());
    return static_cast<int>(out.size());
}

std::string WideToUtf8(const wchar_t* text) {
    std::string out;
    if (text)
        for (; *text; ++text) appendUtf8(out, static_cast<uint32_t>(*text));
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) appendUtf8(out, static_cast<uint32_t>(c));
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        // The lead byte tells how many bytes follow; -1 marks a stray continuation byte or an
        // invalid lead.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= n) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes.
        uint32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + static_cast<size_t>(k)] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (s[i + static_cast<size_t>(k)] & 0x3F);
        }
        // Overlong forms are not UTF-8: each length has its smallest value.
        constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || !isScalar(c) || c < kMinimum[extra]) {
            out += L'\xFFFD';
            // Skips just the lead byte, so a valid character right after it is still found. The
            // overlong pair C0 80 therefore gives two U+FFFD.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::vector<uint16_t> WideToUtf16(const wchar_t* text, size_t length) {
    std::vector<uint16_t> out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if (!isScalar(c)) c = 0xFFFD;
        if (c >= 0x10000) {
            // The 20 bits left after the offset are split in two halves: U+1F600 leaves 0xF600 and
            // becomes D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<uint16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            out.push_back(static_cast<uint16_t>(c));
        }
    }
    return out;
}

std::wstring Utf16ToWide(const uint16_t* units, size_t count) {
    std::wstring out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t u = units[i];
        // Joins a high surrogate with the low one after it. An unpaired one becomes U+FFFD, and
        // the next unit is then looked at on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((static_cast<uint32_t>(u - 0xD800) << 10) | (units[i + 1] - 0xDC00u)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += L'\xFFFD';
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode) return nullptr;
    // The temporary UTF-8 strings live until fopen returns, so their pointers stay valid for the
    // call.
    return std::fopen(WideToUtf8(path).c_str(), WideToUtf8(mode).c_str());
}
