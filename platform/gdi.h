// Display services: device-independent bitmap headers, in-memory bitmaps in
// the screen's format, memory device contexts with solid brushes and the
// stock pen and brushes, block and stretched transfers, and regions.
//
// Nothing is shown: a bitmap is a buffer of pixels that callers read back.
// Its rows run top-down, each a whole number of 16-bit words long, in one of
// five formats: 1 bit (0 black, 1 white), 8 bits (a fixed palette of 3 bits
// red, 3 bits green, 2 bits blue, red in the high bits), 16 bits (5 red,
// 6 green, 5 blue, little-endian), 24 bits (blue, green, red) and 32 bits
// (blue, green, red and a zero byte). The screen has one of these depths,
// 32 bits unless a program sets another.
#pragma once

#include "platform_api.h"
#include "wintypes.h"

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// Device capabilities of GetDeviceCaps.
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;

// Raster operation: the source replaces the destination.
constexpr DWORD SRCCOPY = 0x00CC0020;

// Stretch modes. Every mode is carried out as COLORONCOLOR: rows and columns
// are deleted or repeated, never combined.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;

// Stock objects of SelectStockObject.
constexpr int WHITE_BRUSH = 0;
constexpr int HOLLOW_BRUSH = 5;
constexpr int NULL_BRUSH = HOLLOW_BRUSH;
constexpr int BLACK_PEN = 7;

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
typedef struct HBITMAP__* HBITMAP;
typedef struct HBRUSH__* HBRUSH;
typedef struct HPEN__* HPEN;
typedef struct HDC__* HDC;

// A bitmap's description. bmBits is the bitmap's own bits, top-down rows of
// bmWidthBytes, to read and write in place; it stays valid until the bitmap
// is deleted (GetBitmapBits and SetBitmapBits copy them out and in).
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// The depth of the screen, with which CreateCompatibleDC makes its contexts.
// Setting one of 1, 8, 16, 24 or 32 returns the previous depth; any other
// value returns 0 and changes nothing.
PLATFORM_API int SetScreenBitsPerPixel(int bitsPerPixel);
PLATFORM_API int GetScreenBitsPerPixel();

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
    // A bitmap of width x height pixels with one plane of 1, 8, 16, 24 or 32
    // bits per pixel, holding bits (top-down rows of GetBitmap's bmWidthBytes)
    // or zero bytes when bits is none. FALSE, and no change, when the object
    // holds a bitmap already, for another format, for a size that is not
    // positive and for one whose bits would not fit a LONG.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    BOOL DeleteObject() override;
    // Fills the description and returns its size; 0 without a bitmap.
    int GetBitmap(BITMAP* bitmap) const;
    // Copy the first count bytes of the bits (at most all of them) out or in;
    // the number of bytes copied, 0 without a bitmap.
    DWORD GetBitmapBits(DWORD count, LPVOID bits) const;
    DWORD SetBitmapBits(DWORD count, const void* bits);
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class PLATFORM_API CBrush : public CGdiObject {
public:
    CBrush() = default;
    ~CBrush() override;
    // FALSE, and no change, when the object holds a brush already.
    BOOL CreateSolidBrush(COLORREF colour);
    // Stock brushes are never deleted (FALSE).
    BOOL DeleteObject() override;
};

// Pens are one pixel wide and solid; only the stock black pen exists.
class PLATFORM_API CPen : public CGdiObject {
public:
    CPen() = default;
    ~CPen() override;
    BOOL DeleteObject() override;
};

// A memory device context compatible with the screen. A new context holds no
// bitmap (drawing then does nothing and fails), the stock black pen, the
// stock white brush and the stretch mode BLACKONWHITE. It refers to the
// objects selected into it, which must outlive their selection.
class PLATFORM_API CDC {
public:
    CDC() = default;
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // other is ignored: every context is compatible with the screen. FALSE
    // when this object holds a context already.
    BOOL CreateCompatibleDC(CDC* other);
    BOOL DeleteDC();
    HDC GetSafeHdc() const { return m_hDC; }
    // BITSPIXEL: the screen depth; PLANES: 1; anything else, or no context: 0.
    int GetDeviceCaps(int index) const;

    // Each returns the object selected before. A bitmap of none leaves the
    // context without a bitmap; a pen or brush of none changes nothing and
    // returns none.
    CBitmap* SelectObject(CBitmap* bitmap);
    CBrush* SelectObject(CBrush* brush);
    CPen* SelectObject(CPen* pen);
    // WHITE_BRUSH, HOLLOW_BRUSH (NULL_BRUSH) or BLACK_PEN; the previous
    // object of that kind, none for another index.
    CGdiObject* SelectStockObject(int index);
    // Returns the previous mode, 0 for a mode that is not 1 to 4.
    int SetStretchBltMode(int mode);

    // Copies the source context's pixels (x, y and size in either) into
    // this context's bitmap, converting between formats; only SRCCOPY is
    // carried out (other operations fail). Pixels that fall outside either
    // bitmap are skipped. FALSE for sizes that are not positive or without
    // bitmaps.
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, DWORD rop);
    // The same, scaled: destination pixel (x + i, y + j) takes source pixel
    // (xSource + ((2i + 1) * sourceWidth) / (2 * width), ySource + ((2j + 1)
    // * sourceHeight) / (2 * height)), the source pixel under its centre.
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, int sourceWidth,
                    int sourceHeight, DWORD rop);
    // The outline of the pixels left .. right - 1, top .. bottom - 1 (after
    // ordering the corners) in the pen's colour, the inside filled with the
    // brush unless it is hollow; clipped to the bitmap. Nothing is drawn for
    // an empty rectangle. FALSE without a bitmap.
    BOOL Rectangle(int left, int top, int right, int bottom);
    BOOL Rectangle(LPCRECT rect);

    HDC m_hDC = nullptr;
};

// Converts the DIB rows start .. start + lines - 1 (counted from the bottom;
// bits points at row start) into the bitmap: DIB row r lands on bitmap row
// biHeight - 1 - r, so a whole DIB covers the bitmap from its top-left
// corner; what falls outside the bitmap is dropped. The DIB must be
// bottom-up, BI_RGB, one plane of 1 or 8 bits (with biClrUsed palette
// entries, all 2^bits when 0; indices past them are black), 24 or 32 bits
// (blue, green, red, and an unused byte); usage DIB_RGB_COLORS. The context
// is not used. Returns the number of rows converted, 0 on failure.
PLATFORM_API int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                           UINT usage);
// Stretches the source rectangle of a DIB (as for SetDIBits; ySource counts
// from the bottom row) into the context's bitmap as StretchBlt does; SRCCOPY
// only. Returns the number of source rows, 0 on failure.
PLATFORM_API int StretchDIBits(HDC dc, int x, int y, int width, int height, int xSource, int ySource, int sourceWidth,
                               int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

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
