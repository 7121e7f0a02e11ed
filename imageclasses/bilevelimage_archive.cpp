// CBiLevelImage: the archive tail and the packed form of one bit per pixel.
//
// After the common part comes, unless the arrays are borrowed, the image
// packed to one bit per pixel: height rows, the top row first, each
// GetPackedBytesPerLine (width) bytes, the most significant bit the leftmost
// pixel, 1 for white, padding bits 0.
#include <climits>
#include <vector>

#include "internal/archive_io.h"
#include "bilevelimage.h"
#include "internal/bit_rows.h"
#include "internal/pixel_buffer.h"

namespace {
// The widest image whose byte rows still fit an int.
constexpr int kMaxWidth = (INT_MAX - 31) / 8;
}  // namespace

int CBiLevelImage::GetPackedBytesPerLine(int width) { return ((width * m_nBitsPerPixel + 31) & ~31) / 8; }

void CBiLevelImage::PackByteArray(BYTE* packed) {
    const int packedRow = GetPackedBytesPerLine(m_nWidth);
    std::fill_n(packed, static_cast<size_t>(packedRow) * pixel_buffer::PixelStore<CBiLevelImage>::Rows(*this), 0);
    for (int y = 0; m_ppLines && y < m_nHeight; ++y) bit_rows::Pack(m_ppLines[y], m_nWidth, packed + static_cast<ptrdiff_t>(y) * packedRow);
}

void CBiLevelImage::UnPackBitArray(BYTE* packed) {
    pixel_buffer::PixelStore<CBiLevelImage>::NewPixels(*this, nullptr);
    const int packedRow = GetPackedBytesPerLine(m_nWidth);
    for (int y = 0; y < m_nHeight; ++y) bit_rows::Unpack(packed + static_cast<ptrdiff_t>(y) * packedRow, m_nWidth, m_ppLines[y]);
}

void CBiLevelImage::Serialize(CArchive& ar) {
    if (!pixel_buffer::SerializeCommonPart(*this, ar)) return;
    if (ar.IsLoading()) {
        LoadPackedTail(ar);
        return;
    }
    std::vector<BYTE> packed(static_cast<size_t>(GetPackedBytesPerLine(m_nWidth)) *
                             pixel_buffer::PixelStore<CBiLevelImage>::Rows(*this));
    PackByteArray(packed.data());
    if (!packed.empty()) ar.Write(packed.data(), static_cast<UINT>(packed.size()));
}

void CBiLevelImage::LoadPackedTail(CArchive& ar) {
    // The tail is sized by the common part just read, which came from the
    // file: a record that does not describe one-bit rows of this class's
    // stride is damage, and so is a width whose rows would overflow.
    if (m_nWidth > kMaxWidth || m_nBytesPerLine != GetBytesPerLine(m_nWidth) ||
        (m_nWidth > 0 && m_nBitsPerPixel != 1))
        AfxThrowArchiveException(CArchiveException::genericException);
    const int packedRow = GetPackedBytesPerLine(m_nWidth);
    archive_io::CheckCount(ar, m_nHeight, static_cast<ULONGLONG>(packedRow));
    std::vector<BYTE> packed(static_cast<size_t>(packedRow) * static_cast<size_t>(m_nHeight));
    if (!packed.empty()) ar.Read(packed.data(), static_cast<UINT>(packed.size()));
    UnPackBitArray(packed.data());
}
