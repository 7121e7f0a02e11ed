// CGreyScaleImage: the archive tail.
//
// After the common part comes, unless the arrays are borrowed, the pixel
// buffer as it lies in memory: height rows of m_nBytesPerLine bytes, the
// bottom row first, padding included.
#include "greyscaleimage.h"
#include "internal/pixel_buffer.h"

void CGreyScaleImage::Serialize(CArchive& ar) {
    pixel_buffer::PixelStore<CGreyScaleImage>::SerializeAsItLies(*this, ar, 8);
}
