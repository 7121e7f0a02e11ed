// CBiLevelImage: TIFF import and export.
//
// Files hold the packed form: one bit a pixel, the most significant bit the
// leftmost pixel, rows from the top. In a BlackIsZero file (photometric 1)
// bit 1 is white, as in the packed form; a WhiteIsZero file (0) is read
// with every packed byte inverted, and any other photometric value is read
// like 1. The export always writes BlackIsZero. Files of more bits or
// samples a pixel are not converted: each scanline is copied as bytes, cut
// at the packed row length.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bilevelimage.h"
#include "internal/tiff_io.h"
#include "internal/pixel_buffer.h"

int CBiLevelImage::CreateFromTIFF(TIFF* file, const wchar_t* name) {
    // The whole packed image is read before it is unpacked into new pixel
    // arrays.
    std::unique_ptr<BYTE[]> packed;
    auto read = [&](const tiff_io::Frame& frame, int) {
        const size_t scanlineSize = tiff_io::ScanlineSize(file);
        if (scanlineSize == 0) return false;
        const size_t packedRow = static_cast<size_t>(GetPackedBytesPerLine(frame.width));
        // Not cleared: every row is written whole, so the pages of a size
        // that the data fails to fill are never touched.
        packed.reset(new BYTE[packedRow * static_cast<size_t>(frame.height)]);
        return tiff_io::ReadScanlines(file, frame.height, scanlineSize, [&](int y, const BYTE* scanline) {
            BYTE* row = packed.get() + static_cast<size_t>(y) * packedRow;
            tiff_io::CopyRow(row, packedRow, scanline, scanlineSize);
            if (frame.photometric == PHOTOMETRIC_MINISWHITE)
                for (size_t i = 0; i < packedRow; ++i) row[i] = static_cast<BYTE>(~row[i]);
        });
    };
    return tiff_io::Reader<CBiLevelImage>::Run(*this, file, name, 1, read, [&] { UnPackBitArray(packed.get()); });
}

int CBiLevelImage::ExportTIFF(const wchar_t* path) {
    if (!HasPixelArrays()) return 0;
    const size_t packedRow = static_cast<size_t>(GetPackedBytesPerLine(m_nWidth));
    std::vector<BYTE> packed(packedRow * pixel_buffer::PixelStore<CBiLevelImage>::Rows(*this));
    PackByteArray(packed.data());
    return tiff_io::WriteImage(path, m_nWidth, m_nHeight, {1, 1, PHOTOMETRIC_MINISBLACK},
                               [&](int y, BYTE* scanline, size_t size) {
                                   std::memcpy(scanline, packed.data() + static_cast<size_t>(y) * packedRow,
                                               std::min(size, packedRow));
                               });
}
