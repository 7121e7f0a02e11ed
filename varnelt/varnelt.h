// Varnelt: colour science functions. Include this header alone.
//
// Conversions between RGB, sRGB, CIE XYZ tristimulus values, chromaticity
// coordinates, HLS (hexcone model), CIELAB, CIELUV and two Hunter scales,
// and the white point that the CIELAB and CIELUV conversions use; the
// dominant-wavelength geometry of the CIE 1931 chromaticity diagram; the
// perceptual tests of achromatic colours and of hue, lightness and saturation
// similarity; and the tables the library builds at start-up.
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

// ---------------------------------------------------------------------------
// Built-in tables. The library fills them at process attach and again at every
// thread attach (without a lock); each is zero before that.

// Spectral locus of the CIE 1931 2-degree observer, 400..700 nm in 5 nm steps.
extern VARNELT_API int CIE_wl[61];
extern VARNELT_API float CIE_x[61];
extern VARNELT_API float CIE_y[61];
extern VARNELT_API float CIE_z[61];
// Angle of each locus point about the white point current when the locus was
// last read (VT_FindAngle). Not strictly decreasing: 405 nm lies above 400 nm.
extern VARNELT_API double CIE_angle[61];
// Wavelength discrimination, the smallest noticeable change of wavelength in
// nm, at 400..660 nm in 10 nm steps.
extern VARNELT_API int WD_wl[27];
extern VARNELT_API float WD_dl[27];
// Per hue 0..255 (the 0..255 scale of VT_RGB2HLS): [0] the lightness from
// which every colour of the hue is achromatic, [1] the saturation below which
// it is achromatic at lightness 127 and 128, [2] the lightness up to which it
// is achromatic.
extern VARNELT_API float ChromaticityThresholds[256][3];

// One entry of the hue table.
struct HueDiscrimination {
    double discrimination;  // wavelength discrimination in nm at `wavelength`
    double wavelength;      // dominant wavelength in nm at lightness 128 and saturation 255;
                            // for purples the complementary wavelength, negated
    int low;                // lowest similar hue; below 0 means low + 256
    int high;               // highest similar hue; above 255 means high - 256
};
// The hue table, per hue 0..255.
extern VARNELT_API HueDiscrimination HueD[256];
// The factor HueD was last built with; -1 means its ranges are the built-in ones.
extern VARNELT_API float WavelengthDiscriminationFactor;

// ---------------------------------------------------------------------------
// Dominant-wavelength geometry. Angles are in radians, wavelengths in nm; a
// negative wavelength -w stands for a colour without a dominant wavelength (a
// purple) whose complementary wavelength is w.

// Angle of the vector from point 2 to point 1, in (-pi/2, 3pi/2); -pi/2 when
// the points share x and the vector does not point up (also for equal points).
VARNELT_API double VT_FindAngle(float x1, float y1, float x2, float y2);
// Angle of a chromaticity about the white point.
VARNELT_API double VT_FindAngle(float x, float y);
VARNELT_API double VT_Distance(double x1, double y1, double x2, double y2);
// Signed wavelength where the ray from the white point at this angle meets the
// spectral locus. The 400..405 nm segment runs against the order of the angles
// and is never hit, so no result lies between 400 and about 406.19 nm. An
// angle that meets no segment, which VT_FindAngle never returns, gives 0.
VARNELT_API double VT_ComputeWavelength(double angle);
// Signed wavelength of a colour given by three values proportional to X, Y, Z;
// negative values count as their absolute values, all zero as x = y = 0.3333.
VARNELT_API double VT_ComputeWavelength(float a, float b, float c);
// Angle about the white point of the locus point of a wavelength, or of its
// opposite for a negative one; 0 for a wavelength outside 400..700 nm.
VARNELT_API double VT_ComputeAngleFromWavelength(double wavelength);
// Chromaticity of the locus point of a wavelength or, for a negative one, of
// the point of the purple line opposite its locus point. Writes nothing for a
// wavelength outside 400..700 nm.
VARNELT_API void VT_WL2xyz(double wavelength, float* x, float* y, float* z);
// Discrimination step in nm at |wavelength|, interpolated in the table and
// held at its end values outside 400..660 nm.
VARNELT_API float VT_GetWavelengthDiscrimination(double wavelength);
// The same value as VT_GetWavelengthDiscrimination.
VARNELT_API float VT_GetPosWavelengthDiscrimination(double wavelength);
VARNELT_API float VT_GetNegWavelengthDiscrimination(double wavelength);
// |a - b| after a full turn is added to a negative angle; a difference d above
// pi gives d - pi (not 2 pi - d).
VARNELT_API double VT_AngleDifference(double a, double b);

// ---------------------------------------------------------------------------
// Perceptual tests on hue, lightness and saturation on the 0..255 scale of
// VT_RGB2HLS with flags 0x24, truncated to ints. Results are 1 or 0.

// 1 when the colour is achromatic for its hue; 0 when not or when an argument
// is outside 0..255.
VARNELT_API int VT_IsAchromatic(int H, int L, int S);
// 1 - VT_IsAchromatic, so also 1 for arguments outside 0..255.
VARNELT_API int VT_IsChromatic(int H, int L, int S);
// 1 when the larger lightness is within the tolerance of the smaller one;
// 0 when either lies outside 0..255.
VARNELT_API int VT_CheckLightnessSimilarity(int L1, int L2);
// 1 when the colours are alike in saturation: both chromatic and the larger
// saturation at most twice the smaller (not when the smaller is 0), both
// achromatic, or the chromatic one inside the widened achromatic region of its
// hue. 0 when an argument is outside 0..255.
VARNELT_API int VT_CheckSaturationSimilarity(int H1, int L1, int S1, int H2, int L2, int S2);
// 1 when H2 lies in the similarity range of H1 (not symmetric). A factor other
// than the one HueD was built with rebuilds HueD first; -1 takes the built-in
// ranges, a factor f the hues whose wavelength stays within f discrimination
// steps, and f <= 0 ranges that hold no hue. 0 when H1 or H2 is outside 0..255.
VARNELT_API int VT_CheckHueSimilarity(int H1, int H2, float factor);
// Similarity of two XYZ colours: mode 1 by hue (their dominant wavelengths at
// most one discrimination step apart, at either colour), 2 by lightness (at
// most 10 percent apart), 4 by both; any other mode gives 1.
VARNELT_API int VT_CheckVisualSimilarity(float X1, float Y1, float Z1, float X2, float Y2, float Z2, int mode);
