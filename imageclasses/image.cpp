// CImage: life cycle, name and type, row layout and addressing, backups,
// keep-alive, and the base versions of the pixel operations.
#include "image.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <optional>
#include <string>

#include "comp.h"
#include "imagemap.h"
#include "internal/image_limits.h"

// Keeps an image's size, name, colour maps and display bitmaps, and gives default behaviour to the
// operations that pixel classes override. Create, CreateDuplicate and CreateFromImage set the
// geometry first and then fill the map list, whose maps this object owns and FreeMaps deletes. Row
// lengths come from the width and m_nBitsPerPixel, so the bit depth must be set before any of them
// runs. The array helpers work on whatever buffer and row length the caller passes and check no
// bounds. The stubs at the end do nothing or return 0 or null.
IMPLEMENT_SERIAL(CImage, CObject, VERSIONABLE_SCHEMA | 1)

CImage::CImage()
    : m_bArraysByReference(0),
      m_nBitsPerPixel(0),
      m_nBytesPerLine(0),
      m_anResolution{0, 0, 0},
      m_wReserved(0),
      m_pszName(nullptr),
      m_bHasBackup(0),
      m_nWidth(0),
      m_nHeight(0),
      m_nNumberOfPixels(0),
      m_dwType(IMAGE_TYPE_BASE),
      m_bDirty(0),
      m_Update{0x45, 0, 1.0f, 0xFFFFFF},
      m_pBitmapInfo(nullptr),
      m_nMapCount(0),
      m_nCurrentMap(-1),
      m_ppMaps(nullptr),
      m_crFore(0),
      m_crBack(0xFFFFFF),
      m_rcLimits(0, 0, 0, 0),
      m_ppComponents(nullptr),
      m_nComponentCount(0),
      m_bAbort(0) {}

// By the time this runs the derived parts are gone, so a pixel class must release its own arrays
// in its own destructor. The two bitmaps are deleted here because FreeMem leaves them alone.
CImage::~CImage() {
    CImage::FreeMem();
    m_bmThumbnail.DeleteObject();
    m_bmDisplay.DeleteObject();
}

// --- Life cycle ---

int CImage::Create(int width, int height, DWORD, const wchar_t* name) {
    // Tested before anything is freed, so a refused size leaves the existing image as it was.
    if (!GeometryFits(width, height)) return 0;
    // The pixel classes empty themselves first; a plain or palette image in
    // use still holds its maps, components and arrays, and may be given its
    // own name.
    const std::optional<std::wstring> kept = name ? std::optional<std::wstring>(name) : std::nullopt;
    FreeMem();
    name = kept ? kept->c_str() : nullptr;
    m_nWidth = width;
    m_nHeight = height;
    m_nNumberOfPixels = static_cast<long>(width) * height;
    SetDPI(1, 1, 1);
    m_wReserved = 0;
    m_nBytesPerLine = GetBytesPerLine(width);
    m_bHasBackup = 0;
    SetName(name);
    FillBitmapInfo();
    m_ppMaps = new CImageMap*[1];
    m_ppMaps[0] = new CImageMap;
    m_ppMaps[0]->Create(this, PREDEFINED_STANDARD);
    // Raised only once the map exists, so FreeMaps does not read an unset entry if an allocation
    // above throws.
    m_nMapCount = 1;
    m_nCurrentMap = 0;
    SetDirty();
    return 1;
}

// The part that CreateDuplicate and CreateFromImage share: geometry, name and
// a duplicate of each of the source's maps.
void CImage::CopyCommonPart(CImage* source) {
    m_nWidth = source->m_nWidth;
    m_nHeight = source->m_nHeight;
    m_nNumberOfPixels = static_cast<long>(m_nWidth) * m_nHeight;
    SetDPI(1, 1, 1);
    m_wReserved = 0;
    // Uses this image's own bit depth: CreateDuplicate has already copied the source's, while
    // CreateFromImage keeps the one this image had.
    m_nBytesPerLine = GetBytesPerLine(m_nWidth);
    m_bHasBackup = 0;
    SetName(source->m_pszName);
    // The pixel classes free themselves first; a plain image in use still
    // holds its maps.
    FreeMaps();
    DuplicateMapsOf(source);
    SetDirty();
}

