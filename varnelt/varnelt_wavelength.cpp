// Dominant-wavelength geometry of Varnelt on the CIE 1931 chromaticity
// diagram: angles about the white point, the wavelength where a ray from the
// white point meets the spectral locus (negated for purples, which meet it
// only on the far side), the way back from a wavelength to an angle and a
// chromaticity, the wavelength discrimination and an angle difference.
//
// The locus is the polyline of table 101 (CIE_x, CIE_y, with the angles
// CIE_angle of its points); segment i joins points i and i + 1. Lines are
// held in slope form, y = tan(angle) x + k, as the published wavelengths were
// computed that way; the differences of single-precision points in
// VT_FindAngle are kept in single precision for the same reason.
#include <cmath>
#include <iterator>

#include "varnelt.h"
#include "internal/varnelt_module.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kLastPoint = static_cast<int>(std::size(CIE_wl)) - 1;
constexpr int kLastStep = static_cast<int>(std::size(WD_wl)) - 1;

// Where the line through the white point at angle `ray` meets the line
// through (px, py) at angle `line`.
void IntersectWithRay(double ray, double px, double py, double line, double* x, double* y) {
    const double slopeRay = std::tan(ray);
    const double offsetRay = WhitePoint.y - slopeRay * WhitePoint.x;
    const double slopeLine = std::tan(line);
    const double offsetLine = py - slopeLine * px;
    *x = (offsetLine - offsetRay) / (slopeRay - slopeLine);
    *y = slopeLine * *x + offsetLine;
}

// Direction of locus segment i, from point i towards point i + 1.
double SegmentAngle(int i) { return VT_FindAngle(CIE_x[i + 1], CIE_y[i + 1], CIE_x[i], CIE_y[i]); }

double SegmentLength(int i) { return VT_Distance(CIE_x[i], CIE_y[i], CIE_x[i + 1], CIE_y[i + 1]); }

// The locus point of |wavelength|, in single precision; false outside the table.
bool LocusPoint(double wavelength, float* x, float* y) {
    const double w = std::fabs(wavelength);
    for (int i = 0; i < kLastPoint; ++i) {
        if (CIE_wl[i] <= w && w <= CIE_wl[i + 1]) {
            const double t = (w - CIE_wl[i]) * SegmentLength(i) / (CIE_wl[i + 1] - CIE_wl[i]);
            const double phi = SegmentAngle(i);
            *x = static_cast<float>(CIE_x[i] + std::cos(phi) * t);
            *y = static_cast<float>(CIE_y[i] + std::sin(phi) * t);
            return true;
        }
    }
    return false;
}

}  // namespace

double VT_FindAngle(float x1, float y1, float x2, float y2) {
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    if (dx == 0) return dy > 0 ? kPi / 2 : -kPi / 2;
    const float q = dy / dx;
    const double angle = std::atan(static_cast<double>(q));
    return dx > 0 ? angle : angle + kPi;
}

double VT_FindAngle(float x, float y) { return VT_FindAngle(x, y, WhitePoint.x, WhitePoint.y); }

double VT_Distance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

double VT_ComputeWavelength(double angle) {
    // A purple's ray meets the locus only when turned half a turn.
    double sign = 1;
    if (angle > CIE_angle[0]) {
        angle -= kPi;
        sign = -1;
    }
    if (angle < CIE_angle[kLastPoint]) {
        angle += kPi;
        sign = -1;
    }
    for (int i = 0; i < kLastPoint; ++i) {
        if (CIE_angle[i] >= angle && angle >= CIE_angle[i + 1]) {
            double x, y;
            IntersectWithRay(angle, CIE_x[i], CIE_y[i], SegmentAngle(i), &x, &y);
            return sign * (CIE_wl[i] + (CIE_wl[i + 1] - CIE_wl[i]) * VT_Distance(x, y, CIE_x[i], CIE_y[i]) /
                                           SegmentLength(i));
        }
    }
    return 0.0;
}

double VT_ComputeWavelength(float a, float b, float c) {
    a = std::fabs(a);
    b = std::fabs(b);
    c = std::fabs(c);
    const float sum = a + b + c;
    float x = 0.3333f;
    float y = 0.3333f;
    if (sum != 0) {
        x = a / sum;
        y = b / sum;
    }
    return VT_ComputeWavelength(VT_FindAngle(x, y));
}

double VT_ComputeAngleFromWavelength(double wavelength) {
    float x, y;
    if (!LocusPoint(wavelength, &x, &y)) return 0.0;
    double angle = VT_FindAngle(x, y);
    if (wavelength < 0) {
        angle += kPi;
        if (angle >= kTwoPi) angle -= kTwoPi;
    }
    return angle;
}

void VT_WL2xyz(double wavelength, float* x, float* y, float* z) {
    float px, py;
    if (!LocusPoint(wavelength, &px, &py)) return;
    double rx = px;
    double ry = py;
    if (wavelength < 0) {
        // The purple line runs from the 700 nm point to the 400 nm point.
        const double purple = VT_FindAngle(CIE_x[0], CIE_y[0], CIE_x[kLastPoint], CIE_y[kLastPoint]);
        IntersectWithRay(VT_FindAngle(px, py) + kPi, CIE_x[0], CIE_y[0], purple, &rx, &ry);
    }
    *x = static_cast<float>(rx);
    *y = static_cast<float>(ry);
    *z = static_cast<float>(1 - rx - ry);
}

float VT_GetWavelengthDiscrimination(double wavelength) {
    const double w = std::fabs(wavelength);
    if (w < WD_wl[0]) return WD_dl[0];
    if (w > WD_wl[kLastStep]) return WD_dl[kLastStep];
    for (int i = 0; i < kLastStep; ++i) {
        if (WD_wl[i] <= w && w <= WD_wl[i + 1]) {
            return static_cast<float>(WD_dl[i] + (static_cast<double>(WD_dl[i + 1]) - WD_dl[i]) * (w - WD_wl[i]) /
                                                     (WD_wl[i + 1] - WD_wl[i]));
        }
    }
    return WD_dl[kLastStep];  // a wavelength that is not a number
}

float VT_GetPosWavelengthDiscrimination(double wavelength) { return VT_GetWavelengthDiscrimination(wavelength); }

float VT_GetNegWavelengthDiscrimination(double wavelength) { return VT_GetWavelengthDiscrimination(wavelength); }

double VT_AngleDifference(double a, double b) {
    if (a < 0) a += kTwoPi;
    if (b < 0) b += kTwoPi;
    const double d = std::fabs(a - b);
    return d > kPi ? d - kPi : d;
}
