// CHiColorImage: the archive tail.
//
// After the common part comes, unless the arrays are borrowed, the pixel
// buffer as it lies in memory: height rows of m_nBytesPerLine = 4 x width
// bytes, the bottom row first, each pixel blue, green, red and the fourth
// byte.
#include <algorithm>
#include <climits>

#include "archive_io.h"
#include "hicolorimage.h"

namespace {
// The widest image whose rows still fit an int.
constexpr int kMaxWidth = INT_MAX / 4;
// Raw blocks go through the archive in pieces its UINT count can describe.
constexpr size_t kMaxBlock = 1u << 30;

template <class Transfer>
void inBlocks(BYTE* bytes, size_t count, Transfer transfer) {
    for (size_t done = 0; done < count;) {
        const size_t block = std::min(count - done, kMaxBlock);
        transfer(bytes + done, static_cast<UINT>(block));
        done += block;
    }
}
}  // namespace

void CHiColorImage::Serialize(CArchive& ar) {
    if (!pixel_buffer::SerializeCommonPart(*this, ar)) return;
    if (ar.IsLoading()) {
        LoadPixelTail(ar);
        return;
    }
    inBlocks(m_pPixels, pixel_buffer::PixelStore<CHiColorImage>::Bytes(*this),
             [&ar](BYTE* block, UINT n) { ar.Write(block, n); });
}

void CHiColorImage::LoadPixelTail(CArchive& ar) {
    // The tail is sized by the common part just read, which came from the
    // file: a record that does not describe rows of 4 bytes a pixel is
    // damage, and so is a width whose rows would overflow.
    if (m_nWidth > kMaxWidth || (m_nWidth > 0 && m_nBitsPerPixel != 32) ||
        m_nBytesPerLine != m_nWidth * kPixelBytes)
        AfxThrowArchiveException(CArchiveException::genericException);
    archive_io::CheckCount(ar, m_nHeight, static_cast<ULONGLONG>(m_nBytesPerLine));
    // The image owns the new arrays at once, so an exception frees them.
    pixel_buffer::PixelStore<CHiColorImage>::NewPixels(*this, nullptr);
    inBlocks(m_pPixels, pixel_buffer::PixelStore<CHiColorImage>::Bytes(*this),
             [&ar](BYTE* block, UINT n) { ar.Read(block, n); });
}
