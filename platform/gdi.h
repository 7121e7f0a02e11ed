// Display types: the device-independent bitmap header, the bitmap object and
// the region object. The drawing services that act on them live beside them.
#pragma once

#include "platform_api.h"
#include "wintypes.h"

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: bottom-up rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// Room for the largest palette (256 entries), so that a header is always one
// object of fixed size.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

typedef void* HGDIOBJ;

class PLATFORM_API CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Deletes the system object; FALSE when there is none.
    virtual BOOL DeleteObject();

    HGDIOBJ m_hObject = nullptr;
};

class PLATFORM_API CBitmap : public CGdiObject {
public:
    CBitmap() = default;
    ~CBitmap() override;
};

// Polygon fill mode of CreatePolyPolygonRgn: a point is inside where the
// polygons wind round it a nonzero number of times.
constexpr int WINDING = 2;
// Region types that GetRgnBox answers.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// A region made of closed polygons filled with the nonzero winding rule. A
// pixel (x, y) belongs to it when its centre (x + 0.5, y + 0.5) is inside; a
// centre on an edge belongs to the region right of and below the edge, so the
// polygon (l, t), (r, t), (r, b), (l, b) covers the pixels l .. r - 1 of the
// rows t .. b - 1, as the framework's regions do.
class PLATFORM_API CRgn : public CGdiObject {
public:
    CRgn() = default;
    ~CRgn() override;
    // count polygons, polygon i of polyCounts[i] points taken in turn from
    // points, each closed by an edge back to its first point. FALSE, and no
    // change, when the object holds a region already, for a fill mode other
    // than WINDING and for a missing array or a negative count.
    BOOL CreatePolyPolygonRgn(const POINT* points, const int* polyCounts, int count, int polyFillMode);
    BOOL DeleteObject() override;
    // FALSE also when the object holds no region.
    BOOL PtInRegion(int x, int y) const;
    BOOL PtInRegion(POINT point) const;
    // The smallest rectangle (right and bottom exclusive) holding the
    // region's pixels, all 0 for an empty region; returns NULLREGION,
    // SIMPLEREGION (one rectangle) or COMPLEXREGION, or RGN_ERROR without a
    // region, leaving rect as it was.
    int GetRgnBox(LPRECT rect) const;
};
