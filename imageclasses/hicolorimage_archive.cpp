// CHiColorImage: the archive tail.
//
// After the common part comes, unless the arrays are borrowed, the pixel
// buffer as it lies in memory: height rows of m_nBytesPerLine = 4 x width
// bytes, the bottom row first, each pixel blue, green, red and the fourth
// byte.
#include "hicolorimage.h"
#include "internal/pixel_buffer.h"

void CHiColorImage::Serialize(CArchive& ar) {
    pixel_buffer::PixelStore<CHiColorImage>::SerializeAsItLies(*this, ar, 32);
}
