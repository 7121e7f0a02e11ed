// CImage: the display pipeline. The display bitmap, in the screen's format,
// is rebuilt lazily from the pixel class's display bits when the image is
// dirty; the visible labels of the colour maps are painted over it and the
// thumbnail is redrawn from it. Copies of it can carry the components, drawn
// as rectangles or coloured areas, or blended overlays of chosen components.
//
// The painting passes paint the bitmap's bits in place, row pointer by row
// pointer; what they write is what a work copy written back would hold.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "comp.h"
#include "image.h"
#include "imagemap.h"
#include "internal/run_bounds.h"

namespace {
constexpr int kThumbnailSize = 100;
constexpr WORD COMP_NOT_SHOWN = 0x0010;
constexpr WORD COMP_SHOWN_BLACK = 0x0002;
constexpr WORD COMP_SHOWN_WHITE = 0x0004;

// A bitmap's own bits, painted in place: top-down rows of bmWidthBytes.
struct Canvas {
    BITMAP info{};
    BYTE* bits = nullptr;

    // False for a bitmap without a system object (or without bits).
    bool Open(const CBitmap& bitmap) {
        if (!bitmap.GetBitmap(&info)) return false;
        bits = static_cast<BYTE*>(info.bmBits);
        return bits != nullptr;
    }
    int PixelBytes() const { return info.bmBitsPixel / 8; }
    BYTE* Pixel(int x, int y) const {
        return bits + static_cast<ptrdiff_t>(y) * info.bmWidthBytes + static_cast<ptrdiff_t>(x) * PixelBytes();
    }
};

// The painting passes handle 24 and 32 bits per pixel only; other depths
// are reported by the operation's trace line.
bool PaintableDepth(const BITMAP& bitmap, const char* operation) {
    if (bitmap.bmBitsPixel == 24 || bitmap.bmBitsPixel == 32) return true;
    TRACE("%s -- Bpp=%d, is not implemented yet, bitmap not created\n", operation, bitmap.bmBitsPixel);
    return false;
}

// Calls paint(pixel, count) for the pixels of each of the component's runs,
// pixel pointing at the first of count; runs are clipped to the bitmap,
// since a component need not lie inside it.
template <class Paint>
void ForEachRun(CComp& comp, const Canvas& canvas, Paint paint) {
    for (int r = 0; r < comp.GetMaxRun(); ++r) {
        const CComp::tagCompRun* run = comp.GetRun(r);
        int left = 0, right = -1;
        if (!run_bounds::Clip(run->y, run->xl, run->xr, canvas.info.bmWidth, canvas.info.bmHeight, left, right))
            continue;
        paint(canvas.Pixel(left, run->y), right - left + 1);
    }
}

// The colour sequence of the component drawing.
struct ColourSequence {
    int red = 0, green = 0, blue = 0;
    void Advance() {
        red += 30;
        if (red > 255) {
            red = 100;
            green += 50;
        }
        if (green > 255) {
            green = 100;
            blue += 50;
        }
        if (blue > 255) blue = 100;
    }
};
}  // namespace

// --- Settings ---

void CImage::SetUpdateFlags(WORD flags) {
    m_Update.wFlags = flags;
    SetDirty();
}

void CImage::SetShowComponents(int show) {
    m_Update.wFlags =
        show ? WORD(m_Update.wFlags | UPDATE_SHOWCOMPONENTS) : WORD(m_Update.wFlags & ~UPDATE_SHOWCOMPONENTS);
    SetDirty();
}

void CImage::SetShowBW(int show) {
    m_Update.wFlags = show ? WORD(m_Update.wFlags | UPDATE_SHOWBW) : WORD(m_Update.wFlags & ~UPDATE_SHOWBW);
    SetDirty();
}

void CImage::SetMagnification(float value) {
    m_Update.fMagnification = value;
    SetDirty();
}

void CImage::GetImageUpdate(tagImageUpdate* out) const {
    if (out) *out = m_Update;
}

void CImage::SetImageUpdate(const tagImageUpdate* in) {
    if (!in) return;
    m_Update = *in;
    SetDirty();
}

// --- Display bitmap ---

void CImage::RequestUpdate() {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    const int bitsPerPixel = dc.GetDeviceCaps(BITSPIXEL);
    const int planes = dc.GetDeviceCaps(PLANES);
    m_bmDisplay.DeleteObject();
    if (!m_bmDisplay.CreateBitmap(m_nWidth, m_nHeight, planes, bitsPerPixel, nullptr)) {
        TRACE("Failed to create CBitmap object in CHiColorImage::UpdateNormal()\n");
        return;
    }
    BYTE* bits = nullptr;
    bool dimmed = false;
    if (m_Update.wFlags & UPDATE_NORMAL) {
        bits = UpdateNormal();
    } else if (m_Update.wFlags & UPDATE_DIMMED) {
        bits = UpdateDimmed();
        dimmed = true;
    }
    FillBitmapInfo();
    if (bits) SetDIBits(dc.GetSafeHdc(), m_bmDisplay, 0, m_nHeight, bits, m_pBitmapInfo, DIB_RGB_COLORS);
    if (dimmed) delete[] bits;
    if (m_Update.wFlags & UPDATE_COLOURMAP) {
        UpdateColourMap(m_nCurrentMap);
        UpdateColourMap(GetImageMapIndex(L"Korvale"));
    }
    if (m_Update.wFlags & UPDATE_THUMBNAIL) UpdateThumbnail();
    m_bDirty = 0;
}

