// Helpers of the display tests: the screen depth for one scope, and a
// bitmap's bits read out whole.
#pragma once

#include <vector>

#include "afx.h"

// Sets the screen depth while it lives and puts the previous one back.
class ScreenDepth {
public:
    explicit ScreenDepth(int bits) : m_previous(SetScreenBitsPerPixel(bits)) {}
    ~ScreenDepth() { SetScreenBitsPerPixel(m_previous); }
    ScreenDepth(const ScreenDepth&) = delete;
    ScreenDepth& operator=(const ScreenDepth&) = delete;

private:
    int m_previous;
};

// The bitmap's bits, top-down rows of bmWidthBytes; empty without a bitmap.
inline std::vector<BYTE> BitsOf(const CBitmap& bitmap) {
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    std::vector<BYTE> bits(static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight));
    bitmap.GetBitmapBits(static_cast<DWORD>(bits.size()), bits.data());
    return bits;
}
