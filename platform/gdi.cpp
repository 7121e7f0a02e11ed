#include "gdi.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "exceptions.h"

namespace {
// A bitmap's bytes, zero when made. They come from calloc: a large block is
// fresh pages from the system, which read as zero without a pass that
// clears them, and are given memory where the bitmap is written.
class BitmapBytes {
public:
    explicit BitmapBytes(size_t size = 0) : m_size(size), m_data(size ? static_cast<BYTE*>(std::calloc(size, 1)) : nullptr) {
        if (size && !m_data) AfxThrowMemoryException();
    }
    BitmapBytes(const BitmapBytes& other) : BitmapBytes(0) { *this = other; }
    BitmapBytes& operator=(const BitmapBytes& other) {
        if (this == &other) return *this;
        BYTE* data = other.m_size ? static_cast<BYTE*>(std::malloc(other.m_size)) : nullptr;
        if (other.m_size && !data) AfxThrowMemoryException();
        if (data) std::memcpy(data, other.m_data, other.m_size);
        std::free(m_data);
        m_data = data;
        m_size = other.m_size;
        return *this;
    }
    ~BitmapBytes() { std::free(m_data); }
    BYTE* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    BYTE* m_data;
};
}  // namespace

// The system objects behind the handles.
struct HBITMAP__ {
    int width;
    int height;
    int bitsPerPixel;
    int widthBytes;
    BitmapBytes bits;  // top-down rows of widthBytes
    BYTE* row(int y) { return bits.data() + static_cast<ptrdiff_t>(y) * widthBytes; }
};

struct HBRUSH__ {
    COLORREF colour;
    bool hollow;
    bool stock;
};

struct HPEN__ {
    COLORREF colour;
    bool stock;
};

struct HDC__ {
    CBitmap* bitmap;
    CBrush* brush;
    CPen* pen;
    int stretchMode;
};

CGdiObject::~CGdiObject() = default;

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    m_hObject = nullptr;
    return TRUE;
}

// --- Pixel formats ---