CBitmap* CImage::GetBitmap() {
    if (m_bDirty) RequestUpdate();
    return &m_bmDisplay;
}

void CImage::GetBitmap(CBitmap* target) {
    if (!target) return;
    if (m_bDirty) RequestUpdate();
    // Replacing the display bitmap by a copy of itself would first delete
    // what is to be copied: it keeps its pixels instead.
    if (target != &m_bmDisplay) {
        CDC source, copy;
        source.CreateCompatibleDC(nullptr);
        copy.CreateCompatibleDC(nullptr);
        target->DeleteObject();
        target->CreateBitmap(m_nWidth, m_nHeight, source.GetDeviceCaps(PLANES), source.GetDeviceCaps(BITSPIXEL),
                             nullptr);
        CBitmap* oldSource = source.SelectObject(&m_bmDisplay);
        CBitmap* oldCopy = copy.SelectObject(target);
        copy.BitBlt(0, 0, m_nWidth, m_nHeight, &source, 0, 0, SRCCOPY);
        copy.SelectObject(oldCopy);
        source.SelectObject(oldSource);
    }
    if (m_Update.wFlags & UPDATE_SHOWCOMPONENTS) ShowPhysicalStructure(target);
    if (m_Update.wFlags & UPDATE_OVERLAY) OverlayComponent(-1, target, 3);
}

// --- Colour maps ---

void CImage::UpdateColourMap(int map) {
    if (map < 0 || map >= m_nMapCount) return;
    Canvas canvas;
    if (!canvas.Open(m_bmDisplay)) {
        TRACE("Invalid CBitmap object in CImage::UpdateColourMap()\n");
        return;
    }
    if (!PaintableDepth(canvas.info, "CImage::UpdateColourMap")) return;
    CImageMap* labels = m_ppMaps[map];
    // The map's answer for each label byte, asked once.
    struct Paint {
        bool visible;
        BYTE blue, green, red;
    } paints[256];
    bool anyVisible = false;
    for (int label = 0; label < 256; ++label) {
        Paint& paint = paints[label];
        paint.visible = labels->GetMapColour(static_cast<BYTE>(label), &paint.red, &paint.green, &paint.blue) != 0;
        anyVisible = anyVisible || paint.visible;
    }
    if (!anyVisible) return;
    const int bytesPerPixel = canvas.PixelBytes();
    const int width = std::min(labels->GetWidth(), static_cast<int>(canvas.info.bmWidth));
    const int height = std::min(labels->GetHeight(), static_cast<int>(canvas.info.bmHeight));
    // Label 0 fills most maps; where it paints nothing, runs of it are
    // passed over eight bytes at a time.
    const bool skipZero = !paints[0].visible;
    for (int y = 0; y < height; ++y) {
        const BYTE* row = MapGetLine(labels, y);
        BYTE* line = canvas.Pixel(0, y);
        for (int x = 0; x < width;) {
            if (skipZero && x + 8 <= width) {
                uint64_t eight;
                std::memcpy(&eight, row + x, 8);
                if (eight == 0) {
                    x += 8;
                    continue;
                }
            }
            const Paint& paint = paints[row[x]];
            if (paint.visible) {
                BYTE* pixel = line + static_cast<ptrdiff_t>(x) * bytesPerPixel;
                pixel[0] = paint.blue;
                pixel[1] = paint.green;
                pixel[2] = paint.red;
            }
            ++x;
        }
    }
}

void CImage::UpdateColourMap(const wchar_t* name) {
    if (name) UpdateColourMap(GetImageMapIndex(name));
}

// --- Thumbnail ---

void CImage::UpdateThumbnail() {
    const bool hasArea = m_nWidth > 0 && m_nHeight > 0;
    // Scaled by the longer side (the width on a tie), in single precision.
    float scale = 0.0f;
    if (hasArea) scale = 100.0f / static_cast<float>(m_nWidth / m_nHeight < 1 ? m_nHeight : m_nWidth);
    CDC display, thumbnail;
    display.CreateCompatibleDC(nullptr);
    thumbnail.CreateCompatibleDC(nullptr);
    const int planes = display.GetDeviceCaps(PLANES);
    const int bitsPerPixel = display.GetDeviceCaps(BITSPIXEL);
    CBitmap* oldDisplay = display.SelectObject(&m_bmDisplay);
    m_bmThumbnail.DeleteObject();
    m_bmThumbnail.CreateBitmap(kThumbnailSize, kThumbnailSize, planes, bitsPerPixel, nullptr);
    CBitmap* oldThumbnail = thumbnail.SelectObject(&m_bmThumbnail);
    // The products are kept wider than single precision: a 3 x 3 or 7 x 3
    // image fills 99 pixels, not 100.
    const int tw = static_cast<int>(m_nWidth * static_cast<double>(scale));
    const int th = static_cast<int>(m_nHeight * static_cast<double>(scale));
    CBrush blue;
    blue.CreateSolidBrush(0xFF0000);
    CBrush* oldBrush = thumbnail.SelectObject(&blue);
    thumbnail.Rectangle(0, 0, kThumbnailSize, kThumbnailSize);
    thumbnail.SetStretchBltMode(COLORONCOLOR);
    if (hasArea)
        thumbnail.StretchBlt((kThumbnailSize - tw) / 2, (kThumbnailSize - th) / 2, tw, th, &display, 0, 0, m_nWidth,
                             m_nHeight, SRCCOPY);
    thumbnail.SelectObject(oldBrush);
    thumbnail.SelectObject(oldThumbnail);
    display.SelectObject(oldDisplay);
}

