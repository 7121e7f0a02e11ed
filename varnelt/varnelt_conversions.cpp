// Colour conversions of Varnelt: RGB and sRGB to and from CIE XYZ, HLS both
// ways, CIELAB, CIELUV, the two Hunter scales, chromaticity, and the white
// point they use.
//
// Precision: every step is evaluated in double and rounded to float where its
// result is stored; a value declared float below is such a stored value, and
// the static_casts mark the roundings. The published results of the library
// (the HLS hues of the image model, the CIELAB distances) depend on this order,
// so intermediate values are not kept in double for accuracy.
#include <bit>
#include <cmath>
#include <cstdint>

#include "varnelt.h"
#include "internal/varnelt_module.h"

namespace {

constexpr unsigned char kInputBits = CONV_IN_UNIT | CONV_IN_RANGE | CONV_IN_BYTE;
constexpr unsigned char kOutputBits = CONV_OUT_UNIT | CONV_OUT_RANGE | CONV_OUT_BYTE;

float Round(double v) { return static_cast<float>(v); }

// One input brought to 0..1. `honoured` holds the input bits the conversion
// reads; the first of them set in `flags` wins, none takes the value as given.
double ScaleInput(float v, unsigned char flags, unsigned char honoured) {
    const unsigned char bits = flags & honoured;
    if (bits & CONV_IN_UNIT) return v;
    if (bits & CONV_IN_RANGE) return (static_cast<double>(v) - ValueMin) / (ValueMax - ValueMin);
    if (bits & CONV_IN_BYTE) return v / 255.0;
    return v;
}

// The quotient of a float by 255 or by 360, taken to a float. The product
// by the nearest double to the reciprocal gives the same float for every
// float (checked for all of them): the quotient lies too far from any point
// halfway between two floats for an error of the product in the last place
// of a double to move it across one. A product costs a fraction of a
// division.
constexpr double kInverse255 = 1.0 / 255.0;
constexpr double kInverse360 = 1.0 / 360.0;
float Over255(double v) { return Round(v * kInverse255); }
float Over360(double v) { return Round(v * kInverse360); }

// ScaleInput taken to a float, for the conversions that store their inputs
// scaled. Both scales divide by 255 (the value range starts at 0).
float ScaleInputToFloat(float v, unsigned char flags, unsigned char honoured) {
    static_assert(ValueMin == 0 && ValueMax == 255);
    const unsigned char bits = flags & honoured;
    if (bits & CONV_IN_UNIT) return v;
    if (bits & (CONV_IN_RANGE | CONV_IN_BYTE)) return Over255(v);
    return v;
}

// One RGB result taken from 0..1 to the scale of the output bits 0x02, 0x04.
float ScaleOutput(float v, unsigned char flags) {
    if (flags & CONV_OUT_RANGE) return Round(static_cast<double>(v) * (ValueMax - ValueMin) + ValueMin);
    if (flags & CONV_OUT_BYTE) return Round(v * 255.0);
    return v;
}

void ScaleOutputs(float r, float g, float b, float* R, float* G, float* B, unsigned char flags) {
    *R = ScaleOutput(r, flags);
    *G = ScaleOutput(g, flags);
    *B = ScaleOutput(b, flags);
}

// Matrix times vector with double sums, each result rounded to float.
template <typename T>
void Multiply(const T (&m)[3][3], double a, double b, double c, float* x, float* y, float* z) {
    *x = Round(m[0][0] * a + m[0][1] * b + m[0][2] * c);
    *y = Round(m[1][0] * a + m[1][1] * b + m[1][2] * c);
    *z = Round(m[2][0] * a + m[2][1] * b + m[2][2] * c);
}

bool IsBlack(float X, float Y, float Z) { return X == 0 && Y == 0 && Z == 0; }

// Chromaticity of a tristimulus value. Black has none; it gets 0, 0, 0 rather
// than the 0 / 0 of the quotients.
void Chromaticity(float X, float Y, float Z, float* x, float* y, float* z) {
    if (IsBlack(X, Y, Z)) {
        *x = *y = *z = 0;
        return;
    }
    const double sum = static_cast<double>(X) + Y + Z;
    *x = Round(X / sum);
    *y = Round(Y / sum);
    *z = Round(Z / sum);
}

// Whether v is one of the whole inputs 0..255 that the table below holds;
// -0.0 is not (its scaled value keeps the sign).
inline bool IsWholeByte(float v) {
    return v >= 0.0f && v <= 255.0f && !std::signbit(v) && static_cast<float>(static_cast<int>(v)) == v;
}

// sRGB transfer function, in double.
double Decode(double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The decoded channel of every whole input 0..255 taken from the value
// range or divided by 255 (both give the same double, v / 255), so that
// colours of bytes, as the image classes pass them, need no power.
struct ByteDecoding {
    double value[256];
    ByteDecoding() {
        for (int v = 0; v < 256; ++v) value[v] = Decode(v / 255.0);
    }
};
// Made when the library is loaded, before its entry point runs.
const ByteDecoding kByteDecoding;

// One sRGB input decoded.
inline double DecodeInput(float v, unsigned char flags) {
    const unsigned char bits = flags & kInputBits;
    if (!(bits & CONV_IN_UNIT) && bits && IsWholeByte(v)) return kByteDecoding.value[static_cast<int>(v)];
    return Decode(ScaleInput(v, flags, kInputBits));
}

// VT_sRGB2xyz, for the conversions built on it without a call through the
// library's exported entry.
inline void SRGBToXYZ(float R, float G, float B, float* X, float* Y, float* Z, unsigned char flags) {
    Multiply(sRGB2XYZMatrix, DecodeInput(R, flags), DecodeInput(G, flags), DecodeInput(B, flags), X, Y, Z);
}

float Encode(float v) {
    if (v < 0.00304) return Round(v * static_cast<double>(12.92f));  // negative values too
    return Round(1.055 * std::pow(static_cast<double>(v), 0.4166666666666667) - 0.055);
}

// t(v / white) of CIELAB.
float CieF(float v, float white) {
    const double q = static_cast<double>(v) / white;
    return Round(q > 0.008856 ? std::pow(q, 0.3333333333333333) : 7.787 * q + 0.13793103448275862);
}

// CIELAB and CIELUV lightness from Y and fy = t(Y / yw).
float CieLightness(float Y, float fy) {
    if (static_cast<double>(Y) / WhitePoint.y > 0.008856) return Round(116.0 * fy - 16);
    return Round(903.3 * Y / WhitePoint.y);
}

// Hunter lightness, Y on 0..1.
float HunterLightness(float Y) { return Round(10 * std::sqrt(static_cast<double>(Y))); }

// dark ? sum : rest, chosen by masks rather than a branch: which one a
// colour takes depends on its lightness, which no predictor follows
// across the pixels of an image.
inline double DarkOrLight(bool dark, double sum, double rest) {
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(dark);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(sum) & mask) | (std::bit_cast<uint64_t>(rest) & ~mask));
}

