/*
 * Bodies of the string class's comparing, slicing, searching, case-changing and formatting
 * methods, all working on the one std::wstring it holds. The slicing methods clamp their arguments
 * before calling substr, so out-of-range counts and positions give a shorter or empty string, not
 * an exception. Slices are new strings, while MakeLower, MakeUpper and Format change the object
 * itself.
 */
#include "cstring.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

int CString::Compare(const wchar_t* other) const {
    return sign(m_str.compare(other ? other : L""));
}

// Folds one pair at a time and stops at the first difference or at a shared terminator. A string
// that ends first is the smaller: "AB" against "abc" compares 0 with 'c' and gives -1.
int CString::CompareNoCase(const wchar_t* other) const {
    const wchar_t* a = m_str.c_str();
    const wchar_t* b = other ? other : L"";
    for (;; ++a, ++b) {
        const wint_t ca = std::towlower(static_cast<wint_t>(*a));
        const wint_t cb = std::towlower(static_cast<wint_t>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
    // The count is what remains after first: 2 for Mid(3) on five characters. Past the end it is
    // zero or negative, which the other overload turns into an empty string.
    return Mid(first, GetLength() - (first < 0 ? 0 : first));
}

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (first >= GetLength() || count <= 0) return CString();
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    if (count >= GetLength()) return *this;
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(count)));
}

int CString::Find(wchar_t ch, int start) const {
    if (start < 0) start = 0;
    const size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(wchar_t ch) const {
    const size_t pos = m_str.rfind(ch);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CString& CString::MakeLower() {
    for (auto& c : m_str) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return *this;
}

CString& CString::MakeUpper() {
    for (auto& c : m_str) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return *this;
}

void CString::Format(const wchar_t* format, ...) {
    // vswprintf reports a buffer too small and an encoding error alike (-1),
    // so the buffer grows only up to a bound.
    constexpr size_t kMaxFormatted = size_t{1} << 20;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        // The list is started afresh on each pass because vswprintf uses it up. m_str stays
        // untouched until formatting succeeds, so an argument may point into this string's own
        // text.
        va_start(args, format);
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) {
            m_str.assign(buffer.data(), static_cast<size_t>(n));
            return;
        }
        if (buffer.size() >= kMaxFormatted) {  // a format that never fits: give up empty
            m_str.clear();
            return;
        }
        buffer.resize(buffer.size() * 4);
    }
}
