// Varnelt: colour science functions. Include this header alone.
//
// Conversions between RGB, sRGB, CIE XYZ tristimulus values, chromaticity
// coordinates, HLS (hexcone model), CIELAB, CIELUV and two Hunter scales,
// and the white point that the CIELAB and CIELUV conversions use.
//
// Every conversion takes three float inputs, three float pointers that receive
// the results and a flags byte that chooses how inputs and outputs are scaled
// (the CONV_ constants below). Each conversion reads only the bits it
// documents, tests input bits in the order CONV_IN_UNIT, CONV_IN_RANGE,
// CONV_IN_BYTE and output bits in the order CONV_OUT_UNIT, CONV_OUT_RANGE,
// CONV_OUT_BYTE, and applies only the first one set. No conversion checks its
// arguments, clamps its results or reports an error.
#pragma once

#include "varnelt_api.h"

// Input scaling bits of the flags byte.
inline constexpr unsigned char CONV_IN_UNIT = 0x08;   // inputs already in 0..1
inline constexpr unsigned char CONV_IN_RANGE = 0x10;  // inputs in the value range 0..255
inline constexpr unsigned char CONV_IN_BYTE = 0x20;   // inputs in 0..255, divided by 255
// Output scaling bits of the flags byte.
inline constexpr unsigned char CONV_OUT_UNIT = 0x01;   // VT_RGB2HLS: hue as a fraction of a turn
inline constexpr unsigned char CONV_OUT_RANGE = 0x02;  // results mapped to the value range 0..255
inline constexpr unsigned char CONV_OUT_BYTE = 0x04;   // results multiplied by 255

// RGB to XYZ by the matrix whose columns are the chromaticities of the red
// (0.64, 0.33), green (0.30, 0.60) and blue (0.15, 0.06) primaries; it is not
// scaled to a white. Input bits CONV_IN_RANGE, CONV_IN_BYTE.
VARNELT_API void VT_RGB2XYZ(float R, float G, float B, float* X, float* Y, float* Z, unsigned char flags);
// The inverse of VT_RGB2XYZ. Output bits CONV_OUT_RANGE, CONV_OUT_BYTE.
VARNELT_API void VT_XYZ2RGB(float X, float Y, float Z, float* R, float* G, float* B, unsigned char flags);

// RGB to hue, lightness and saturation. Input bits CONV_IN_RANGE, CONV_IN_BYTE;
// output bits CONV_OUT_UNIT (hue a fraction of a turn), CONV_OUT_RANGE (hue in
// degrees, lightness and saturation in percent), CONV_OUT_BYTE (all three on
// 0..255, the hue 256 steps per turn and capped at 255, so that hues from
// 358.59 degrees on give 255); without output bits the hue is in degrees and
// lightness and saturation in 0..1. Two channels sharing the maximum take the
// hue formula of red before green before blue.
VARNELT_API void VT_RGB2HLS(float R, float G, float B, float* H, float* L, float* S, unsigned char flags);
// Hue, lightness and saturation to RGB. Input bits CONV_IN_UNIT (hue a
// fraction of a turn), CONV_IN_RANGE (hue in degrees, lightness and saturation
// in percent), CONV_IN_BYTE (all three on 0..255, the hue 256 steps per turn);
// without input bits the hue is in degrees, lightness and saturation in 0..1.
// Output bits CONV_OUT_RANGE, CONV_OUT_BYTE.
VARNELT_API void VT_HLS2RGB(float H, float L, float S, float* R, float* G, float* B, unsigned char flags);

// sRGB to XYZ tristimulus values (white 0.9505, 1.0, 1.089). Input bits
// CONV_IN_UNIT, CONV_IN_RANGE, CONV_IN_BYTE.
VARNELT_API void VT_sRGB2xyz(float R, float G, float B, float* X, float* Y, float* Z, unsigned char flags);
// XYZ tristimulus values to sRGB. Colours outside the gamut give values below
// 0 or above 1 (255). Output bits CONV_OUT_RANGE, CONV_OUT_BYTE.
VARNELT_API void VT_xyz2sRGB(float X, float Y, float Z, float* R, float* G, float* B, unsigned char flags);

// sRGB to CIELAB against the white point taken as the white's X, Y and Z: the
// reference white has luminance yw (0.329 by default), not 1, so the sRGB white
// has L of about 152.1. Flags as VT_sRGB2xyz.
VARNELT_API void VT_sRGB2sLab(float R, float G, float B, float* L, float* a, float* b, unsigned char flags);
// sRGB to CIELUV against the same white as VT_sRGB2sLab; black gives 0, 0, 0.
// Flags as VT_sRGB2xyz.
VARNELT_API void VT_sRGB2Luv(float R, float G, float B, float* L, float* u, float* v, unsigned char flags);
// sRGB to Hunter L, a, b of the 1948 form, from the chromaticity; L = 10 sqrt(Y).
// Flags as VT_sRGB2xyz.
VARNELT_API void VT_sRGB2Lab(float R, float G, float B, float* L, float* a, float* b, unsigned char flags);
// sRGB to Hunter L, a, b from tristimulus values (Y on 0..1, so L on 0..10);
// black gives 0, 0, 0. Flags as VT_sRGB2xyz.
VARNELT_API void VT_sRGB2LaLbL(float R, float G, float B, float* L, float* a, float* b, unsigned char flags);
// The inverse of VT_sRGB2LaLbL. Flags as VT_xyz2sRGB.
VARNELT_API void VT_LaLbL2sRGB(float L, float a, float b, float* R, float* G, float* B, unsigned char flags);

// XYZ tristimulus values to the hue, lightness and saturation of their sRGB
// colour. Output bits as VT_RGB2HLS; input bits are ignored.
VARNELT_API void VT_xyz2HLS(float X, float Y, float Z, float* H, float* L, float* S, unsigned char flags);
// Hue, lightness and saturation of an sRGB colour to its XYZ. Input bits as
// VT_HLS2RGB; output bits are ignored.
VARNELT_API void VT_HLS2xyz(float H, float L, float S, float* X, float* Y, float* Z, unsigned char flags);

// XYZ to chromaticity x, y, z; black (0, 0, 0) gives 0, 0, 0. Flags ignored.
VARNELT_API void VT_XYZ2xyz(float X, float Y, float Z, float* x, float* y, float* z, unsigned char flags);
// Chromaticity x, y, z and luminance Y to X, Y, Z; y = 0 gives non-finite
// results. Flags ignored.
VARNELT_API void VT_xyz2XYZ(float x, float y, float z, float luminance, float* X, float* Y, float* Z,
                            unsigned char flags);

// The white point chromaticity (initially 0.3127, 0.3290, 0.3583). Setting it
// checks nothing; the two-value form keeps z.
VARNELT_API void VT_SetWhitePoint(float x, float y);
VARNELT_API void VT_SetWhitePoint(float x, float y, float z);
VARNELT_API void VT_GetWhitePoint(float* x, float* y);
VARNELT_API void VT_GetWhitePoint(float* x, float* y, float* z);
