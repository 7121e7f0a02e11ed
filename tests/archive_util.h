// Archive helpers for the record tests: store one object into bytes, read one
// back, read and patch 32-bit little-endian values, and the pieces the image
// record tests share: the offsets of the common part, the cause a damaged
// record raises, a record without maps and a direct Serialize.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "afx.h"

inline std::vector<BYTE> StoreObject(const CObject* object) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << object;
        ar.Close();
    }
    return file.Data();
}

inline CObject* LoadObject(const std::vector<BYTE>& bytes) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    return ar.ReadObject(nullptr);
}

inline int32_t Int32At(const std::vector<BYTE>& b, size_t at) {
    return static_cast<int32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (uint32_t(b.at(at + 3)) << 24));
}

// A copy of bytes with the 32-bit value at offset at replaced.
inline std::vector<BYTE> PatchInt32(std::vector<BYTE> bytes, size_t at, int32_t value) {
    if (at + 4 > bytes.size()) {
        ADD_FAILURE() << "offset " << at << " beyond " << bytes.size() << " bytes";
        return bytes;
    }
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}

// Reads one object of class T (or derived) back, which the caller owns.
template <class T>
std::unique_ptr<T> LoadAs(const std::vector<BYTE>& bytes) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    T* object = nullptr;
    ar >> object;
    return std::unique_ptr<T>(object);
}

// The cause of the archive exception that reading bytes as a T raises, or
// none.
template <class T>
int ArchiveCause(const std::vector<BYTE>& bytes) {
    try {
        LoadAs<T>(bytes);
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    return CArchiveException::none;
}

// Offsets in the record of a root image object without a name: the first
// byte after the framing (tag, schema, name length and the class name of
// classNameLength characters), and the fields of the common part from it.
constexpr size_t ImageRecordStart(size_t classNameLength) { return 2 + 2 + 2 + classNameLength; }
constexpr size_t kBitsPerPixelField = 6;
constexpr size_t kBytesPerLineField = 10;
constexpr size_t kHeightField = 14;
constexpr size_t kWidthField = 18;
constexpr size_t kMapCountField = 62;

// The stored image record up to its map count (at offset mapCount), then no
// maps and no current map, then the last tailBytes bytes of stored: without
// maps nothing but the tail's own checks ties the geometry to the file.
inline std::vector<BYTE> WithoutMaps(const std::vector<BYTE>& stored, size_t mapCount, size_t tailBytes) {
    std::vector<BYTE> bytes(stored.begin(), stored.begin() + long(mapCount));
    for (int32_t v : {0, -1})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i)));
    bytes.insert(bytes.end(), stored.end() - long(tailBytes), stored.end());
    return bytes;
}

// A copy of the image record that starts at start, claiming width and the
// stride the pixel classes give rows of bitsPerPixel.
inline std::vector<BYTE> WithWidth(const std::vector<BYTE>& record, size_t start, int32_t width, int bitsPerPixel) {
    const int32_t stride = static_cast<int32_t>(((width * static_cast<long long>(bitsPerPixel) + 31) & ~31LL) / 8);
    return PatchInt32(PatchInt32(record, start + kWidthField, width), start + kBytesPerLineField, stride);
}

// Calls object.Serialize (ar) directly, without the object framing, and
// returns how many message boxes it showed.
template <class T>
int SerializeCountingMessages(T& object, CArchive& ar) {
    int shown = 0;
    SetMessageBoxHandler([&](HWND, LPCWSTR, LPCWSTR, UINT) {
        ++shown;
        return IDOK;
    });
    object.Serialize(ar);
    SetMessageBoxHandler(nullptr);
    return shown;
}
