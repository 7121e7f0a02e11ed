// CHiColorImage: the archive tail.
//
// After the common part comes, unless the arrays are borrowed, the pixel
// buffer as it lies in memory: height rows of m_nBytesPerLine = 4 x width
// bytes, the bottom row first, each pixel blue, green, red and the fourth
// byte.
#include <climits>

#include "hicolorimage.h"
#include "internal/pixel_buffer.h"

namespace {
// The widest image whose rows still fit an int.
constexpr int kMaxWidth = INT_MAX / 4;
}  // namespace

void CHiColorImage::Serialize(CArchive& ar) {
    using Store = pixel_buffer::PixelStore<CHiColorImage>;
    if (!pixel_buffer::SerializeCommonPart(*this, ar)) return;
    if (ar.IsLoading())
        Store::LoadAsItLies(*this, ar, 32, kMaxWidth);
    else
        Store::StoreAsItLies(*this, ar);
}