namespace {
struct Rgb {
    BYTE r, g, b;
};

// Channel quantisation of the 8- and 16-bit formats: the nearest of the
// levels 0 .. top, and back to the nearest of 0 .. 255.
DWORD quantise(BYTE value, DWORD top) { return (value * top + 127) / 255; }
BYTE expand(DWORD level, DWORD top) { return static_cast<BYTE>((level * 255 + top / 2) / top); }

DWORD encode1(Rgb c) { return c.r + c.g + c.b >= 384 ? 1 : 0; }
Rgb decode1(DWORD v) { return v ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }
DWORD encode8(Rgb c) { return quantise(c.r, 7) << 5 | quantise(c.g, 7) << 2 | quantise(c.b, 3); }
Rgb decode8(DWORD v) { return {expand(v >> 5 & 7, 7), expand(v >> 2 & 7, 7), expand(v & 3, 3)}; }
DWORD encode16(Rgb c) { return quantise(c.r, 31) << 11 | quantise(c.g, 63) << 5 | quantise(c.b, 31); }
Rgb decode16(DWORD v) { return {expand(v >> 11 & 31, 31), expand(v >> 5 & 63, 63), expand(v & 31, 31)}; }
DWORD encodeBgr(Rgb c) { return DWORD(c.b) | DWORD(c.g) << 8 | DWORD(c.r) << 16; }
Rgb decodeBgr(DWORD v) { return {BYTE(v >> 16), BYTE(v >> 8), BYTE(v)}; }

struct PixelFormat {
    int bits;
    DWORD (*encode)(Rgb);
    Rgb (*decode)(DWORD);
};

// The formats of bitmaps; the 24- and 32-bit entries also read DIB pixels.
constexpr PixelFormat kFormats[] = {
    {1, encode1, decode1},      {8, encode8, decode8},      {16, encode16, decode16},
    {24, encodeBgr, decodeBgr}, {32, encodeBgr, decodeBgr},
};

const PixelFormat* formatOf(int bits) {
    for (const PixelFormat& f : kFormats)
        if (f.bits == bits) return &f;
    return nullptr;
}

// Pixel x of a row, little-endian; 1-bit pixels from the high bit down.
DWORD readPixel(const BYTE* row, int x, int bits) {
    switch (bits) {
        case 1:
            return row[x >> 3] >> (7 - (x & 7)) & 1;
        case 8:
            return row[x];
        case 16:
            return row[2 * x] | DWORD(row[2 * x + 1]) << 8;
        case 24:
            row += 3 * static_cast<ptrdiff_t>(x);
            return row[0] | DWORD(row[1]) << 8 | DWORD(row[2]) << 16;
        default:
            row += 4 * static_cast<ptrdiff_t>(x);
            return row[0] | DWORD(row[1]) << 8 | DWORD(row[2]) << 16 | DWORD(row[3]) << 24;
    }
}

void writePixel(BYTE* row, int x, int bits, DWORD value) {
    if (bits == 1) {
        const BYTE bit = BYTE(0x80 >> (x & 7));
        row[x >> 3] = value ? BYTE(row[x >> 3] | bit) : BYTE(row[x >> 3] & ~bit);
        return;
    }
    BYTE* p = row + static_cast<ptrdiff_t>(x) * (bits / 8);
    for (int k = 0; k < bits / 8; ++k) p[k] = BYTE(value >> (8 * k));
}

// Pixels to read: a bitmap, or the rows of a DIB that a call hands over.
// Rows are numbered top-down; top .. bottom - 1 are present.
struct PixelView {
    const BYTE* first;  // the row stored first in memory
    ptrdiff_t stride;
    bool dib;  // stored bottom row first, read through the formats
    int width;
    int top;
    int bottom;
    int bits;
    const RGBQUAD* palette;  // DIBs of 1 or 8 bits
    int colours;
    const BYTE* row(long long y) const { return first + (dib ? bottom - 1 - y : y - top) * stride; }
};

PixelView viewOf(const HBITMAP__& bitmap) {
    return {bitmap.bits.data(),  bitmap.widthBytes, false, bitmap.width, 0, bitmap.height,
            bitmap.bitsPerPixel, nullptr,           0};
}

// The DIB's header as a view with all its rows present; false for a DIB
// this layer does not read.
bool dibView(const BITMAPINFO* info, const void* bits, UINT usage, PixelView& view) {
    if (!info || !bits || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biPlanes != 1 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0) return false;
    const int b = h.biBitCount;
    if (b != 1 && b != 8 && b != 24 && b != 32) return false;
    const long long stride = ((static_cast<long long>(h.biWidth) * b + 31) & ~31LL) / 8;
    view = {
        static_cast<const BYTE*>(bits), static_cast<ptrdiff_t>(stride), true, h.biWidth, 0, h.biHeight, b, nullptr, 0};
    if (b <= 8) {
        const DWORD entries = 1u << b;
        view.palette = info->bmiColors;
        view.colours = static_cast<int>(h.biClrUsed == 0 ? entries : std::min(h.biClrUsed, entries));
    }
    return true;
}

// Leaves only the DIB rows first .. first + count - 1, counted from the
// bottom, present, the bits pointing at row first.
void presentDibRows(PixelView& view, int first, int count) {
    view.bottom = view.bottom - first;
    view.top = view.bottom - count;
}

// Rgb of a source value.
Rgb decodeValue(const PixelView& source, DWORD v) {
    if (!source.palette) return formatOf(source.bits)->decode(v);
    if (static_cast<int>(v) >= source.colours) return {0, 0, 0};
    const RGBQUAD& q = source.palette[v];
    return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

// The source offset under the centre of destination offset i; (2i + 1) is
// below 2^32 and the size below 2^31, so the product fits.
long long sourceOffset(long long i, int sourceSize, int targetSize) {
    return (2 * i + 1) * sourceSize / (2LL * targetSize);
}

// One row of an unscaled transfer: count source pixels from column from
// into the target row from pixel at, each converted by value (raw values,
// a look-up of sources of at most 8 bits, or the formats).
using RowCopy = void (*)(const BYTE* in, long long from, BYTE* out, long long at, long long count,
                         const PixelView& source, int targetBits, const DWORD* table);

void copyRowRaw(const BYTE* in, long long from, BYTE* out, long long at, long long count, const PixelView& source,
                int, const DWORD*) {
    const size_t bytes = static_cast<size_t>(source.bits / 8);
    std::memcpy(out + at * bytes, in + from * bytes, static_cast<size_t>(count) * bytes);
}

// 8-bit sources through the look-up into targets of bytes bytes a pixel.
// Values are stored four bytes at a time, little-endian; at three bytes a
// pixel the fourth lands on the next pixel, which is written after it, so
// only the last pixel is stored byte by byte.
template <int bytes>
void copyRowLookedUp(const BYTE* in, long long from, BYTE* out, long long at, long long count, const PixelView&, int,
                     const DWORD* table) {
    in += from;
    out += at * bytes;
    long long k = 0;
    if constexpr (bytes >= 3) {
        for (; k + 1 < count; ++k, out += bytes) {
            const DWORD value = table[in[k]];
            const BYTE word[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
            std::memcpy(out, word, 4);
        }
    }
    for (; k < count; ++k, out += bytes) {
        const DWORD value = table[in[k]];
        for (int b = 0; b < bytes; ++b) out[b] = BYTE(value >> (8 * b));
    }
}

// Blue, green and red of 24- or 32-bit sources into 24- or 32-bit targets;
// a 32-bit target's fourth byte is 0, as its format encodes it.
template <int inBytes, int outBytes>
void copyRowBgr(const BYTE* in, long long from, BYTE* out, long long at, long long count, const PixelView&, int,
                const DWORD*) {
    in += from * inBytes;
    out += at * outBytes;
    for (long long k = 0; k < count; ++k, in += inBytes, out += outBytes) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        if constexpr (outBytes == 4) out[3] = 0;
    }
}

void copyRowByPixel(const BYTE* in, long long from, BYTE* out, long long at, long long count, const PixelView& source,
                    int targetBits, const DWORD* table) {
    const bool raw = !source.dib && source.bits == targetBits;
    const PixelFormat& format = *formatOf(targetBits);
    for (long long k = 0; k < count; ++k) {
        const DWORD v = readPixel(in, static_cast<int>(from + k), source.bits);
        const DWORD value = raw ? v : table ? table[v] : format.encode(decodeValue(source, v));
        writePixel(out, static_cast<int>(at + k), targetBits, value);
    }
}

RowCopy rowCopyFor(const PixelView& source, int targetBits, bool lookedUp) {
    const bool raw = !source.dib && source.bits == targetBits;
    if (raw) return source.bits >= 8 ? copyRowRaw : copyRowByPixel;
    if (lookedUp && source.bits == 8) {
        switch (targetBits) {
            case 8:
                return copyRowLookedUp<1>;
            case 16:
                return copyRowLookedUp<2>;
            case 24:
                return copyRowLookedUp<3>;
            case 32:
                return copyRowLookedUp<4>;
            default:
                break;
        }
    }
    if (source.bits == 24 && targetBits == 24) return copyRowBgr<3, 3>;
    if (source.bits == 24 && targetBits == 32) return copyRowBgr<3, 4>;
    if (source.bits == 32 && targetBits == 24) return copyRowBgr<4, 3>;
    if (source.bits == 32 && targetBits == 32) return copyRowBgr<4, 4>;
    return copyRowByPixel;
}

// The transfer that every blit and DIB conversion comes down to: the target
// rectangle (x, y, width, height) takes the source rectangle (sx, sy,
// sourceWidth, sourceHeight), scaled, converted and clipped to both.
void transfer(const PixelView& source, long long sx, long long sy, int sourceWidth, int sourceHeight, HBITMAP__& target,
              int x, int y, int width, int height) {
    const PixelFormat& format = *formatOf(target.bitsPerPixel);
    const bool raw = !source.dib && source.bits == target.bitsPerPixel;
    // Sources of at most 8 bits convert by one look-up per pixel.
    std::vector<DWORD> table;
    if (!raw && source.bits <= 8)
        for (DWORD v = 0; v < (1u << source.bits); ++v) table.push_back(format.encode(decodeValue(source, v)));
    const DWORD* lookUp = table.empty() ? nullptr : table.data();
    const long long i0 = std::max(0LL, -static_cast<long long>(x));
    const long long i1 = std::min<long long>(width, static_cast<long long>(target.width) - x);
    const long long j0 = std::max(0LL, -static_cast<long long>(y));
    const long long j1 = std::min<long long>(height, static_cast<long long>(target.height) - y);
    if (i0 >= i1 || j0 >= j1) return;
    if (sourceWidth == width && sourceHeight == height) {
        // Unscaled: source column sx + i, row sy + j; whole row pieces at once.
        const long long first = std::max(i0, -sx);
        const long long last = std::min<long long>(i1, source.width - sx);
        if (first >= last) return;
        const RowCopy copy = rowCopyFor(source, target.bitsPerPixel, lookUp != nullptr);
        for (long long j = j0; j < j1; ++j) {
            const long long row = sy + j;
            if (row < source.top || row >= source.bottom) continue;
            copy(source.row(row), sx + first, target.row(static_cast<int>(y + j)), x + first, last - first, source,
                 target.bitsPerPixel, lookUp);
        }
        return;
    }
    std::vector<long long> columns;
    for (long long i = i0; i < i1; ++i) columns.push_back(sx + sourceOffset(i, sourceWidth, width));
    for (long long j = j0; j < j1; ++j) {
        const long long row = sy + sourceOffset(j, sourceHeight, height);
        if (row < source.top || row >= source.bottom) continue;
        const BYTE* in = source.row(row);
        BYTE* out = target.row(static_cast<int>(y + j));
        for (long long i = i0; i < i1; ++i) {
            const long long column = columns[static_cast<size_t>(i - i0)];
            if (column < 0 || column >= source.width) continue;
            const DWORD v = readPixel(in, static_cast<int>(column), source.bits);
            const DWORD value = raw ? v : lookUp ? lookUp[v] : format.encode(decodeValue(source, v));
            writePixel(out, static_cast<int>(x + i), target.bitsPerPixel, value);
        }
    }
}

HBITMAP__* bitmapOf(const CBitmap* bitmap) {
    return bitmap ? static_cast<HBITMAP__*>(static_cast<HBITMAP>(*bitmap)) : nullptr;
}

HBITMAP__* selectedBitmap(HDC dc) { return dc ? bitmapOf(dc->bitmap) : nullptr; }

std::atomic<int> screenBitsPerPixel{32};

// The stock objects, made on first use and never deleted.
struct StockBrush {
    HBRUSH__ data;
    CBrush brush;
    StockBrush(COLORREF colour, bool hollow) : data{colour, hollow, true} { brush.m_hObject = &data; }
};

CBrush& stockBrush(bool hollow) {
    static StockBrush white(0xFFFFFF, false), none(0, true);
    return hollow ? none.brush : white.brush;
}

CPen& stockBlackPen() {
    static struct StockPen {
        HPEN__ data{0, true};
        CPen pen;
        StockPen() { pen.m_hObject = &data; }
    } black;
    return black.pen;
}

Rgb rgbOf(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }
}  // namespace

int SetScreenBitsPerPixel(int bitsPerPixel) {
    if (!formatOf(bitsPerPixel)) return 0;
    return screenBitsPerPixel.exchange(bitsPerPixel);
}

int GetScreenBitsPerPixel() { return screenBitsPerPixel.load(); }

// --- Bitmaps ---

CBitmap::~CBitmap() { DeleteObject(); }

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (m_hObject || planes != 1 || !formatOf(static_cast<int>(bitsPerPixel)) || width <= 0 || height <= 0)
        return FALSE;
    // Rows of whole 16-bit words, as device bitmaps have them.
    const long long widthBytes = (static_cast<long long>(width) * bitsPerPixel + 15) / 16 * 2;
    if (widthBytes > 0x7FFFFFFF / height) return FALSE;  // the bits would not fit a LONG
    auto* bitmap = new HBITMAP__{width, height, static_cast<int>(bitsPerPixel), static_cast<int>(widthBytes),
                                 BitmapBytes(static_cast<size_t>(widthBytes * height))};
    if (bits) std::memcpy(bitmap->bits.data(), bits, bitmap->bits.size());
    m_hObject = bitmap;
    return TRUE;
}

