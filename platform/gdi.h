// Display types: the device-independent bitmap header and the bitmap object.
// The drawing services that act on them live beside them.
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
