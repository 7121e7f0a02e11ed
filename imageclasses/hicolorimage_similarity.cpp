// CHiColorImage: the colour similarity tests.
//
// CheckVisualSimilarity converts both colours to hue, lightness and
// saturation on the 0..255 scale and decides through the colour library's
// perceptual tests, which take integers: the values are truncated toward
// zero, not rounded. Colour 2 always goes first into those tests, since the
// hue test asks whether its second hue lies in the range of its first.
// CheckLabSimilarity is the CIELAB difference (CIE 1976). Every form ends in
// the colour-and-colour form through the virtual table, so a derived class
// that overrides that one changes them all.
#include <climits>
#include <cmath>

#include "internal/colour_difference.h"
#include "hicolorimage.h"
#include "varnelt.h"

namespace {
constexpr unsigned char kHLSFlags = CONV_IN_BYTE | CONV_OUT_BYTE;
// The factor of the library's start-up: the built-in hue ranges, and no
// rebuild of its hue table.
constexpr float kBuiltInHueRanges = -1.0f;
// The difference of a pair that cannot be compared.
constexpr double kNotComparable = 100.0;

constexpr BYTE redOf(COLORREF colour) { return static_cast<BYTE>(colour & 0xFF); }
constexpr BYTE greenOf(COLORREF colour) { return static_cast<BYTE>((colour >> 8) & 0xFF); }
constexpr BYTE blueOf(COLORREF colour) { return static_cast<BYTE>((colour >> 16) & 0xFF); }

// Toward zero. Only channels outside 0..255 give values that no int holds;
// those become INT_MIN, as the processor's own conversion gives, which every
// library test takes as outside its range.
int truncated(float value) {
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT_MIN;
    return static_cast<int>(value);
}

struct HLS {
    int h, l, s;
};

HLS hlsOf(float red, float green, float blue) {
    float h, l, s;
    VT_RGB2HLS(red, green, blue, &h, &l, &s, kHLSFlags);
    return {truncated(h), truncated(l), truncated(s)};
}
}  // namespace

int CHiColorImage::CheckVisualSimilarity(float r1, float g1, float b1, float r2, float g2, float b2, int mode) {
    const HLS one = hlsOf(r1, g1, b1);
    const HLS two = hlsOf(r2, g2, b2);
    const auto lightness = [&] { return VT_CheckLightnessSimilarity(two.l, one.l); };
    const auto saturation = [&] { return VT_CheckSaturationSimilarity(two.h, two.l, two.s, one.h, one.l, one.s); };
    const auto hue = [&] { return VT_CheckHueSimilarity(two.h, one.h, kBuiltInHueRanges); };

    switch (mode) {
    case 1: return lightness();
    case 2: return saturation();
    case 0:
    case 100: break;
    default: return 0;
    }
    const bool chromatic = VT_IsChromatic(two.h, two.l, two.s) && VT_IsChromatic(one.h, one.l, one.s);
    const bool achromatic =
        !chromatic && VT_IsAchromatic(two.h, two.l, two.s) && VT_IsAchromatic(one.h, one.l, one.s);
    if (mode == 0) return chromatic ? hue() : achromatic ? 1 : 0;
    if (chromatic) return hue() && lightness() && saturation() ? 1 : 0;
    if (achromatic) return lightness();
    return lightness() && saturation() ? 1 : 0;
}

int CHiColorImage::CheckVisualSimilarity(int x, int y, int red, int green, int blue, int mode) {
    // Callers should pass points inside; a stray one would read beyond the
    // buffer, so it counts as not similar.
    if (!Holds(x, y)) return 0;
    return CheckVisualSimilarity(static_cast<float>(PrivateGetR(x, y)), static_cast<float>(PrivateGetG(x, y)),
                                 static_cast<float>(PrivateGetB(x, y)), static_cast<float>(red),
                                 static_cast<float>(green), static_cast<float>(blue), mode);
}

double CHiColorImage::CheckLabSimilarity(int x, int y, int red, int green, int blue) {
    if (!Holds(x, y)) return kNotComparable;
    return CheckLabSimilarity(PrivateGetR(x, y), PrivateGetG(x, y), PrivateGetB(x, y), red, green, blue);
}

double CHiColorImage::CheckLabSimilarity(COLORREF colour1, COLORREF colour2) {
    return CheckLabSimilarity(redOf(colour1), greenOf(colour1), blueOf(colour1), redOf(colour2), greenOf(colour2),
                              blueOf(colour2));
}

double CHiColorImage::CheckLabSimilarity(int x1, int y1, int x2, int y2) {
    if (!Holds(x1, y1) || !Holds(x2, y2)) return kNotComparable;
    return CheckLabSimilarity(PrivateGetR(x1, y1), PrivateGetG(x1, y1), PrivateGetB(x1, y1), PrivateGetR(x2, y2),
                              PrivateGetG(x2, y2), PrivateGetB(x2, y2));
}

double CHiColorImage::CheckLabSimilarity(int r1, int g1, int b1, int r2, int g2, int b2) {
    // The single-precision sum widened before the root, not rounded back.
    return std::sqrt(static_cast<double>(colour_difference::SquaredLabDistance(r1, g1, b1, r2, g2, b2)));
}

int CHiColorImage::IsLabSimilar(COLORREF colour1, COLORREF colour2, double threshold) {
    return CheckLabSimilarity(colour1, colour2) <= threshold ? 1 : 0;
}

int CHiColorImage::IsLabSimilar(int x1, int y1, int x2, int y2, double threshold) {
    return CheckLabSimilarity(x1, y1, x2, y2) <= threshold ? 1 : 0;
}

int CHiColorImage::IsLabSimilar(int r1, int g1, int b1, int r2, int g2, int b2, double threshold) {
    return CheckLabSimilarity(r1, g1, b1, r2, g2, b2) <= threshold ? 1 : 0;
}