// A duplicate of each of source's maps, owned by this image, with source's
// current map index. This image holds no map list when it is called.
void CImage::DuplicateMapsOf(CImage* source) {
    // A source without maps gives a null list, the same empty state that FreeMaps leaves.
    m_ppMaps = source->m_nMapCount > 0 ? new CImageMap*[static_cast<size_t>(source->m_nMapCount)] : nullptr;
    for (int i = 0; i < source->m_nMapCount; ++i) {
        m_ppMaps[i] = new CImageMap;
        m_ppMaps[i]->CreateDuplicate(source->m_ppMaps[i], this);
    }
    m_nMapCount = source->m_nMapCount;
    m_nCurrentMap = source->m_nCurrentMap;
}

// The base copies no pixels; byReference is only recorded here.
int CImage::CreateDuplicate(CImage* source, int byReference) {
    if (!source) return 0;
    // Without this exit CopyCommonPart would free the maps and then duplicate from the list it had
    // just emptied.
    if (source == this) return 1;
    m_nBitsPerPixel = source->m_nBitsPerPixel;
    m_bArraysByReference = byReference;
    CopyCommonPart(source);
    return 1;
}

// Unlike CreateDuplicate, this leaves m_nBitsPerPixel alone, so an image of one depth can take its
// geometry and maps from an image of another.
int CImage::CreateFromImage(CImage* source, BYTE) {
    if (!source) return 0;
    if (source == this) return 1;
    m_bArraysByReference = 0;
    CopyCommonPart(source);
    return 1;
}

// Harmless on an empty list: the loop does not run and deleting null does nothing. An index of -1
// means that there is no current map.
void CImage::FreeMaps() {
    for (int i = 0; i < m_nMapCount; ++i) delete m_ppMaps[i];
    delete[] m_ppMaps;
    m_ppMaps = nullptr;
    m_nMapCount = 0;
    m_nCurrentMap = -1;
}

// Each pointer is set to null after its delete, so a second call, such as the destructor's after
// Create's, frees nothing twice. Width, height and bit depth are not reset here.
void CImage::FreeMem() {
    if (m_ppComponents) FreeComponents();
    delete[] m_pszName;
    m_pszName = nullptr;
    if (m_ppMaps) FreeMaps();
    delete m_pBitmapInfo;
    m_pBitmapInfo = nullptr;
    SetDirty();
}

// Lighter than FreeMem: the name and one map survive. With three maps and current index 2, maps 0
// and 1 are deleted, map 2 moves to slot 0 and the index becomes 0.
void CImage::FreeMemory() {
    m_bmDisplay.DeleteObject();
    if (m_ppMaps) {
        // A current index that names no map keeps map 0.
        const int keep = (m_nCurrentMap >= 0 && m_nCurrentMap < m_nMapCount) ? m_nCurrentMap : 0;
        if (m_nMapCount > 1) {
            CImageMap* kept = m_ppMaps[keep];
            for (int i = 0; i < m_nMapCount; ++i)
                if (i != keep) delete m_ppMaps[i];
            delete[] m_ppMaps;
            m_ppMaps = new CImageMap*[1];
            m_ppMaps[0] = kept;
            m_nMapCount = 1;
        }
        if (m_nMapCount == 1) {
            // The surviving map object is reset rather than replaced, so a pointer to it stays
            // valid.
            m_ppMaps[0]->SetToPreDefinedMap(PREDEFINED_STANDARD);
            m_nCurrentMap = 0;
        }
    }
    delete m_pBitmapInfo;
    m_pBitmapInfo = nullptr;
    SetDirty();
}

// --- Name, resolution and type ---

