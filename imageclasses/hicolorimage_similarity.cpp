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
#include <cmath>

#include "internal/colour_difference.h"
#include "hicolorimage.h"
#include "varnelt.h"

namespace {
// The difference of a pair that cannot be compared.
constexpr double kNotComparable = 100.0;

constexpr BYTE redOf(COLORREF colour) { return static_cast<BYTE>(colour & 0xFF); }
constexpr BYTE greenOf(COLORREF colour) { return static_cast<BYTE>((colour >> 8) & 0xFF); }
constexpr BYTE blueOf(COLORREF colour) { return static_cast<BYTE>((colour >> 16) & 0xFF); }
}  // namespace

int CHiColorImage::CheckVisualSimilarity(float r1, float g1, float b1, float r2, float g2, float b2, int mode) {
    colour_difference::LibraryChromaticity chromaticity;
    return colour_difference::VisualDecision(colour_difference::HLSOf(r1, g1, b1), colour_difference::HLSOf(r2, g2, b2),
                                             mode, chromaticity);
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
