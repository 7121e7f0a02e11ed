// CGreyScaleImage: TIFF import and export.
//
// One byte a pixel, rows from the top. A WhiteIsZero file (photometric 0)
// is read with every pixel v turned into 255 - v; any other photometric
// value is read as BlackIsZero, which the export always writes. Files of
// other sample sizes or several samples a pixel (a 16-bit grey file among
// them) are not converted: each scanline is copied as bytes, cut at the
// row length.
#include <algorithm>
#include <cstring>

#include "greyscaleimage.h"
#include "internal/tiff_io.h"

int CGreyScaleImage::CreateFromTIFF(TIFF* file, const wchar_t* name) {
    using Reader = tiff_io::Reader<CGreyScaleImage>;
    tiff_io::PixelArrays arrays;
    auto read = [&](const tiff_io::Frame& frame, int bytesPerLine) {
        const size_t scanlineSize = tiff_io::ScanlineSize(file);
        if (scanlineSize == 0) return false;
        arrays = Reader::Allocate(*this, frame.height, bytesPerLine);
        return tiff_io::ReadScanlines(file, frame.height, scanlineSize, [&](int y, const BYTE* scanline) {
            BYTE* row = arrays.lines[y];
            tiff_io::CopyRow(row, static_cast<size_t>(bytesPerLine), scanline, scanlineSize);
            if (frame.photometric == PHOTOMETRIC_MINISWHITE)
                for (int x = 0; x < frame.width; ++x) row[x] = static_cast<BYTE>(255 - row[x]);
        });
    };
    return Reader::Run(*this, file, name, 8, read, [&] { Reader::Adopt(*this, arrays); });
}

int CGreyScaleImage::ExportTIFF(const wchar_t* path) {
    if (!HasPixelArrays()) return 0;
    return tiff_io::WriteImage(path, m_nWidth, m_nHeight, {1, 8, PHOTOMETRIC_MINISBLACK},
                               [this](int y, BYTE* scanline, size_t size) {
                                   std::memcpy(scanline, m_ppLines[y],
                                               std::min(size, static_cast<size_t>(m_nWidth > 0 ? m_nWidth : 0)));
                               });
}
