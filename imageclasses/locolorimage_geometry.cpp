// CLoColorImage: rotation, shear, cropping and resampling of the index rows
// through the shared geometry kernels. The rows stay exactly width bytes
// long, while m_nBytesPerLine records the width rounded up to an even
// number. Resampling votes over each box of old indices (the higher index
// on a tie), as the bi-level class does over black and white; the palette
// stays.
#include "internal/geometry_kernels.h"
#include "locolorimage.h"

namespace {
using Target = geometry::PixelTarget<
    CLoColorImage, geometry::Format<1, geometry::Rows::Exact, geometry::LineLength::EvenWidth, true>>;

geometry::PixelFill rotateFill(DWORD fill) { return geometry::PixelFill::Byte(static_cast<BYTE>(fill & 0xFF)); }

const geometry::PixelFill kTiltFill = geometry::PixelFill::Byte(255);

int paletteIndex(BYTE pixel) { return pixel; }
}  // namespace

void CLoColorImage::Rotate(CRect area, double angle, DWORD fill, int clip) {
    if (!HasPixelArrays()) return;
    geometry::RotateImageArea<Target>(*this, area, angle, fill, rotateFill(fill), clip);
}

void CLoColorImage::Rotate(double angle, DWORD fill, int keepSize) {
    if (!HasPixelArrays()) return;
    geometry::RotateImage<Target>(*this, angle, rotateFill(fill), keepSize);
}

void CLoColorImage::Tilt(double angle, BYTE mode) {
    if (!HasPixelArrays()) return;
    geometry::TiltImage<Target>(*this, angle, mode, kTiltFill);
}

void CLoColorImage::Crop(int x, int y, int width, int height) {
    if (!HasPixelArrays()) return;
    geometry::CropImage<Target>(*this, x, y, width, height);
}

int CLoColorImage::ReSample(int width, int height, int dpi) {
    if (!HasPixelArrays()) return 0;
    return geometry::ResampleImage<Target>(*this, width, height, dpi, geometry::OnNoMemory::Throw,
                                           [](BYTE* const* source, int w, int h, BYTE* const* target, int W, int H) {
                                               geometry::MajorityResample(source, w, h, target, W, H, paletteIndex);
                                           });
}