// --- Components ---

void CImage::ShowPhysicalStructure(CBitmap* bitmap) {
    CBitmap* target = bitmap ? bitmap : &m_bmDisplay;
    BITMAP description;
    if (!target->GetBitmap(&description)) return;
    if (description.bmBitsPixel == 1) {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap* old = dc.SelectObject(target);
        dc.SelectStockObject(BLACK_PEN);
        dc.SelectStockObject(HOLLOW_BRUSH);
        for (int i = 0; i < m_nComponentCount; ++i) {
            if (m_ppComponents[i]->GetType() & COMP_NOT_SHOWN) continue;
            const CRect rc = m_ppComponents[i]->GetBoundingRect();
            dc.Rectangle(rc.left, rc.top, rc.right, rc.bottom);
        }
        dc.SelectObject(old);
        return;
    }
    if (description.bmBitsPixel != 24 && description.bmBitsPixel != 32) return;
    Canvas canvas;
    if (!canvas.Open(*target)) return;
    const int bytesPerPixel = canvas.PixelBytes();
    const bool blackAndWhite = (m_Update.wFlags & UPDATE_SHOWBW) != 0;
    ColourSequence sequence;
    for (int i = 0; i < m_nComponentCount; ++i) {
        CComp& comp = *m_ppComponents[i];
        const WORD type = comp.GetType();
        if (type & COMP_NOT_SHOWN) continue;
        int red = sequence.red, green = sequence.green, blue = sequence.blue;
        if (blackAndWhite) {
            if (type & COMP_SHOWN_BLACK)
                red = green = blue = 0;
            else if (type & COMP_SHOWN_WHITE)
                red = green = blue = 255;
            else
                red = 0, green = 255, blue = 0;
        }
        const BYTE b = static_cast<BYTE>(blue), g = static_cast<BYTE>(green), r = static_cast<BYTE>(red);
        ForEachRun(comp, canvas, [&](BYTE* pixel, int count) {
            for (int k = 0; k < count; ++k, pixel += bytesPerPixel) {
                pixel[0] = b;
                pixel[1] = g;
                pixel[2] = r;
            }
        });
        sequence.Advance();
    }
}

void CImage::OverlayComponent(int* indices, int n, CBitmap* bitmap, BYTE mode) {
    CBitmap* target = bitmap ? bitmap : &m_bmDisplay;
    BITMAP description;
    if (!target->GetBitmap(&description)) return;
    const int componentRed = (mode & 0x04) ? 0xFF : 0xC0;
    const int vexedGreen = (mode & 0x08) ? 0xFF : 0xC0;
    if (!PaintableDepth(description, "CImage::OverlayComponent")) return;
    Canvas canvas;
    if (!canvas.Open(*target)) return;
    const int bytesPerPixel = canvas.PixelBytes();
    const auto blend = [&](CComp& comp, int red, int green, int blue) {
        ForEachRun(comp, canvas, [&](BYTE* pixel, int count) {
            for (int k = 0; k < count; ++k, pixel += bytesPerPixel) {
                pixel[2] = static_cast<BYTE>((pixel[2] + red) / 2);
                pixel[1] = static_cast<BYTE>((pixel[1] + green) / 2);
                pixel[0] = static_cast<BYTE>((pixel[0] + blue) / 2);
            }
        });
    };
    const auto listed = [&](int k) -> CComp* {
        const int index = indices[k];
        return index >= 0 && index < m_nComponentCount ? m_ppComponents[index] : nullptr;
    };
    const int count = indices ? n : 0;
    if (mode & 0x01)
        for (int k = 0; k < count; ++k)
            if (CComp* comp = listed(k)) blend(*comp, componentRed, 0, 0);
    if (mode & 0x02)
        for (int k = 0; k < count; ++k)
            if (CComp* comp = listed(k)) blend(*comp->GetVexed(), 0, vexedGreen, 0);
}

void CImage::OverlayComponent(int index, CBitmap* bitmap, BYTE mode) {
    if (index >= 0 && index < m_nComponentCount) OverlayComponent(&index, 1, bitmap, mode);
}
