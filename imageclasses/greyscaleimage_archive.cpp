// CGreyScaleImage: the archive tail.
//
// After the common part comes, unless the arrays are borrowed, the pixel
// buffer as it lies in memory: height rows of m_nBytesPerLine bytes, the
// bottom row first, padding included.
#include <climits>

#include "greyscaleimage.h"
#include "internal/pixel_buffer.h"

namespace {
// The widest image whose byte rows still fit an int.
constexpr int kMaxWidth = (INT_MAX - 31) / 8;
}  // namespace

void CGreyScaleImage::Serialize(CArchive& ar) {
    using Store = pixel_buffer::PixelStore<CGreyScaleImage>;
    if (!pixel_buffer::SerializeCommonPart(*this, ar)) return;
    if (ar.IsLoading())
        Store::LoadAsItLies(*this, ar, 8, kMaxWidth);
    else
        Store::StoreAsItLies(*this, ar);
}