BOOL CBitmap::DeleteObject() {
    delete bitmapOf(this);
    return CGdiObject::DeleteObject();
}

int CBitmap::GetBitmap(BITMAP* bitmap) const {
    const HBITMAP__* b = bitmapOf(this);
    if (!b || !bitmap) return 0;
    *bitmap = {0, b->width, b->height, b->widthBytes, 1, static_cast<WORD>(b->bitsPerPixel), b->bits.data()};
    return sizeof(BITMAP);
}

DWORD CBitmap::GetBitmapBits(DWORD count, LPVOID bits) const {
    const HBITMAP__* b = bitmapOf(this);
    if (!b || !bits) return 0;
    const size_t n = std::min<size_t>(count, b->bits.size());
    std::memcpy(bits, b->bits.data(), n);
    return static_cast<DWORD>(n);
}

DWORD CBitmap::SetBitmapBits(DWORD count, const void* bits) {
    HBITMAP__* b = bitmapOf(this);
    if (!b || !bits) return 0;
    const size_t n = std::min<size_t>(count, b->bits.size());
    std::memcpy(b->bits.data(), bits, n);
    return static_cast<DWORD>(n);
}

// --- Brushes and pens ---

CBrush::~CBrush() { DeleteObject(); }

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    if (m_hObject) return FALSE;
    m_hObject = new HBRUSH__{colour, false, false};
    return TRUE;
}

