// CHiColorImage: background marking by colour and its companion point
// operations.
//
// ApplyAdvancedTreshold tests each foreground pixel's red, green, blue and
// its hue, lightness and saturation (0..255) against ranges and ORs the
// "Background" label of the current map into the pixels the mode selects.
// InvertMap swaps background and foreground in the current map, ClearSimilar
// labels pixels near a colour "Paper" in the map "Korvale", ColorReduction
// keeps three bits a channel of the foreground, GetNegative inverts every
// pixel. Each pixel is decided on its own colour and its own label, so the
// loops may run in any order; they run row by row.
#include <cstdlib>

#include "hicolorimage.h"
#include "imagemap.h"
#include "varnelt.h"

namespace {
constexpr unsigned char kHLSFlags = CONV_IN_BYTE | CONV_OUT_BYTE;
constexpr BYTE kTopThreeBits = 0xE0;

// Indices into the parameters of ApplyAdvancedTreshold: the mode, then a
// minimum and a maximum per channel.
constexpr int kMode = 0;
constexpr int kFirstRange = 1;
constexpr int kChannels = 6;  // red, green, blue, hue, lightness, saturation

enum ThresholdMode { kAnyOutside = 0, kAllOutside = 1, kAllInside = 2 };  // any other: any inside

template <class Value>
bool inRange(const int* parameters, int channel, Value value) {
    const int* range = parameters + kFirstRange + 2 * channel;
    return range[0] <= value && value <= range[1];
}

// Whether the mode makes a pixel background, given which channels lie inside.
bool isBackground(int mode, const bool (&inside)[kChannels]) {
    int count = 0;
    for (bool in : inside) count += in;
    switch (mode) {
    case kAnyOutside: return count < kChannels;
    case kAllOutside: return count == 0;
    case kAllInside: return count == kChannels;
    default: return count > 0;
    }
}
}  // namespace

int CHiColorImage::RoundFloat(float value) {
    int t = static_cast<int>(value);
    if (value - static_cast<float>(t) > 0.5f) ++t;
    return t;
}

void CHiColorImage::ApplyAdvancedTreshold(int* parameters) {
    // Without a current map there is no label to test or to write.
    CImageMap* map = GetImageMap(m_nCurrentMap);
    if (!parameters || !map || !m_ppLines) return;
    const BYTE background = map->GetPTByteLabel(L"Background");
    const int mode = parameters[kMode];
    for (int y = 0; y < m_nHeight; ++y) {
        for (int x = 0; x < m_nWidth; ++x) {
            if (map->IsPixelType(x, y, background)) continue;
            const BYTE red = PrivateGetR(x, y), green = PrivateGetG(x, y), blue = PrivateGetB(x, y);
            float hls[3];
            VT_RGB2HLS(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), &hls[0], &hls[1],
                       &hls[2], kHLSFlags);
            bool inside[kChannels] = {inRange(parameters, 0, red), inRange(parameters, 1, green),
                                      inRange(parameters, 2, blue)};
            // Mode 1 compares the floats unrounded against the integer bounds.
            for (int i = 0; i < 3; ++i)
                inside[3 + i] = mode == kAllOutside ? inRange(parameters, 3 + i, hls[i])
                                                    : inRange(parameters, 3 + i, RoundFloat(hls[i]));
            if (isBackground(mode, inside)) MapByteAddAttribute(map, x, y, background);
        }
    }
}

void CHiColorImage::InvertMap() {
    CImageMap* map = GetImageMap(m_nCurrentMap);
    if (!map) return;
    const BYTE background = map->GetPTByteLabel(L"Background");
    for (int y = 0; y < m_nHeight; ++y) {
        BYTE* row = MapGetLine(map, y);
        for (int x = 0; x < m_nWidth; ++x)
            row[x] = static_cast<BYTE>((row[x] & background) ? row[x] & ~background : row[x] | background);
    }
    m_nNumberOfPixels = static_cast<long>(m_nWidth) * m_nHeight - m_nNumberOfPixels;
    SetDirty();
}

void CHiColorImage::ClearSimilar(BYTE red, BYTE green, BYTE blue, int tolerance) {
    CImageMap* korvale = SafeGetImageMap(PREDEFINED_KORVALE);
    if (!korvale || !m_ppLines) return;
    const BYTE paper = korvale->GetPTByteLabel(L"Paper");
    for (int y = 0; y < m_nHeight; ++y) {
        BYTE* labels = MapGetLine(korvale, y);
        for (int x = 0; x < m_nWidth; ++x) {
            if (std::abs(PrivateGetR(x, y) - red) < tolerance && std::abs(PrivateGetG(x, y) - green) < tolerance &&
                std::abs(PrivateGetB(x, y) - blue) < tolerance)
                labels[x] |= paper;
        }
    }
}

void CHiColorImage::ColorReduction() {
    if (!m_ppLines) return;
    // Without a current map no pixel is background.
    const CImageMap* map = GetImageMap(m_nCurrentMap);
    const BYTE background = map ? map->GetPTByteLabel(L"Background") : 0;
    for (int y = 0; y < m_nHeight; ++y) {
        for (int x = 0; x < m_nWidth; ++x) {
            if (map && map->IsPixelType(x, y, background)) continue;
            BYTE* pixel = pixelAt(m_ppLines, x, y);
            pixel[kRed] &= kTopThreeBits;
            pixel[kGreen] &= kTopThreeBits;
            pixel[kBlue] &= kTopThreeBits;
        }
    }
}

void CHiColorImage::GetNegative() {
    if (!m_ppLines) return;
    for (int y = 0; y < m_nHeight; ++y) {
        for (int x = 0; x < m_nWidth; ++x) {
            BYTE* pixel = pixelAt(m_ppLines, x, y);
            pixel[kRed] = static_cast<BYTE>(255 - pixel[kRed]);
            pixel[kGreen] = static_cast<BYTE>(255 - pixel[kGreen]);
            pixel[kBlue] = static_cast<BYTE>(255 - pixel[kBlue]);
        }
    }
}