// One channel of the hexcone model; the hue is corrected by one turn at most.
float HLSValue(float m1, float m2, float hue) {
    if (hue > 360)
        hue = Round(hue - 360.0);
    else if (hue < 0)
        hue = Round(hue + 360.0);
    if (hue < 60) return Round(m1 + (static_cast<double>(m2) - m1) * hue / 60);
    if (hue < 180) return m2;
    if (hue < 240) return Round(m1 + (static_cast<double>(m2) - m1) * (240.0 - hue) / 60);
    return m1;
}

}  // namespace

void VT_RGB2XYZ(float R, float G, float B, float* X, float* Y, float* Z, unsigned char flags) {
    const unsigned char in = CONV_IN_RANGE | CONV_IN_BYTE;
    R = ScaleInputToFloat(R, flags, in);
    G = ScaleInputToFloat(G, flags, in);
    B = ScaleInputToFloat(B, flags, in);
    Multiply(RGB2XYZMatrix, R, G, B, X, Y, Z);
}

void VT_XYZ2RGB(float X, float Y, float Z, float* R, float* G, float* B, unsigned char flags) {
    float r, g, b;
    Multiply(XYZ2RGBMatrix, X, Y, Z, &r, &g, &b);
    ScaleOutputs(r, g, b, R, G, B, flags);
}