namespace {
// Stock objects are never deleted.
template <class Data>
BOOL DeleteUnlessStock(CGdiObject& object) {
    auto* data = static_cast<Data*>(object.m_hObject);
    if (data && data->stock) return FALSE;
    delete data;
    return object.CGdiObject::DeleteObject();
}
}  // namespace

BOOL CBrush::DeleteObject() { return DeleteUnlessStock<HBRUSH__>(*this); }

CPen::~CPen() { DeleteObject(); }

BOOL CPen::DeleteObject() { return DeleteUnlessStock<HPEN__>(*this); }

// --- Device contexts ---

CDC::~CDC() { DeleteDC(); }

BOOL CDC::CreateCompatibleDC(CDC*) {
    if (m_hDC) return FALSE;
    m_hDC = new HDC__{nullptr, &stockBrush(false), &stockBlackPen(), BLACKONWHITE};
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    delete m_hDC;
    m_hDC = nullptr;
    return TRUE;
}

int CDC::GetDeviceCaps(int index) const {
    if (!m_hDC) return 0;
    if (index == BITSPIXEL) return GetScreenBitsPerPixel();
    if (index == PLANES) return 1;
    return 0;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    if (!m_hDC) return nullptr;
    return std::exchange(m_hDC->bitmap, bitmap);
}

