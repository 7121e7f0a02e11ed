// Perceptual colour tests of Varnelt: whether an HLS colour is achromatic for
// its hue, whether two colours are alike in lightness, saturation or hue, the
// hue table HueD that the hue test reads, and a similarity test of XYZ
// colours by dominant wavelength and lightness.
//
// The achromatic region of a hue is bounded by three thresholds (table 103):
// everything at or above the upper lightness limit T0 and at or below the
// lower limit T2 is achromatic, and between them the boundary chroma runs
// linearly from 2 T2 through the mid-lightness value to 2 (255 - T0). Its
// intermediate values are single precision and the final saturation is
// truncated, as the thresholds were fitted that way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "varnelt.h"
#include "internal/varnelt_module.h"

namespace {

constexpr int kHues = 256;

float Round(double v) { return static_cast<float>(v); }

bool IsByte(int v) { return v >= 0 && v <= 255; }

// Chroma of the region's boundary at lightness L: a line from `edgeChroma` at
// lightness `edge` to s1 at lightness `mid`.
float BoundaryChroma(int L, float edgeChroma, float edge, float s1, int mid) {
    const float k = Round((static_cast<double>(edgeChroma) - s1) / (static_cast<double>(edge) - mid));
    const float c = Round(s1 - static_cast<double>(mid) * k);
    return Round(static_cast<double>(L) * k + c);
}

// Whether lightness L and saturation S lie in the achromatic region bounded by
// the thresholds T0, T1, T2. With thresholds in 0..255 no divisor below is
// zero (L >= 128 means T0 > L >= 128; L < 128 means 0 <= T2 < L <= 127), and
// the truncated threshold stays a double, so that no table can make the
// conversion to int overflow.
int InAchromaticRegion(int L, int S, float T0, float T1, float T2) {
    if (L >= T0 || L <= T2) return 1;
    const float s1 = Round(254.0 * T1 / 255);
    double threshold;
    if (L >= 128) {
        const float v = BoundaryChroma(L, Round(2.0 * (255.0 - T0)), T0, s1, 128);
        threshold = std::trunc(255.0 * v / (2.0 * (255 - L)));
    } else {
        const float v = BoundaryChroma(L, Round(2.0 * T2), T2, s1, 127);
        threshold = std::trunc(255.0 * v / (2.0 * L));
    }
    return S < threshold ? 1 : 0;
}

// Hue table entry n, taken around the hue circle.
double WavelengthOfHue(int n) { return HueD[((n % kHues) + kHues) % kHues].wavelength; }

// Walks from hue i in `step` direction while the wavelength stays within
// `limit` of hue i's; returns the first hue index that fails, or i +- 256 when
// every other hue passed. A purple neighbour of a spectral hue passes without
// a comparison, so the walk crosses the purples.
int WalkSimilarHues(int i, int step, double limit) {
    const double own = HueD[i].wavelength;
    double passed = own;
    int j = i;
    while (!(std::fabs(own - passed) >= limit)) {
        j += step;
        if (j - i == step * kHues) break;
        const double next = WavelengthOfHue(j);
        if (own < 0 && next > 0)
            passed = next;
        else if (own > 0 && next < 0)
            passed = own;
        else
            passed = next;
    }
    return j;
}

void ParseHueRange(const char* line, int i) { std::sscanf(line, "%d,%d", &HueD[i].low, &HueD[i].high); }

// The library's own module, given by the entry point's first call.
HMODULE g_hueTableModule;
bool g_hueTableModuleKept;

// Whether the dominant wavelengths of two XYZ colours lie within one
// discrimination step of each other, measured as angles about the white point
// at either colour.
bool HuesAlike(float X1, float Y1, float Z1, float X2, float Y2, float Z2) {
    double w1 = VT_ComputeWavelength(X1, Y1, Z1);
    double w2 = VT_ComputeWavelength(X2, Y2, Z2);
    double sign1 = w1 < 0 ? -1 : 1;
    double sign2 = w2 < 0 ? -1 : 1;
    if (std::fabs(w2) < std::fabs(w1)) {
        std::swap(w1, w2);
        std::swap(sign1, sign2);
    }
    if (sign1 != sign2) {
        std::swap(w1, w2);
        std::swap(sign1, sign2);
    }
    const double a1 = VT_ComputeAngleFromWavelength(w1);
    const double a2 = VT_ComputeAngleFromWavelength(w2);
    const double apart = VT_AngleDifference(a1, a2);
    const double step1 =
        VT_AngleDifference(a1, VT_ComputeAngleFromWavelength(w1 + sign1 * VT_GetPosWavelengthDiscrimination(w1)));
    const double step2 =
        VT_AngleDifference(a2, VT_ComputeAngleFromWavelength(w2 + sign2 * VT_GetNegWavelengthDiscrimination(w2)));
    return apart <= step1 || apart <= step2;
}

bool LightnessesAlike(float X1, float Y1, float Z1, float X2, float Y2, float Z2) {
    float H1, L1, S1, H2, L2, S2;
    VT_xyz2HLS(X1, Y1, Z1, &H1, &L1, &S1, CONV_OUT_RANGE);
    VT_xyz2HLS(X2, Y2, Z2, &H2, &L2, &S2, CONV_OUT_RANGE);
    return std::fabs(static_cast<double>(L1) - L2) <= 10.0;
}

}  // namespace

