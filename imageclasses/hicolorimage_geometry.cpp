// CHiColorImage: rotation, shear, cropping and resampling through the shared
// geometry kernels. Pixels move whole, fourth byte included; resampling
// takes the truncated mean of red, green and blue over each box of old
// pixels and leaves the fourth byte of the new pixels 0.
#include "internal/geometry_kernels.h"
#include "hicolorimage.h"

namespace {
using Target = geometry::PixelTarget<CHiColorImage, geometry::Format<4, geometry::Rows::Exact>>;

// Blue, green and red of a 0x00BBGGRR colour; the fourth byte is not written.
geometry::PixelFill rotateFill(DWORD fill) {
    return {{static_cast<BYTE>((fill >> 16) & 0xFF), static_cast<BYTE>((fill >> 8) & 0xFF),
             static_cast<BYTE>(fill & 0xFF), 0},
            3};
}

const geometry::PixelFill kTiltFill = {{0xFF, 0xFF, 0xFF, 0xFF}, 4};
}  // namespace

void CHiColorImage::Rotate(CRect area, double angle, DWORD fill, int clip) {
    if (!HasPixelArrays()) return;
    geometry::RotateImageArea<Target>(*this, area, angle, fill, rotateFill(fill), clip);
}

void CHiColorImage::Rotate(double angle, DWORD fill, int keepSize) {
    if (!HasPixelArrays()) return;
    geometry::RotateImage<Target>(*this, angle, rotateFill(fill), keepSize);
}

void CHiColorImage::Tilt(double angle, BYTE mode) {
    if (!HasPixelArrays()) return;
    geometry::TiltImage<Target>(*this, angle, mode, kTiltFill);
}

void CHiColorImage::Crop(int x, int y, int width, int height) {
    if (!HasPixelArrays()) return;
    geometry::CropImage<Target>(*this, x, y, width, height);
}

int CHiColorImage::ReSample(int width, int height, int dpi) {
    if (!HasPixelArrays()) return 0;
    return geometry::ResampleImage<Target>(*this, width, height, dpi, geometry::OnNoMemory::Throw,
                                           geometry::MeanResample<kPixelBytes, 3>);
}