CBrush* CDC::SelectObject(CBrush* brush) {
    if (!m_hDC || !brush) return nullptr;
    return std::exchange(m_hDC->brush, brush);
}

CPen* CDC::SelectObject(CPen* pen) {
    if (!m_hDC || !pen) return nullptr;
    return std::exchange(m_hDC->pen, pen);
}

CGdiObject* CDC::SelectStockObject(int index) {
    if (index == WHITE_BRUSH || index == HOLLOW_BRUSH) return SelectObject(&stockBrush(index == HOLLOW_BRUSH));
    if (index == BLACK_PEN) return SelectObject(&stockBlackPen());
    return nullptr;
}

int CDC::SetStretchBltMode(int mode) {
    if (!m_hDC || mode < BLACKONWHITE || mode > 4) return 0;
    return std::exchange(m_hDC->stretchMode, mode);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, DWORD rop) {
    return StretchBlt(x, y, width, height, source, xSource, ySource, width, height, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, int sourceWidth,
                     int sourceHeight, DWORD rop) {
    HBITMAP__* target = selectedBitmap(m_hDC);
    HBITMAP__* from = source ? selectedBitmap(source->m_hDC) : nullptr;
    if (!target || !from || rop != SRCCOPY || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return FALSE;
    // A bitmap copied onto itself is read from a snapshot, so overlapping
    // rectangles come out as if copied at once.
    HBITMAP__ snapshot;
    if (from == target) {
        snapshot = *from;
        from = &snapshot;
    }
    transfer(viewOf(*from), xSource, ySource, sourceWidth, sourceHeight, *target, x, y, width, height);
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
    HBITMAP__* target = selectedBitmap(m_hDC);
    if (!target) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left == right || top == bottom) return TRUE;
    const PixelFormat& format = *formatOf(target->bitsPerPixel);
    const auto* pen = static_cast<const HPEN__*>(m_hDC->pen->m_hObject);
    const auto* brush = static_cast<const HBRUSH__*>(m_hDC->brush->m_hObject);
    const DWORD penValue = format.encode(rgbOf(pen ? pen->colour : 0));
    const DWORD brushValue = brush ? format.encode(rgbOf(brush->colour)) : 0;
    const bool fill = brush && !brush->hollow;
    for (int y = std::max(top, 0); y < std::min(bottom, target->height); ++y) {
        BYTE* row = target->row(y);
        const bool edgeRow = y == top || y == bottom - 1;
        for (int x = std::max(left, 0); x < std::min(right, target->width); ++x) {
            if (edgeRow || x == left || x == right - 1)
                writePixel(row, x, target->bitsPerPixel, penValue);
            else if (fill)
                writePixel(row, x, target->bitsPerPixel, brushValue);
        }
    }
    return TRUE;
}

BOOL CDC::Rectangle(LPCRECT rect) { return rect ? Rectangle(rect->left, rect->top, rect->right, rect->bottom) : FALSE; }

// --- Device-independent bitmaps ---

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    PixelView view;
    if (!bitmap || !dibView(info, bits, usage, view)) return 0;
    const int height = view.bottom;
    if (start >= static_cast<UINT>(height) || lines == 0) return 0;
    const int count = static_cast<int>(std::min<UINT>(lines, height - start));
    presentDibRows(view, static_cast<int>(start), count);
    transfer(view, 0, 0, view.width, height, *bitmap, 0, 0, view.width, height);
    return count;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int xSource, int ySource, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    HBITMAP__* target = selectedBitmap(dc);
    PixelView view;
    if (!target || !dibView(info, bits, usage, view) || rop != SRCCOPY || width <= 0 || height <= 0 ||
        sourceWidth <= 0 || sourceHeight <= 0)
        return 0;
    const long long top = static_cast<long long>(view.bottom) - ySource - sourceHeight;
    transfer(view, xSource, top, sourceWidth, sourceHeight, *target, x, y, width, height);
    return sourceHeight;
}

