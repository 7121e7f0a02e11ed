// Module-wide state of Varnelt, shared by its sources and not exported: the
// four conversion matrices, the white point, the value range of the
// conversion flags, the lightness tolerance, and the start-up steps that fill
// them and the exported tables. The entry point runs the steps at every
// process and thread attach; the white point keeps its value across attaches.
#pragma once

#include "wintypes.h"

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

// Lightness tolerance per lightness 0..255 (table 104).
extern int LightnessTolerance[256];

// Parses the text of one table line into entry `index` of its table.
using TableLineParser = void (*)(const char* line, int index);

// Reads table resource `id` (type RCDATA) of `module`: each line ended by a
// line feed goes to `parse` as entry 0, 1, ... up to `entries` - 1. A line
// keeps its carriage return and at most 99 characters; the text ends at a zero
// byte or the end of the data, and text after the last line feed is dropped.
// 1 when the resource was read, 0 when it was not found or not loaded (the
// table then keeps its values).
int ReadTableResource(HMODULE module, int id, int entries, TableLineParser parse);

// The start-up loaders: tables 101 (also CIE_angle, about the current white
// point), 102, 103 and 104. 1 when read, 0 when the resource is missing.
int LoadSpectralLocus(HMODULE module);
int LoadWavelengthDiscrimination(HMODULE module);
int LoadChromaticityThresholds(HMODULE module);
int LoadLightnessTolerance(HMODULE module);

// Rebuilds HueD for a factor and records it in WavelengthDiscriminationFactor.
// The module handle of the first call is kept for finding table 105, which
// supplies the ranges for the factor -1; later calls may pass none. 0 when
// the factor is -1 and table 105 is missing (the ranges keep their values).
int ComputeHueDiscrimination(float factor, HMODULE module);
