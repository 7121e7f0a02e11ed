// Archive helpers for the record tests: store one object into bytes, read one
// back, read and patch 32-bit little-endian values.
#pragma once

#include <gtest/gtest.h>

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