int VT_IsAchromatic(int H, int L, int S) {
    if (!IsByte(H) || !IsByte(L) || !IsByte(S)) return 0;
    const float* t = ChromaticityThresholds[H];
    return InAchromaticRegion(L, S, t[0], t[1], t[2]);
}

int VT_IsChromatic(int H, int L, int S) { return 1 - VT_IsAchromatic(H, L, S); }

int VT_CheckLightnessSimilarity(int L1, int L2) {
    // The tolerance table has no entry outside 0..255.
    if (!IsByte(L1) || !IsByte(L2)) return 0;
    const int m = std::min(L1, L2);
    return m + LightnessTolerance[m] >= std::max(L1, L2) ? 1 : 0;
}

int VT_CheckSaturationSimilarity(int H1, int L1, int S1, int H2, int L2, int S2) {
    for (int v : {H1, L1, S1, H2, L2, S2})
        if (!IsByte(v)) return 0;
    const bool chromatic1 = VT_IsChromatic(H1, L1, S1);
    const bool chromatic2 = VT_IsChromatic(H2, L2, S2);
    if (chromatic1 && chromatic2) {
        const int low = std::min(S1, S2);
        if (low == 0) return 0;
        return static_cast<double>(std::max(S1, S2)) / low <= 2.0 ? 1 : 0;
    }
    if (!chromatic1 && !chromatic2) return 1;
    // One of each: alike when the chromatic one lies in the widened
    // achromatic region of its hue.
    const int H = chromatic1 ? H1 : H2;
    const int L = chromatic1 ? L1 : L2;
    const int S = chromatic1 ? S1 : S2;
    const float* t = ChromaticityThresholds[H];
    return InAchromaticRegion(L, S, Round(256.0 - 2.0 * (256.0 - t[0])), Round(2.0 * t[1]), Round(2.0 * t[2]));
}

int VT_CheckHueSimilarity(int H1, int H2, float factor) {
    if (factor != WavelengthDiscriminationFactor) ComputeHueDiscrimination(factor, nullptr);
    if (!IsByte(H1) || !IsByte(H2)) return 0;
    const int low = HueD[H1].low;
    const int high = HueD[H1].high;
    if (low < 0) return H2 <= high || H2 >= low + kHues ? 1 : 0;
    if (high > 255) return H2 >= low || H2 <= high - kHues ? 1 : 0;
    return low <= H2 && H2 <= high ? 1 : 0;
}

int VT_CheckVisualSimilarity(float X1, float Y1, float Z1, float X2, float Y2, float Z2, int mode) {
    if (mode != 1 && mode != 2 && mode != 4) return 1;
    if (mode != 2 && !HuesAlike(X1, Y1, Z1, X2, Y2, Z2)) return 0;
    if (mode != 1 && !LightnessesAlike(X1, Y1, Z1, X2, Y2, Z2)) return 0;
    return 1;
}

int ComputeHueDiscrimination(float factor, HMODULE module) {
    if (!g_hueTableModuleKept) {
        g_hueTableModule = module;
        g_hueTableModuleKept = true;
    }
    WavelengthDiscriminationFactor = factor;
    for (int i = 0; i < kHues; ++i) {
        float X, Y, Z;
        VT_HLS2xyz(static_cast<float>(i), 128, 255, &X, &Y, &Z, CONV_IN_BYTE);
        HueD[i].wavelength = VT_ComputeWavelength(X, Y, Z);
        HueD[i].discrimination = VT_GetWavelengthDiscrimination(HueD[i].wavelength);
    }
    if (factor == -1.0f) return ReadTableResource(g_hueTableModule, 105, kHues, ParseHueRange);
    for (int i = 0; i < kHues; ++i) {
        const double limit = factor * HueD[i].discrimination;
        HueD[i].low = WalkSimilarHues(i, -1, limit) + 1;
        HueD[i].high = WalkSimilarHues(i, +1, limit) - 1;
    }
    return 1;
}