void CImage::SetName(const wchar_t* name) {
    // The copy is taken before the old name goes, so an image may be given its own name.
    wchar_t* copy = nullptr;
    if (name) {
        // The extra element holds the terminating zero, which wmemcpy copies along with the text.
        const size_t length = std::wcslen(name);
        copy = new wchar_t[length + 1];
        std::wmemcpy(copy, name, length + 1);
    }
    delete[] m_pszName;
    m_pszName = copy;
}

// Bit 0 of parts adds the name and bit 1 the type, each followed by a space: parts 3 for a HiColor
// image named "scan" gives "scan HiColor " with the trailing space.
CString CImage::GetTitle(WORD parts) {
    CString title;
    if (parts & 0x0001) {
        title += m_pszName;
        title += L" ";
    }
    if (parts & 0x0002) {
        // The first matching flag wins, so an image carrying several type flags gets one word.
        if (IsType(IMAGE_TYPE_HICOLOR))
            title += L"HiColor ";
        else if (IsType(IMAGE_TYPE_LOCOLOR))
            title += L"LoColor ";
        else if (IsType(IMAGE_TYPE_BILEVEL))
            title += L"BiLevel ";
        else
            title += L"Unknown ";
    }
    return title;
}

void CImage::SetDPI(int dpi) { SetDPI(dpi, dpi, 0); }

void CImage::SetDPI(int a, int b, int c) {
    m_anResolution[0] = a;
    m_anResolution[1] = b;
    m_anResolution[2] = c;
}

DWORD CImage::AddType(DWORD flags) { return m_dwType |= flags; }

DWORD CImage::RemoveType(DWORD flags) { return m_dwType &= ~flags; }

// The base stores only whether a reference was given, not the pointer itself.
void CImage::SetReferenceImage(CImage* reference) {
    m_bArraysByReference = reference ? 1 : 0;
    SetDirty();
}

// --- Backups, base side ---

int CImage::CreateBackup() { return m_bHasBackup ? 0 : 1; }
int CImage::DiscardBackup() { return 1; }
void CImage::RestoreBackup() {}

// --- Keep-alive ---

int CImage::Progress_KeepAlive() {
    MSG msg;
    // Empties the calling thread's message queue. Handlers run inside this call, so a long
    // operation that calls it must expect the image to be used meanwhile; m_bAbort is read
    // afterwards, so an abort set by a handler is seen at once.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return m_bAbort;
}

// --- Row layout and addressing ---

int CImage::GetBytesPerLine(int width) {
    // Rounds the row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, plus 31 is 151,
    // masked to 128, which is 16 bytes. The 64-bit arithmetic keeps a large width from
    // overflowing.
    const long long bytes = ((static_cast<long long>(width) * m_nBitsPerPixel + 31) & ~31LL) / 8;
    // An oversized row saturates instead of wrapping round to a small, plausible length.
    return static_cast<int>(std::clamp<long long>(bytes, INT_MIN, INT_MAX));
}

int CImage::GeometryFits(int width, int height) {
    // The sides first: within them no row length of a pixel class overflows.
    if (!image_limits::Fits(width, height, 0)) return 0;
    return image_limits::Fits(width, height, GetBytesPerLine(width)) ? 1 : 0;
}

// The buffer holds the bottom row first: with height 3 and 16 bytes a line, lines[2] is the
// buffer, lines[1] is 16 bytes on and lines[0] 32. The caller provides height entries in lines.
void CImage::SetupLineArray(BYTE** lines, BYTE* buffer, int height, int bytesPerLine) {
    if (height <= 0) return;
    lines[height - 1] = buffer;
    for (int y = height - 2; y >= 0; --y) lines[y] = lines[y + 1] + bytesPerLine;
}

