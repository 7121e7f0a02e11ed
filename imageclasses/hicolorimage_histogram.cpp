// CHiColorImage: histograms of luminance, red, green, blue, hue, lightness
// and saturation, the average colour over a label and the channel look-up
// transform (histogram_kernels.h holds what the grey-scale class shares).
#include "hicolorimage.h"
#include "internal/histogram_kernels.h"
#include "imagemap.h"

namespace {
namespace hk = histogram_kernels;

// Four bytes a pixel; the byte offsets are the class's own.
struct TrueColourPixels {
    BYTE** lines;
    int red, green, blue;
    hk::Colour Get(int x, int y) const {
        const BYTE* p = lines[y] + static_cast<ptrdiff_t>(x) * 4;
        return {p[red], p[green], p[blue]};
    }
    int Luminance(int x, int y) const {
        const hk::Colour c = Get(x, y);
        return hk::HistogramLuminance(c.red, c.green, c.blue);
    }
};

// A converted channel truncated toward zero, stored as its low byte. Table
// entries far outside 0..255 can push a channel beyond the range of int;
// such a value gives 0, the low byte of the processor's "integer
// indefinite" that the plain conversion produces there.
BYTE truncatedByte(float value) {
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<BYTE>(static_cast<unsigned>(static_cast<int>(value)) & 0xFF);
}

// Hue, lightness and saturation of c through the table, as channels asks;
// the conversion back happens whenever one of them is asked for.
hk::Colour transformHLS(const int* table, DWORD channels, hk::Colour c) {
    float hue = 0, lightness = 0, saturation = 0;
    VT_RGB2HLS(c.red, c.green, c.blue, &hue, &lightness, &saturation, hk::kHLSBytes);
    if ((channels & hk::kHue) && !hk::IsBlackOrWhite(c)) hue = static_cast<float>(table[static_cast<int>(hue)]);
    if (channels & hk::kLightness) lightness = static_cast<float>(table[static_cast<int>(lightness)]);
    if (channels & hk::kSaturation) saturation = static_cast<float>(table[static_cast<int>(saturation)]);
    float red = 0, green = 0, blue = 0;
    VT_HLS2RGB(hue, lightness, saturation, &red, &green, &blue, hk::kHLSBytes);
    return {truncatedByte(red), truncatedByte(green), truncatedByte(blue)};
}
}  // namespace

int CHiColorImage::GetHistograms(LONG** histograms, DWORD channels, RECT& area, BYTE mode, int map, BYTE type) {
    CImage::GetHistograms(histograms, channels, area, mode, map, type);
    hk::ClearHistograms(histograms, channels);
    if (!HasPixelArrays()) return 1;
    const hk::Selection selection(mode, GetImageMap(m_nCurrentMap), GetImageMap(map == -1 ? m_nCurrentMap : map),
                                  type);
    hk::CountHistograms(
        histograms, channels, area, selection, [this](CImageMap* m, int y) { return MapGetLine(m, y); },
        TrueColourPixels{m_ppLines, kRed, kGreen, kBlue});
    return 1;
}

DWORD CHiColorImage::GetAverageColour(int map, BYTE label) {
    CImageMap* chosen = GetImageMap(map == -1 ? m_nCurrentMap : map);
    if (map == -1 && chosen) label = chosen->GetPTByteLabel(L"Background");
    if (!HasPixelArrays()) return 0;
    return hk::AverageColour(
        m_nWidth, m_nHeight, chosen, label, [this](CImageMap* m, int y) { return MapGetLine(m, y); },
        TrueColourPixels{m_ppLines, kRed, kGreen, kBlue});
}

int CHiColorImage::HistogramTransformation(int* table, DWORD channels) {
    if (!HasPixelArrays()) return 1;
    for (int y = 0; y < m_nHeight; ++y) {
        for (int x = 0; x < m_nWidth; ++x) {
            if (channels & hk::kRed) PrivateSetR(x, y, hk::LowByte(table[PrivateGetR(x, y)]));
            if (channels & hk::kGreen) PrivateSetG(x, y, hk::LowByte(table[PrivateGetG(x, y)]));
            if (channels & hk::kBlue) PrivateSetB(x, y, hk::LowByte(table[PrivateGetB(x, y)]));
            if (!(channels & hk::kHLS)) continue;
            const hk::Colour c = transformHLS(table, channels, {PrivateGetR(x, y), PrivateGetG(x, y), PrivateGetB(x, y)});
            PrivateSetR(x, y, c.red);
            PrivateSetG(x, y, c.green);
            PrivateSetB(x, y, c.blue);
        }
    }
    return 1;
}
