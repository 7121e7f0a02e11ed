// CBiLevelImage: rotation, shear, cropping and resampling through the shared
// geometry kernels. Resampling is a majority vote over each box of old
// pixels, white against everything else, so that a tie gives white.
#include "bilevelimage.h"
#include "internal/geometry_kernels.h"

namespace {
using Target = geometry::PixelTarget<CBiLevelImage, geometry::Format<1, geometry::Rows::Padded>>;

// Only the red byte is tested, so pure blue gives black.
geometry::PixelFill rotateFill(DWORD fill) { return geometry::PixelFill::Byte((fill & 0xFF) > 128 ? 1 : 0); }

const geometry::PixelFill kTiltFill = geometry::PixelFill::Byte(1);

int whiteVote(BYTE pixel) { return pixel == 1 ? 1 : 0; }
}  // namespace

void CBiLevelImage::Rotate(CRect area, double angle, DWORD fill, int clip) {
    if (!HasPixelArrays()) return;
    geometry::RotateImageArea<Target>(*this, area, angle, fill, rotateFill(fill), clip);
}

void CBiLevelImage::Rotate(double angle, DWORD fill, int keepSize) {
    if (!HasPixelArrays()) return;
    geometry::RotateImage<Target>(*this, angle, rotateFill(fill), keepSize);
}

void CBiLevelImage::Tilt(double angle, BYTE mode) {
    if (!HasPixelArrays()) return;
    geometry::TiltImage<Target>(*this, angle, mode, kTiltFill);
}

void CBiLevelImage::Crop(int x, int y, int width, int height) {
    if (!HasPixelArrays()) return;
    geometry::CropImage<Target>(*this, x, y, width, height);
}

int CBiLevelImage::ReSample(int width, int height, int dpi) {
    if (!HasPixelArrays()) return 0;
    return geometry::ResampleImage<Target>(
        *this, width, height, dpi, geometry::OnNoMemory::ReturnZero,
        [](BYTE* const* source, int w, int h, BYTE* const* target, int W, int H) {
            geometry::MajorityResample(source, w, h, target, W, H, whiteVote);
        });
}
