// Rows of one byte a pixel and their packed form of one bit a pixel, the
// most significant bit the leftmost pixel (the bi-level files and archives):
// a pixel's bit is the lowest bit of its byte, and unpacking gives bytes 0
// and 1.
//
// Eight pixels at a time: the lowest bits of eight bytes read as one
// little-endian word (bit 8i for byte i) are gathered into the top byte by
// one multiplication by 0x8040201008040201, which moves bit 8i to 63 - i
// (its partial products 8i + 9j never share a bit, so nothing carries); and
// a byte is spread by a table of the eight bytes of every bit pattern.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "afx.h"

namespace bit_rows {

// packed[0 .. (n + 7) / 8) from bytes[0 .. n); the bits beyond n are 0.
inline void Pack(const BYTE* bytes, int n, BYTE* packed) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (uint64_t word; x + 8 <= n; x += 8) {
            std::memcpy(&word, bytes + x, 8);
            packed[x / 8] = static_cast<BYTE>(((word & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
        }
    }
    for (; x < n; x += 8) {
        BYTE byte = 0;
        for (int i = 0; i < 8 && x + i < n; ++i) byte = static_cast<BYTE>(byte | (bytes[x + i] & 1) << (7 - i));
        packed[x / 8] = byte;
    }
}

// bytes[0 .. n) from the bits of packed.
inline void Unpack(const BYTE* packed, int n, BYTE* bytes) {
    static constexpr auto kSpread = [] {
        std::array<std::array<BYTE, 8>, 256> spread{};
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i) spread[b][i] = static_cast<BYTE>((b >> (7 - i)) & 1);
        return spread;
    }();
    int x = 0;
    for (; x + 8 <= n; x += 8) std::memcpy(bytes + x, kSpread[packed[x / 8]].data(), 8);
    for (; x < n; ++x) bytes[x] = kSpread[packed[x / 8]][x % 8];
}

}  // namespace bit_rows