namespace {
// Here y counts rows from the start of the array, without the flip of SetupLineArray. The offset
// is widened before multiplying, so a large array does not overflow an int.
BYTE* rowOf(BYTE* array, int y, int bytesPerLine) { return array + static_cast<ptrdiff_t>(y) * bytesPerLine; }
BYTE* pixelOf(BYTE* array, int x, int y, int bytesPerLine, int bitsPerPixel) {
    // Multiplies before dividing, so depths below 8 bits still find their byte: x = 3 at 4 bits is
    // 12 / 8, byte 1.
    return rowOf(array, y, bytesPerLine) + static_cast<ptrdiff_t>(x) * bitsPerPixel / 8;
}
}  // namespace

// The leftmost pixel is the highest bit: x = 10 lies in byte 1, shifted right by 5.
int CImage::GetColorFromBitArray(BYTE* array, int x, int y, int bytesPerLine) {
    return (rowOf(array, y, bytesPerLine)[x / 8] >> (7 - x % 8)) & 1;
}

void CImage::SetColorToBitArray(BYTE* array, int x, int y, int bytesPerLine, int value) {
    BYTE& byte = rowOf(array, y, bytesPerLine)[x / 8];
    const BYTE bit = static_cast<BYTE>(1 << (7 - x % 8));
    // Any nonzero value sets the bit; the other seven pixels of the byte keep theirs.
    byte = value ? static_cast<BYTE>(byte | bit) : static_cast<BYTE>(byte & ~bit);
}

int CImage::GetColorFromByteArray(BYTE* array, int x, int y, int bytesPerLine) { return rowOf(array, y, bytesPerLine)[x]; }

// Stores just 0 or 1, whereas GetColorFromByteArray returns the byte as it stands.
void CImage::SetColorToByteArray(BYTE* array, int x, int y, int bytesPerLine, int value) {
    rowOf(array, y, bytesPerLine)[x] = value ? 1 : 0;
}

// Bytes lie blue, green, red from the pixel's start, hence index 2 here.
BYTE CImage::GetRedColorFromArray(BYTE* array, int x, int y, int bytesPerLine, int bitsPerPixel) {
    return pixelOf(array, x, y, bytesPerLine, bitsPerPixel)[2];
}
BYTE CImage::GetGreenColorFromArray(BYTE* array, int x, int y, int bytesPerLine, int bitsPerPixel) {
    return pixelOf(array, x, y, bytesPerLine, bitsPerPixel)[1];
}
BYTE CImage::GetBlueColorFromArray(BYTE* array, int x, int y, int bytesPerLine, int bitsPerPixel) {
    return pixelOf(array, x, y, bytesPerLine, bitsPerPixel)[0];
}
// The cast keeps the low 8 bits, so 256 would be stored as 0; these setters do not clamp.
void CImage::SetRedColorToArray(BYTE* array, int x, int y, int bytesPerLine, int value, int bitsPerPixel) {
    pixelOf(array, x, y, bytesPerLine, bitsPerPixel)[2] = static_cast<BYTE>(value);
}
void CImage::SetGreenColorToArray(BYTE* array, int x, int y, int bytesPerLine, int value, int bitsPerPixel) {
    pixelOf(array, x, y, bytesPerLine, bitsPerPixel)[1] = static_cast<BYTE>(value);
}
void CImage::SetBlueColorToArray(BYTE* array, int x, int y, int bytesPerLine, int value, int bitsPerPixel) {
    pixelOf(array, x, y, bytesPerLine, bitsPerPixel)[0] = static_cast<BYTE>(value);
}

// --- Base versions that do something ---

namespace {
// An all-zero rectangle stands for the whole image.
void completeEmptyArea(RECT& area, int width, int height) {
    if (area.left == 0 && area.top == 0 && area.right == 0 && area.bottom == 0) {
        area.right = width;
        area.bottom = height;
    }
}
}  // namespace

// The base changes no pixels, but the caller's rectangle is completed in place.
void CImage::HistogramEqualization(RECT& area) { completeEmptyArea(area, m_nWidth, m_nHeight); }