void VT_RGB2HLS(float R, float G, float B, float* H, float* L, float* S, unsigned char flags) {
    const unsigned char in = CONV_IN_RANGE | CONV_IN_BYTE;
    R = ScaleInputToFloat(R, flags, in);
    G = ScaleInputToFloat(G, flags, in);
    B = ScaleInputToFloat(B, flags, in);

    float min, max;
    if (R > B) {
        min = B;
        max = R;
    } else {
        min = R;
        max = B;
    }
    if (G < min) min = G;
    if (G > max) max = G;

    float l = Round((static_cast<double>(max) + min) / 2);
    float s = 0;
    float h = 0;
    if (max != min) {
        const double delta = static_cast<double>(max) - min;
        s = Round(delta / DarkOrLight(l <= 0.5, static_cast<double>(max) + min, 2.0 - max - min));
        if (R == max)
            h = Round((static_cast<double>(G) - B) / delta);
        else if (G == max)
            h = Round(2 + (static_cast<double>(B) - R) / delta);
        else
            h = Round(4 + (static_cast<double>(R) - G) / delta);
        h = Round(h * 60.0);
        if (h < 0) h = Round(h + 360.0);
    }

    if (flags & CONV_OUT_UNIT) {
        h = Over360(h);
    } else if (flags & CONV_OUT_RANGE) {
        l = Round(l * 100.0);
        s = Round(s * 100.0);
    } else if (flags & CONV_OUT_BYTE) {
        h = Over360(h * 256.0);
        if (h > 255) h = 255;
        l = Round(l * 255.0);
        s = Round(s * 255.0);
    }
    *S = s;
    *L = l;
    *H = h;
}

void VT_HLS2RGB(float H, float L, float S, float* R, float* G, float* B, unsigned char flags) {
    if (flags & CONV_IN_UNIT) {
        H = Round(H * 360.0);
    } else if (flags & CONV_IN_RANGE) {
        L = Round(L / 100.0);
        S = Round(S / 100.0);
    } else if (flags & CONV_IN_BYTE) {
        H = Round(H * static_cast<double>(1.40625f));  // 360 / 256: hue steps to degrees
        L = Round(L / 255.0);
        S = Round(S / 255.0);
    }

    const float m2 = Round(L <= 0.5 ? L * (1.0 + S) : static_cast<double>(L) + S - static_cast<double>(L) * S);
    const float m1 = Round(2.0 * L - m2);
    float r = L, g = L, b = L;
    if (S != 0) {
        r = HLSValue(m1, m2, Round(H + 120.0));
        g = HLSValue(m1, m2, H);
        b = HLSValue(m1, m2, Round(H - 120.0));
    }
    ScaleOutputs(r, g, b, R, G, B, flags);
}

void VT_sRGB2xyz(float R, float G, float B, float* X, float* Y, float* Z, unsigned char flags) {
    SRGBToXYZ(R, G, B, X, Y, Z, flags);
}

void VT_xyz2sRGB(float X, float Y, float Z, float* R, float* G, float* B, unsigned char flags) {
    float r, g, b;
    Multiply(XYZ2sRGBMatrix, X, Y, Z, &r, &g, &b);
    ScaleOutputs(Encode(r), Encode(g), Encode(b), R, G, B, flags);
}

void VT_sRGB2sLab(float R, float G, float B, float* L, float* a, float* b, unsigned char flags) {
    float X, Y, Z;
    SRGBToXYZ(R, G, B, &X, &Y, &Z, flags);
    const float fx = CieF(X, WhitePoint.x);
    const float fy = CieF(Y, WhitePoint.y);
    const float fz = CieF(Z, WhitePoint.z);
    *L = CieLightness(Y, fy);
    *a = Round(500 * (static_cast<double>(fx) - fy));
    *b = Round(200 * (static_cast<double>(fy) - fz));
}

