// CBiLevelImage: the archive tail and the packed form of one bit per pixel.
//
// After the common part comes, unless the arrays are borrowed, the image
// packed to one bit per pixel: height rows, the top row first, each
// GetPackedBytesPerLine (width) bytes, the most significant bit the leftmost
// pixel, 1 for white, padding bits 0.
#include <vector>

#include "internal/archive_io.h"
#include "bilevelimage.h"
#include "internal/bit_rows.h"
#include "internal/pixel_buffer.h"

int CBiLevelImage::GetPackedBytesPerLine(int width) { return ((width * m_nBitsPerPixel + 31) & ~31) / 8; }

void CBiLevelImage::PackByteArray(BYTE* packed) {
    const int packedRow = GetPackedBytesPerLine(m_nWidth);
    std::fill_n(packed, static_cast<size_t>(packedRow) * pixel_buffer::PixelStore<CBiLevelImage>::Rows(*this), 0);
    // Without pixel arrays the packed rows stay black, so the record loads
    // again.
    if (!HasPixelArrays()) return;
    for (int y = 0; y < m_nHeight; ++y) bit_rows::Pack(m_ppLines[y], m_nWidth, packed + static_cast<ptrdiff_t>(y) * packedRow);
}

void CBiLevelImage::UnPackBitArray(BYTE* packed) {
    pixel_buffer::PixelStore<CBiLevelImage>::NewPixels(*this, nullptr);
    const int packedRow = GetPackedBytesPerLine(m_nWidth);
    for (int y = 0; y < m_nHeight; ++y) bit_rows::Unpack(packed + static_cast<ptrdiff_t>(y) * packedRow, m_nWidth, m_ppLines[y]);
}

void CBiLevelImage::Serialize(CArchive& ar) {
    // Rows of one bit a pixel in files, of bytes (the stride of 8 bits) in
    // memory.
    const auto describesRows = [this] {
        const long long stride = pixel_buffer::PaddedStride(m_nWidth, 8);
        return pixel_buffer::PixelStore<CBiLevelImage>::DescribesRows(*this, 1, stride, stride);
    };
    if (!pixel_buffer::SerializeCommonPart(*this, ar, describesRows)) return;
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
    const int packedRow = GetPackedBytesPerLine(m_nWidth);
    archive_io::CheckCount(ar, m_nHeight, static_cast<ULONGLONG>(packedRow));
    std::vector<BYTE> packed(static_cast<size_t>(packedRow) * static_cast<size_t>(m_nHeight));
    if (!packed.empty()) ar.Read(packed.data(), static_cast<UINT>(packed.size()));
    UnPackBitArray(packed.data());
}
