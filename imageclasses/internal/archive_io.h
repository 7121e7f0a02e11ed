// Helpers for reading archive records safely: files are outside input, so
// every count is checked against what the archive still holds before
// anything is allocated, and objects that the reader will own must be new.
#pragma once

#include <string>
#include <vector>

#include "afx.h"

namespace archive_io {

// Raises the archive exception unless count items of itemBytes bytes each
// can still follow in the archive.
inline void CheckCount(CArchive& ar, long long count, ULONGLONG itemBytes) {
    if (count < 0) AfxThrowArchiveException(CArchiveException::badIndex);
    if (static_cast<ULONGLONG>(count) * itemBytes > ar.GetBytesRemaining())
        AfxThrowArchiveException(CArchiveException::endOfFile);
}

// Reads an object of class T (or derived) that the caller takes ownership
// of. A null pointer or a reference to an object read before would give one
// object two owners, so both are refused.
template <class T>
T* ReadOwnedObject(CArchive& ar) {
    T* object = nullptr;
    ar >> object;
    if (!object || !ar.LastObjectWasNew()) AfxThrowArchiveException(CArchiveException::badIndex);
    return object;
}

// A record read by a direct call of Serialize, not through the object
// reading, comes without its schema, so its version is unknown: the image
// classes and components then show the version message and read nothing.
inline bool SchemaUnavailable(CArchive& ar) {
    if (ar.GetObjectSchema() != static_cast<UINT>(-1)) return false;
    MessageBoxW(nullptr, L"Version information for the image (CImage) you are trying to load is unavailable!",
                L"Image Load Aborted", MB_OK);
    return true;
}

// Wide text as count UTF-16 code units.
inline void WriteUtf16(CArchive& ar, const std::vector<uint16_t>& units) {
    for (uint16_t u : units) ar << static_cast<WORD>(u);
}

inline std::vector<uint16_t> ReadUtf16(CArchive& ar, size_t count) {
    std::vector<uint16_t> units(count);
    for (auto& u : units) {
        WORD w;
        ar >> w;
        u = w;
    }
    return units;
}

}  // namespace archive_io
