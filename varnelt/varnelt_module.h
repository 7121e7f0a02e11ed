// Module-wide state of Varnelt, shared by its sources and not exported: the
// four conversion matrices, the white point and the value range of the
// conversion flags. The entry point sets the matrices at every process and
// thread attach; the white point keeps its value across attaches.
#pragma once

// Rows give one result each: result[i] = m[i][0] a + m[i][1] b + m[i][2] c.
// The forward matrices hold single-precision entries, their inverses double.
extern float RGB2XYZMatrix[3][3];
extern double XYZ2RGBMatrix[3][3];
extern float sRGB2XYZMatrix[3][3];
extern double XYZ2sRGBMatrix[3][3];

// Chromaticity of the white point. The CIELAB and CIELUV conversions take it
// as the reference white's X, Y and Z, a white of luminance y.
struct WhitePointChromaticity {
    float x;
    float y;
    float z;
};
extern WhitePointChromaticity WhitePoint;

// The value range of CONV_IN_RANGE and CONV_OUT_RANGE; no operation changes it.
inline constexpr int ValueMin = 0;
inline constexpr int ValueMax = 255;

// Sets the four matrices.
void InitialiseMatrices();