void VT_sRGB2Luv(float R, float G, float B, float* L, float* u, float* v, unsigned char flags) {
    float X, Y, Z;
    SRGBToXYZ(R, G, B, &X, &Y, &Z, flags);
    const float l = CieLightness(Y, CieF(Y, WhitePoint.y));
    *L = l;
    // Black has no u', v' (0 / 0); its u and v are 0, as L is.
    if (IsBlack(X, Y, Z)) {
        *u = *v = 0;
        return;
    }
    const double d = static_cast<double>(X) + 15.0 * Y + 3.0 * Z;
    const float up = Round(4.0 * X / d);
    const float vp = Round(9.0 * Y / d);
    const double dn = static_cast<double>(WhitePoint.x) + 15.0 * WhitePoint.y + 3.0 * WhitePoint.z;
    const float upn = Round(4.0 * WhitePoint.x / dn);
    const float vpn = Round(9.0 * WhitePoint.y / dn);
    *u = Round(13.0 * l * (static_cast<double>(up) - upn));
    *v = Round(13.0 * l * (static_cast<double>(vp) - vpn));
}

void VT_sRGB2Lab(float R, float G, float B, float* L, float* a, float* b, unsigned char flags) {
    float X, Y, Z;
    SRGBToXYZ(R, G, B, &X, &Y, &Z, flags);
    float x, y, z;
    Chromaticity(X, Y, Z, &x, &y, &z);
    const float d = Round(1.0 * x + 2.2633 * y + 1.1054);
    const float alpha = Round((2.4266 * x - 1.3631 * y - 0.3214) / d);
    const float beta = Round((0.571 * x + 1.2447 * y - 0.5708) / d);
    const float l = HunterLightness(Y);
    *L = l;
    *a = Round(7.0 * l * alpha);
    *b = Round(7.0 * l * beta);
}

void VT_sRGB2LaLbL(float R, float G, float B, float* L, float* a, float* b, unsigned char flags) {
    float X, Y, Z;
    SRGBToXYZ(R, G, B, &X, &Y, &Z, flags);
    *L = HunterLightness(Y);
    if (Y == 0) {
        *a = *b = 0;
        return;
    }
    const double root = std::sqrt(static_cast<double>(Y));
    *a = Round(17.5 * (1.02 * X - Y) / root);
    *b = Round(7.0 * (Y - 0.847 * Z) / root);
}

void VT_LaLbL2sRGB(float L, float a, float b, float* R, float* G, float* B, unsigned char flags) {
    const double Y = static_cast<double>(L) * L / 100;
    const double X = (static_cast<double>(a) * L / 175 + Y) / 1.02;
    const double Z = (Y - static_cast<double>(b) * L / 70) / 0.847;
    VT_xyz2sRGB(Round(X), Round(Y), Round(Z), R, G, B, flags);
}

void VT_xyz2HLS(float X, float Y, float Z, float* H, float* L, float* S, unsigned char flags) {
    float r, g, b;
    VT_xyz2sRGB(X, Y, Z, &r, &g, &b, CONV_OUT_RANGE);
    VT_RGB2HLS(r, g, b, H, L, S, (flags & kOutputBits) | CONV_IN_RANGE);
}

void VT_HLS2xyz(float H, float L, float S, float* X, float* Y, float* Z, unsigned char flags) {
    float r, g, b;
    VT_HLS2RGB(H, L, S, &r, &g, &b, flags & kInputBits);
    SRGBToXYZ(r, g, b, X, Y, Z, CONV_IN_UNIT);
}

void VT_XYZ2xyz(float X, float Y, float Z, float* x, float* y, float* z, unsigned char) {
    Chromaticity(X, Y, Z, x, y, z);
}

void VT_xyz2XYZ(float x, float y, float z, float luminance, float* X, float* Y, float* Z, unsigned char) {
    const float k = Round(static_cast<double>(luminance) / y);
    *X = Round(static_cast<double>(x) * k);
    *Y = luminance;
    *Z = Round(static_cast<double>(z) * k);
}

void VT_SetWhitePoint(float x, float y) {
    WhitePoint.x = x;
    WhitePoint.y = y;
}

void VT_SetWhitePoint(float x, float y, float z) {
    WhitePoint = {x, y, z};
}

void VT_GetWhitePoint(float* x, float* y) {
    *x = WhitePoint.x;
    *y = WhitePoint.y;
}

void VT_GetWhitePoint(float* x, float* y, float* z) {
    VT_GetWhitePoint(x, y);
    *z = WhitePoint.z;
}
