// CGreyScaleImage: the archive tail.
//
// After the common part comes, unless the arrays are borrowed, the pixel
// buffer as it lies in memory: height rows of m_nBytesPerLine bytes, the
// bottom row first, padding bytes included.
#include <climits>

#include "archive_io.h"
#include "greyscaleimage.h"

namespace {
// The widest image whose byte rows still fit an int.
constexpr int kMaxWidth = (INT_MAX - 31) / 8;
}  // namespace

void CGreyScaleImage::Serialize(CArchive& ar) {
    if (!pixel_buffer::SerializeCommonPart(*this, ar)) return;
    if (ar.IsLoading()) {
        LoadTail(ar);
        return;
    }
    const size_t bytes = pixel_buffer::PixelStore<CGreyScaleImage>::Bytes(*this);
    if (bytes) ar.Write(m_pPixels, static_cast<UINT>(bytes));
}

void CGreyScaleImage::LoadTail(CArchive& ar) {
    // The tail is sized by the common part just read, which came from the
    // file: a record that does not describe rows of one byte per pixel at
    // this class's stride is damage. The width is checked first, so that
    // the stride it implies cannot overflow.
    if (m_nWidth > kMaxWidth || (m_nWidth > 0 && m_nBitsPerPixel != 8) ||
        m_nBytesPerLine != GetBytesPerLine(m_nWidth))
        AfxThrowArchiveException(CArchiveException::genericException);
    archive_io::CheckCount(ar, m_nHeight, static_cast<ULONGLONG>(m_nBytesPerLine));
    pixel_buffer::PixelStore<CGreyScaleImage>::NewPixels(*this, nullptr);
    const size_t bytes = pixel_buffer::PixelStore<CGreyScaleImage>::Bytes(*this);
    if (bytes) ar.Read(m_pPixels, static_cast<UINT>(bytes));
}