// --- Regions ---

namespace {
// The edges of a region's polygons that are not horizontal (horizontal edges
// never cross the centre line of a pixel row). The region's handle points to
// one of these.
struct RegionEdges {
    struct Edge {
        double x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
};

const RegionEdges* edgesOf(HGDIOBJ handle) { return static_cast<const RegionEdges*>(handle); }

// The pixel spans [first, last] of row y, left to right, found where the
// winding number of the centre line y + 0.5 is nonzero. The winding number at
// x counts the edges crossing the line right of x (a crossing exactly at x
// does not count), each +1 when it runs downwards and -1 when upwards.
std::vector<std::pair<long long, long long>> rowSpans(const RegionEdges& region, long long y) {
    const double py = static_cast<double>(y) + 0.5;
    std::vector<std::pair<double, int>> crossings;
    for (const RegionEdges::Edge& e : region.edges) {
        if (py < std::min(e.y0, e.y1) || py >= std::max(e.y0, e.y1)) continue;
        const double x = e.x0 + (py - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        crossings.emplace_back(x, e.y1 > e.y0 ? 1 : -1);
    }
    std::sort(crossings.begin(), crossings.end());
    std::vector<std::pair<long long, long long>> spans;
    int winding = 0;
    for (const auto& c : crossings) winding += c.second;
    for (size_t k = 0; k + 1 < crossings.size(); ++k) {
        winding -= crossings[k].second;
        if (winding == 0) continue;
        // Pixels whose centre lies in [crossing k, crossing k + 1).
        const long long first = static_cast<long long>(std::ceil(crossings[k].first - 0.5));
        const long long last = static_cast<long long>(std::ceil(crossings[k + 1].first - 0.5)) - 1;
        if (first > last) continue;
        if (!spans.empty() && spans.back().second + 1 >= first)
            spans.back().second = std::max(spans.back().second, last);
        else
            spans.emplace_back(first, last);
    }
    return spans;
}
}  // namespace

CRgn::~CRgn() { DeleteObject(); }

BOOL CRgn::CreatePolyPolygonRgn(const POINT* points, const int* polyCounts, int count, int polyFillMode) {
    if (m_hObject || polyFillMode != WINDING || !points || !polyCounts || count < 1) return FALSE;
    for (int i = 0; i < count; ++i) {
        if (polyCounts[i] < 0) return FALSE;
    }
    auto* region = new RegionEdges;
    for (int i = 0; i < count; ++i) {
        const int n = polyCounts[i];
        for (int k = 0; k < n; ++k) {
            const POINT& a = points[k];
            const POINT& b = points[(k + 1) % n];
            if (a.y != b.y) region->edges.push_back({double(a.x), double(a.y), double(b.x), double(b.y)});
        }
        points += n;
    }
    m_hObject = region;
    return TRUE;
}

BOOL CRgn::DeleteObject() {
    delete edgesOf(m_hObject);
    return CGdiObject::DeleteObject();
}

BOOL CRgn::PtInRegion(int x, int y) const {
    if (!m_hObject) return FALSE;
    for (const auto& span : rowSpans(*edgesOf(m_hObject), y)) {
        if (span.first <= x && x <= span.second) return TRUE;
    }
    return FALSE;
}

BOOL CRgn::PtInRegion(POINT point) const { return PtInRegion(point.x, point.y); }

int CRgn::GetRgnBox(LPRECT rect) const {
    if (!m_hObject) return RGN_ERROR;
    const RegionEdges& region = *edgesOf(m_hObject);
    RECT box{0, 0, 0, 0};
    long long pixels = 0;
    if (!region.edges.empty()) {
        double top = region.edges[0].y0;
        double bottom = top;
        for (const RegionEdges::Edge& e : region.edges) {
            top = std::min({top, e.y0, e.y1});
            bottom = std::max({bottom, e.y0, e.y1});
        }
        for (long long y = static_cast<long long>(top); y < static_cast<long long>(bottom); ++y) {
            for (const auto& span : rowSpans(region, y)) {
                if (pixels == 0) box = RECT{LONG(span.first), LONG(y), LONG(span.first), LONG(y)};
                box.left = std::min(box.left, LONG(span.first));
                box.right = std::max(box.right, LONG(span.second + 1));
                box.top = std::min(box.top, LONG(y));
                box.bottom = std::max(box.bottom, LONG(y + 1));
                pixels += span.second - span.first + 1;
            }
        }
    }
    if (rect) *rect = box;
    if (pixels == 0) return NULLREGION;
    const long long area =
        (static_cast<long long>(box.right) - box.left) * (static_cast<long long>(box.bottom) - box.top);
    return pixels == area ? SIMPLEREGION : COMPLEXREGION;
}
