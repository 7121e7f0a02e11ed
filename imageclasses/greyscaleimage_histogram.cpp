// CGreyScaleImage: histogram of the grey values, their average over a label
// and the look-up transform (histogram_kernels.h holds what the true-colour
// class shares).
#include "greyscaleimage.h"
#include "internal/histogram_kernels.h"
#include "imagemap.h"

namespace {
// A grey pixel is its own luminance and has the same value in all three
// channels.
struct GreyPixels {
    BYTE** lines;
    histogram_kernels::Colour Get(int x, int y) const {
        const BYTE v = lines[y][x];
        return {v, v, v};
    }
    int Luminance(int x, int y) const { return lines[y][x]; }
};
}  // namespace

int CGreyScaleImage::GetHistograms(LONG** histograms, DWORD channels, RECT& area, BYTE mode, int map, BYTE type) {
    CImage::GetHistograms(histograms, channels, area, mode, map, type);
    if (channels != histogram_kernels::kLuminance) return 0;
    histogram_kernels::ClearHistograms(histograms, channels);
    if (!HasPixelArrays()) return 1;
    const histogram_kernels::Selection selection(mode, GetImageMap(m_nCurrentMap),
                                                 GetImageMap(map == -1 ? m_nCurrentMap : map), type);
    histogram_kernels::CountByteRows(
        histograms[0], area, selection, [this](CImageMap* m, int y) { return MapGetLine(m, y); },
        [this](int y) { return m_ppLines[y]; });
    return 1;
}

DWORD CGreyScaleImage::GetAverageColour(int map, BYTE label) {
    CImageMap* chosen = GetImageMap(map == -1 ? m_nCurrentMap : map);
    if (map == -1 && chosen) label = chosen->GetPTByteLabel(L"Background");
    if (!HasPixelArrays()) return 0;
    return histogram_kernels::AverageColour(
        m_nWidth, m_nHeight, chosen, label, [this](CImageMap* m, int y) { return MapGetLine(m, y); },
        GreyPixels{m_ppLines});
}

int CGreyScaleImage::HistogramTransformation(int* table, DWORD channels) {
    if (!(channels & histogram_kernels::kLuminance) || !HasPixelArrays()) return 1;
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) PrivateSetByte(x, y, histogram_kernels::LowByte(table[PrivateGetByte(x, y)]));
    return 1;
}
