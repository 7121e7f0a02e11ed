// CGreyScaleImage: rotation, shear, cropping and resampling through the
// shared geometry kernels. Resampling takes the truncated mean grey of each
// box of old pixels, as the true-colour class does per channel.
#include "internal/geometry_kernels.h"
#include "greyscaleimage.h"

namespace {
using Target = geometry::PixelTarget<CGreyScaleImage, geometry::Format<1, geometry::Rows::Padded>>;

geometry::PixelFill rotateFill(DWORD fill) { return geometry::PixelFill::Byte(static_cast<BYTE>(fill & 0xFF)); }

const geometry::PixelFill kTiltFill = geometry::PixelFill::Byte(255);
}  // namespace

void CGreyScaleImage::Rotate(CRect area, double angle, DWORD fill, int clip) {
    if (!HasPixelArrays()) return;
    geometry::RotateImageArea<Target>(*this, area, angle, fill, rotateFill(fill), clip);
}

void CGreyScaleImage::Rotate(double angle, DWORD fill, int keepSize) {
    if (!HasPixelArrays()) return;
    geometry::RotateImage<Target>(*this, angle, rotateFill(fill), keepSize);
}

void CGreyScaleImage::Tilt(double angle, BYTE mode) {
    if (!HasPixelArrays()) return;
    geometry::TiltImage<Target>(*this, angle, mode, kTiltFill);
}

void CGreyScaleImage::Crop(int x, int y, int width, int height) {
    if (!HasPixelArrays()) return;
    geometry::CropImage<Target>(*this, x, y, width, height);
}

int CGreyScaleImage::ReSample(int width, int height, int dpi) {
    if (!HasPixelArrays()) return 0;
    return geometry::ResampleImage<Target>(*this, width, height, dpi, geometry::OnNoMemory::Throw,
                                           geometry::MeanResample<1, 1>);
}
