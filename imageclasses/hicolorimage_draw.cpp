// CHiColorImage: drawing. The image paints itself into a device context,
// draws lines of the drawing colour into its own pixels, clipped to the
// inclusive drawing limits and to the image, and blends a colour into one
// pixel of a caller's 32-bit array.
//
// A line is stepped in single precision: point i lies at the start plus the
// truncated i-th multiple of each step. Along each axis those points move
// monotonically (the float conversion of i, the rounded product and the
// truncation all keep order), so the steps whose points fall inside the
// limits and the image form one run. It is found by bisection and only its
// points are visited, which keeps lines whose end points lie far outside
// the image (near-vertical lines of a line Hough transform reach a billion
// rows away) as cheap as short ones.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hicolorimage.h"
#include "imagemap.h"

namespace {
constexpr int kArrayBitsPerPixel = 32;

// One coordinate of the stepping. Coordinates are 64-bit: the end points
// may lie up to 2^32 apart, beyond what an int difference holds.
struct Axis {
    int64_t start;
    float step;
    int64_t At(int64_t i) const { return start + static_cast<int64_t>(static_cast<float>(i) * step); }
};

// The first i of [first, last) for which holds(i) is true, last when there
// is none; holds must be false then true along the range.
template <class Predicate>
int64_t FirstWhere(int64_t first, int64_t last, Predicate holds) {
    while (first < last) {
        const int64_t middle = first + (last - first) / 2;
        if (holds(middle))
            last = middle;
        else
            first = middle + 1;
    }
    return first;
}

// Narrows the steps [begin, end) to those whose coordinate lies in
// [low, high].
void Narrow(const Axis& axis, int64_t low, int64_t high, int64_t& begin, int64_t& end) {
    if (axis.step >= 0.0f) {
        begin = FirstWhere(begin, end, [&](int64_t i) { return axis.At(i) >= low; });
        end = FirstWhere(begin, end, [&](int64_t i) { return axis.At(i) > high; });
    } else {
        begin = FirstWhere(begin, end, [&](int64_t i) { return axis.At(i) <= high; });
        end = FirstWhere(begin, end, [&](int64_t i) { return axis.At(i) < low; });
    }
}

// trunc(value) + shift as an end-point coordinate; false when it does not
// fit an int (or value is not a number), where the conversion would be
// undefined.
bool EndCoordinate(double value, int shift, int& coordinate) {
    const double shifted = std::trunc(value) + shift;
    if (!(shifted >= INT_MIN && shifted <= INT_MAX)) return false;
    coordinate = static_cast<int>(shifted);
    return true;
}
}  // namespace

void CHiColorImage::Draw(HDC dc, int x, int y, DWORD rop) {
    FillBitmapInfo();
    if (!dc || !m_pPixels) return;
    StretchDIBits(dc, x, y, m_nWidth, m_nHeight, 0, 0, m_nWidth, m_nHeight, m_pPixels, m_pBitmapInfo, DIB_RGB_COLORS,
                  rop);
}

void CHiColorImage::DrawLine(float rho, float theta, int dx, int dy) {
    const int64_t width = static_cast<int64_t>(m_rcLimits.right) - m_rcLimits.left;
    const int64_t height = static_cast<int64_t>(m_rcLimits.bottom) - m_rcLimits.top;
    int x0, y0, x1, y1;
    bool fits;
    if (theta == 0.0f) {
        fits = EndCoordinate(rho, dx, x0) && EndCoordinate(0.0, dy, y0) && EndCoordinate(rho, dx, x1) &&
               EndCoordinate(static_cast<double>(height), dy, y1);
    } else {
        // Single precision throughout: each product, difference and
        // quotient is rounded to float before the truncation.
        const float sine = std::sin(theta);
        const float cosine = std::cos(theta);
        const float first = rho / sine;
        const float last = (rho - static_cast<float>(width) * cosine) / sine;
        fits = EndCoordinate(0.0, dx, x0) && EndCoordinate(first, dy, y0) &&
               EndCoordinate(static_cast<double>(width), dx, x1) && EndCoordinate(last, dy, y1);
    }
    if (fits) DrawLine(x0, y0, x1, y1);
}

void CHiColorImage::DrawLine(int x0, int y0, int x1, int y1) {
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dy = static_cast<int64_t>(y1) - y0;
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0 || !m_ppLines) return;
    const Axis x{x0, static_cast<float>(dx) / static_cast<float>(n)};
    const Axis y{y0, static_cast<float>(dy) / static_cast<float>(n)};
    int64_t begin = 0, end = n;
    Narrow(x, std::max<int64_t>(m_rcLimits.left, 0), std::min<int64_t>(m_rcLimits.right, m_nWidth - 1), begin, end);
    Narrow(y, std::max<int64_t>(m_rcLimits.top, 0), std::min<int64_t>(m_rcLimits.bottom, m_nHeight - 1), begin, end);
    for (int64_t i = begin; i < end; ++i)
        CHiColorImage::SetRGBColor(static_cast<int>(x.At(i)), static_cast<int>(y.At(i)), m_crFore);
}

void CHiColorImage::OverlayColor(int x, int y, int red, int green, int blue, BYTE* array, int bytesPerLine) {
    // The label test reads the current map at (x, y), which is the image's
    // size.
    if (x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight) return;
    const CImageMap* map = GetImageMap(m_nCurrentMap);
    int oldRed, oldGreen, oldBlue;
    if (!map || IsForeground(x, y)) {
        oldRed = GetRedColorFromArray(array, x, y, bytesPerLine, kArrayBitsPerPixel);
        oldGreen = GetGreenColorFromArray(array, x, y, bytesPerLine, kArrayBitsPerPixel);
        oldBlue = GetBlueColorFromArray(array, x, y, bytesPerLine, kArrayBitsPerPixel);
    } else {
        oldRed = map->GetPTRed(L"Background");
        oldGreen = map->GetPTGreen(L"Background");
        oldBlue = map->GetPTBlue(L"Background");
    }
    SetRedColorToArray(array, x, y, bytesPerLine, (oldRed + red) / 2, kArrayBitsPerPixel);
    SetGreenColorToArray(array, x, y, bytesPerLine, (oldGreen + green) / 2, kArrayBitsPerPixel);
    SetBlueColorToArray(array, x, y, bytesPerLine, (oldBlue + blue) / 2, kArrayBitsPerPixel);
}
