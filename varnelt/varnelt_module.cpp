// Module-wide state of Varnelt and the setting of its conversion matrices.
#include "internal/varnelt_module.h"

#include <algorithm>

float RGB2XYZMatrix[3][3];
double XYZ2RGBMatrix[3][3];
float sRGB2XYZMatrix[3][3];
double XYZ2sRGBMatrix[3][3];

// D65 until a client sets another.
WhitePointChromaticity WhitePoint = {0.3127f, 0.3290f, 0.3583f};

namespace {
template <typename T>
void SetMatrix(T (&target)[3][3], const T (&values)[3][3]) {
    for (int row = 0; row < 3; ++row) std::copy(values[row], values[row] + 3, target[row]);
}
}  // namespace

void InitialiseMatrices() {
    // Columns: the chromaticities of the red, green and blue primaries.
    static const float rgb2xyz[3][3] = {
        {0.64f, 0.30f, 0.15f},
        {0.33f, 0.60f, 0.06f},
        {0.03f, 0.10f, 0.79f},
    };
    // The inverse of the decimal matrix above, to 15 significant digits.
    static const double xyz2rgb[3][3] = {
        {2.08835341365462, -0.990629183400268, -0.321285140562249},
        {-1.15528781793842, 2.23605533244087, 0.0495314591700134},
        {0.0669344042838019, -0.245426149040607, 1.27175368139224},
    };
    // sRGB with the D65 white.
    static const float srgb2xyz[3][3] = {
        {0.4124f, 0.3576f, 0.1805f},
        {0.2126f, 0.7152f, 0.0722f},
        {0.0193f, 0.1192f, 0.9505f},
    };
    static const double xyz2srgb[3][3] = {
        {3.24062547732005, -1.53720797221032, -0.498628598698248},
        {-0.968930714729319, 1.87575606088524, 0.041517523842954},
        {0.0557101204455106, -0.204021050598487, 1.05699594225439},
    };
    SetMatrix(RGB2XYZMatrix, rgb2xyz);
    SetMatrix(XYZ2RGBMatrix, xyz2rgb);
    SetMatrix(sRGB2XYZMatrix, srgb2xyz);
    SetMatrix(XYZ2sRGBMatrix, xyz2srgb);
}