// Computes no histogram; it only normalises the caller's rectangle. Sides are swapped before
// clipping: in a width of 100, left 120 and right -5 become -5 and 120, then 0 and 100.
int CImage::GetHistograms(LONG**, DWORD, RECT& area, BYTE, int, BYTE) {
    completeEmptyArea(area, m_nWidth, m_nHeight);
    if (area.bottom < area.top) std::swap(area.bottom, area.top);
    if (area.right < area.left) std::swap(area.right, area.left);
    if (area.left < 0) area.left = 0;
    if (area.right > m_nWidth) area.right = m_nWidth;
    if (area.top < 0) area.top = 0;
    if (area.bottom > m_nHeight) area.bottom = m_nHeight;
    return 1;
}

// Resizes the maps and drops the components, but leaves m_nWidth and m_nHeight unchanged.
int CImage::ReSample(int width, int height, int dpi) {
    // Maps of a size beyond the bounds could not be made.
    if (!image_limits::Fits(width, height, width)) return 0;
    if (m_ppComponents) FreeComponents();
    for (int i = 0; i < m_nMapCount; ++i) m_ppMaps[i]->ReSample(width, height);
    SetDPI(dpi);
    SetDirty();
    return 1;
}

void CImage::EdgePreservingSmoothing() {
    TRACE("EdgePreservingSmoothing(): Default implementation in CImage called, does nothing\n");
}

// --- Stubs: the pixel classes override these ---

int CImage::ExportTIFF(const wchar_t*) { return 0; }
int CImage::CreateFromTIFF(TIFF*, const wchar_t*) { return 0; }
void CImage::InvertMap() {}
void CImage::Threshold(int, CRect&, CImage*) {}
void CImage::Threshold_Niblack(int, CRect&, CImage*, BYTE) {}
void CImage::Threshold_WeszkaRosenfeld(CRect&, CImage*) {}
void CImage::Rotate(CRect, double, DWORD, int) {}
void CImage::Rotate(double, DWORD, int) {}
void CImage::Tilt(double, BYTE) {}
void CImage::Crop(int, int, int, int) {}
DWORD CImage::GetAverageColour(int, BYTE) { return 0; }
void CImage::ClearSimilar(BYTE, BYTE, BYTE, int) {}
void CImage::Clear(int, int, int) {}
// Neither output is written, so the caller must not read the rectangles or their count after a 0.
int CImage::BBAnalysis(RECT**, int*, CRect, int) { return 0; }
void CImage::GetNegative() {}
int CImage::HistogramTransformation(int*, DWORD) { return 0; }
void CImage::GetProjection(int, int, int, int, long*, long*, BYTE) {}
void CImage::ColorReduction() {}
void CImage::ApplyRankOrderFilter(BYTE, int, BYTE) {}
void CImage::ApplyFilter(tagFilterStruct*) {}
void CImage::EdgeDetector(int) {}
void CImage::ApplyAdvancedTreshold(int*) {}
int CImage::CCAnalysis(int) { return 0; }
void CImage::DrawComponents(DWORD) {}
void CImage::ColorCC(int) {}
void CImage::ExColorCC(int, double) {}
// Create calls this, so a plain CImage still has a null m_pBitmapInfo afterwards.
void CImage::FillBitmapInfo() {}
BYTE* CImage::UpdateNormal() { return nullptr; }
BYTE* CImage::UpdateDimmed() { return nullptr; }
// The base holds no pixels, so every position reads as 0, whatever the coordinates.
BYTE CImage::GetRed(int, int) { return 0; }
BYTE CImage::GetGreen(int, int) { return 0; }
BYTE CImage::GetBlue(int, int) { return 0; }
void CImage::SetRed(int, int, BYTE) {}
void CImage::SetGreen(int, int, BYTE) {}
void CImage::SetBlue(int, int, BYTE) {}
DWORD CImage::GetRGBColor(int, int) { return 0; }
void CImage::SetRGBColor(int, int, DWORD) {}
