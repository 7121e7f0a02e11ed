// CImageMap: rotation, shear and cropping of the labels through the shared
// geometry kernels, one byte a cell, rows top-down and exactly width bytes.
// The image classes call these for every map with the angle they reduced
// themselves, which reduces to itself here, so maps and pixels take one
// canvas.
#include "internal/geometry_kernels.h"
#include "imagemap.h"

namespace geometry {

// A label map as a Target of the geometry operations.
struct MapTarget {
    static constexpr int P = 1;

    static int Width(const CImageMap& map) { return map.m_nWidth; }
    static int Height(const CImageMap& map) { return map.m_nHeight; }
    static BYTE* const* Lines(const CImageMap& map) { return map.m_ppLines; }
    static bool Usable(const CImageMap& map) {
        return SidesFit(map.m_nWidth, map.m_nHeight) && (map.m_ppLines || map.m_nWidth == 0 || map.m_nHeight == 0);
    }
    static bool Fits(const CImageMap&, int width, int height) { return CanvasFits(width, height); }
    static bool Allocate(CImageMap& map, int width, int height, Canvas& canvas, bool zero = true) {
        if (!AllocateCanvas(canvas, width, height, width, zero)) return false;
        map.SetupLineArray(canvas.lines.get(), canvas.pixels.get(), height, width);
        return true;
    }
    static void DiscardBackup(CImageMap& map) { map.DiscardBackup(); }
    static void Install(CImageMap& map, Canvas& canvas) {
        map.FreeLabelArrays();
        map.m_pLabels = canvas.pixels.release();
        map.m_ppLines = canvas.lines.release();
        map.m_nWidth = canvas.width;
        map.m_nHeight = canvas.height;
    }
};

namespace {
// The reduced rotation, or false when there is nothing to do: an angle of
// 0.0, one that reduces to 0, or one that does not reduce.
bool MapRotation(double angle, Rotation& r) { return angle != 0.0 && Reduce(angle, r) && r.a != 0.0; }
}  // namespace

}  // namespace geometry

namespace geometry {

// A map of its image's old size takes the same canvas and the same cut, so
// it is cut while it is rotated; any other goes the two steps.
void RotateMapAndCut(CImageMap& map, double a, BYTE fill, int w, int h, const Cut& cut) {
    Rotation r{};
    if (map.GetWidth() == w && map.GetHeight() == h && MapRotation(a, r)) {
        Canvas canvas;
        Cut own{};
        if (RotateInto<MapTarget>(map, r, PixelFill::Byte(fill), &own, canvas)) {
            MapTarget::Install(map, canvas);
            return;
        }
    }
    map.Rotate(a, fill);
    map.Crop(cut.x, cut.y, w, h);
}

}  // namespace geometry

void CImageMap::Rotate(double angle, BYTE fill) {
    geometry::Rotation r{};
    if (!geometry::MapRotation(angle, r)) return;
    geometry::Canvas canvas;
    if (geometry::RotateInto<geometry::MapTarget>(*this, r, geometry::PixelFill::Byte(fill), nullptr, canvas))
        geometry::MapTarget::Install(*this, canvas);
}

void CImageMap::Rotate(CRect area, double angle, BYTE fill, int clip) {
    geometry::Rotation r{};
    if (!geometry::MapRotation(angle, r)) return;
    const geometry::PixelFill labels = geometry::PixelFill::Byte(fill);
    geometry::RotateArea<geometry::MapTarget>(*this, area, r, &labels, clip);
}

void CImageMap::Tilt(double angle, BYTE mode, BYTE fill) {
    if (angle == 0.0) return;
    geometry::TiltObject<geometry::MapTarget>(*this, angle, mode, geometry::PixelFill::Byte(fill), [] {});
}

void CImageMap::Crop(int x, int y, int width, int height) {
    geometry::CropObject<geometry::MapTarget>(*this, x, y, width, height);
}
