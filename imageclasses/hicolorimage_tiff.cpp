// CHiColorImage: TIFF import and export.
//
// Any file that libtiff can deliver as RGBA is read in one call straight
// into the pixel buffer: libtiff's raster lies bottom row first, as the
// buffer does, and only the byte order within each pixel changes (alpha
// becomes the fourth byte, 255 for files without alpha). The export writes
// four 8-bit samples a pixel, red, green, blue and the fourth byte, with no
// extra-samples tag, which libtiff reads back as associated alpha, so the
// fourth bytes survive the round trip; with UPDATE_COLOURMAP set, a pixel
// that one of the label maps paints is written in the colour of the first
// such map.
#include <cstring>
#include <vector>

#include "hicolorimage.h"
#include "imagemap.h"
#include "internal/tiff_io.h"

int CHiColorImage::CreateFromTIFF(TIFF* file, const wchar_t* name) {
    using Reader = tiff_io::Reader<CHiColorImage>;
    tiff_io::PixelArrays arrays;
    auto read = [&](const tiff_io::Frame& frame, int bytesPerLine) {
        arrays = Reader::Allocate(*this, frame.height, bytesPerLine);
        // Stop at the first strip or tile that fails: an image with pieces
        // missing is not reported as read.
        if (!TIFFReadRGBAImage(file, static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height),
                               reinterpret_cast<uint32_t*>(arrays.pixels.get()), 1))
            return false;
        BYTE* pixel = arrays.pixels.get();
        const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
        for (size_t i = 0; i < count; ++i, pixel += kPixelBytes) {
            uint32_t rgba;
            std::memcpy(&rgba, pixel, sizeof rgba);
            pixel[kBlue] = static_cast<BYTE>(TIFFGetB(rgba));
            pixel[kGreen] = static_cast<BYTE>(TIFFGetG(rgba));
            pixel[kRed] = static_cast<BYTE>(TIFFGetR(rgba));
            pixel[3] = static_cast<BYTE>(TIFFGetA(rgba));
        }
        return true;
    };
    return Reader::Run(*this, file, name, 32, read, [&] { Reader::Adopt(*this, arrays); });
}

int CHiColorImage::ExportTIFF(const wchar_t* path) {
    if (!HasPixelArrays()) return 0;
    // The maps that can paint: all of them in list order, with the flag.
    std::vector<CImageMap*> maps;
    if (m_Update.wFlags & UPDATE_COLOURMAP)
        for (int i = 0; i < m_nMapCount; ++i)
            if (m_ppMaps[i]->GetWidth() >= m_nWidth && m_ppMaps[i]->GetHeight() >= m_nHeight) maps.push_back(m_ppMaps[i]);
    return tiff_io::WriteImage(path, m_nWidth, m_nHeight, {4, 8, PHOTOMETRIC_RGB}, [&](int y, BYTE* scanline, size_t size) {
        if (size < static_cast<size_t>(m_nWidth) * kPixelBytes) return;
        for (int x = 0; x < m_nWidth; ++x, scanline += kPixelBytes) {
            const BYTE* pixel = pixelAt(m_ppLines, x, y);
            BYTE red = pixel[kRed];
            BYTE green = pixel[kGreen];
            BYTE blue = pixel[kBlue];
            for (CImageMap* map : maps)
                if (map->GetMapColour(x, y, &red, &green, &blue)) break;
            scanline[0] = red;
            scanline[1] = green;
            scanline[2] = blue;
            scanline[3] = pixel[3];
        }
    });
}
