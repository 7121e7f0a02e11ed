// CLoColorImage: life cycle, conversions, backups, display header and bits,
// pixel and palette accessors, nearest-entry matching.
#include "locolorimage.h"

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "internal/pixel_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

IMPLEMENT_SERIAL(CLoColorImage, CImage, VERSIONABLE_SCHEMA | 1)

using Store = pixel_buffer::PixelStore<CLoColorImage>;

namespace {
constexpr int kPaletteSize = 256;
constexpr DWORD kWhite = 0x00FFFFFF;

// Device-independent bitmaps read 8-bit rows in multiples of 4 bytes.
size_t displayStride(int width) { return (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3); }

// A new palette: a copy of source when one is given, else all black.
DWORD* newPalette(const DWORD* source) {
    DWORD* palette = new DWORD[kPaletteSize]();
    if (source) std::memcpy(palette, source, kPaletteSize * sizeof(DWORD));
    return palette;
}

// Frees a set of index arrays when they are owned, and empties the pointers.
void releaseArrays(BYTE*& pixels, BYTE**& lines, DWORD*& palette, bool owned) {
    if (owned) {
        delete[] pixels;
        delete[] lines;
        delete[] palette;
    }
    pixels = nullptr;
    lines = nullptr;
    palette = nullptr;
}
}  // namespace

CLoColorImage::CLoColorImage()
    : m_pPixels(nullptr),
      m_ppLines(nullptr),
      m_pPalette(nullptr),
      m_pBackupPixels(nullptr),
      m_ppBackupLines(nullptr),
      m_pBackupPalette(nullptr),
      m_pDisplayBits(nullptr) {
    m_dwType = IMAGE_TYPE_LOCOLOR;
}

CLoColorImage::~CLoColorImage() { CLoColorImage::FreeMem(); }

// --- Arrays ---

size_t CLoColorImage::IndexBytes() const {
    return static_cast<size_t>(std::max(m_nWidth, 0)) * static_cast<size_t>(std::max(m_nHeight, 0));
}

void CLoColorImage::NewIndexRows(BYTE*& pixels, BYTE**& lines, const BYTE* source) {
    const size_t bytes = IndexBytes();
    std::unique_ptr<BYTE[]> buffer(source ? new BYTE[bytes] : new BYTE[bytes]());
    if (source && bytes) std::memcpy(buffer.get(), source, bytes);
    BYTE** table = new BYTE*[static_cast<size_t>(std::max(m_nHeight, 0))];
    pixels = buffer.release();
    lines = table;
    SetupLineArray(lines, pixels, m_nHeight, m_nWidth);
}

// Borrowed arrays are left to their owner, but the pointers go in any case:
// an image loaded without its tail must not keep addressing them.
void CLoColorImage::FreeIndexArrays() {
    releaseArrays(m_pPixels, m_ppLines, m_pPalette, !m_bArraysByReference);
}

void CLoColorImage::FreeBackupArrays() {
    releaseArrays(m_pBackupPixels, m_ppBackupLines, m_pBackupPalette, true);
    m_bHasBackup = 0;
}

void CLoColorImage::FreeMem() {
    CImage::FreeMem();
    FreeIndexArrays();
    if (m_bHasBackup) FreeBackupArrays();
    delete[] m_pDisplayBits;
    m_pDisplayBits = nullptr;
}

// --- Creation ---

int CLoColorImage::CreateDuplicate(CImage* source, int byReference) {
    auto* from = dynamic_cast<CLoColorImage*>(source);
    if (!from) return 0;
    // Emptying the image first would free what is to be copied.
    if (from == this) return 1;
    // Kept until the copy is made: the source may borrow them.
    Store::OwnArrays previous(*this);
    FreeMem();
    if (!CImage::CreateDuplicate(from, 0)) return 0;
    m_bArraysByReference = 0;
    if (previous.ShownBy(*from)) {
        // The source borrows this image's own arrays: they stay its own.
        previous.GiveBack(*this);
    } else if (byReference && !previous.ReadBy(*from)) {
        m_bArraysByReference = 1;
        m_pPixels = from->m_pPixels;
        m_ppLines = from->m_ppLines;
        m_pPalette = from->m_pPalette;
    } else {
        // A source without rows or palette (loaded without its tail, or
        // never created) gives a copy without them.
        if (from->m_pPixels) NewIndexRows(m_pPixels, m_ppLines, from->m_pPixels);
        if (from->m_pPalette) m_pPalette = newPalette(from->m_pPalette);
    }
    SetDirty();
    return 1;
}

int CLoColorImage::CreateFromImage(CImage* source, BYTE) {
    return Store::FromImage(*this, 8, source, [&] {
        NewIndexRows(m_pPixels, m_ppLines, nullptr);
        m_pPalette = newPalette(nullptr);
        ConvertFrom(source);
    });
}

// By the class of the source, tested in this order, whatever type flags a
// client gave it. Any other source leaves index 0 and the black palette; a
// source without pixel arrays gives its class's palette and index 0.
void CLoColorImage::ConvertFrom(CImage* source) {
    if (source->IsKindOf(RUNTIME_CLASS(CBiLevelImage))) {
        ConvertBiLevel(*dynamic_cast<CBiLevelImage*>(source));
        return;
    }
    if (source->IsKindOf(RUNTIME_CLASS(CLoColorImage))) {
        CopyPalette(*dynamic_cast<CLoColorImage*>(source));
        return;
    }
    if (source->IsKindOf(RUNTIME_CLASS(CGreyScaleImage))) ConvertGreyScale(*dynamic_cast<CGreyScaleImage*>(source));
}

// The bi-level bytes become the indices as they are: 0 black, 1 white.
void CLoColorImage::ConvertBiLevel(CBiLevelImage& source) {
    m_pPalette[1] = kWhite;
    BYTE* const* lines = pixel_buffer::PixelStore<CBiLevelImage>::Lines(source);
    if (!lines) return;
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) PrivateSetByte(x, y, lines[y][x]);
}

// Same row layout and geometry: the index bytes copy as they lie.
void CLoColorImage::CopyPalette(CLoColorImage& source) {
    if (source.m_pPixels) std::memcpy(m_pPixels, source.m_pPixels, IndexBytes());
    for (int i = 0; i < kPaletteSize; ++i) m_pPalette[i] = source.PaletteEntry(static_cast<BYTE>(i));
}

// The grey values become indices into the grey ramp.
void CLoColorImage::ConvertGreyScale(CGreyScaleImage& source) {
    for (int i = 0; i < kPaletteSize; ++i) m_pPalette[i] = GreyEntry(static_cast<BYTE>(i));
    if (!pixel_buffer::PixelStore<CGreyScaleImage>::Lines(source)) return;
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) PrivateSetByte(x, y, source.GetRed(x, y));
}

// --- Backups ---

int CLoColorImage::CreateBackup() {
    if (!CImage::CreateBackup()) return 0;
    if (HasPixelArrays()) NewIndexRows(m_pBackupPixels, m_ppBackupLines, m_pPixels);
    if (m_pPalette) m_pBackupPalette = newPalette(m_pPalette);
    m_bHasBackup = 1;
    return 1;
}

void CLoColorImage::RestoreBackup() {
    CImage::RestoreBackup();
    if (!m_bHasBackup) return;
    FreeIndexArrays();
    // The adopted arrays are the image's own, whatever it held before.
    m_bArraysByReference = 0;
    m_pPixels = std::exchange(m_pBackupPixels, nullptr);
    m_ppLines = std::exchange(m_ppBackupLines, nullptr);
    m_pPalette = std::exchange(m_pBackupPalette, nullptr);
    m_bHasBackup = 0;
}

int CLoColorImage::DiscardBackup() {
    CImage::DiscardBackup();
    if (!m_bHasBackup) return 0;
    FreeBackupArrays();
    return 1;
}

// --- Borrowed arrays ---

void CLoColorImage::SetReferenceImage(CImage* reference) {
    // Only rows of this image's own size are lent: the index block is
    // addressed as one piece of width x height bytes.
    Store::SetReference(
        *this, reference,
        [this](const CLoColorImage& lender) { return Store::SameSize(*this, lender); },
        [this] {
            // A copy of the borrowed rows (zero rows without) and palette.
            BYTE* pixels = nullptr;
            BYTE** lines = nullptr;
            NewIndexRows(pixels, lines, m_pPixels);
            m_pPixels = pixels;
            m_ppLines = lines;
            m_pPalette = m_pPalette ? newPalette(m_pPalette) : nullptr;
            m_bArraysByReference = 0;
        });
}

// --- Display ---

void CLoColorImage::FillBitmapInfo() {
    delete m_pBitmapInfo;
    m_pBitmapInfo = nullptr;
    BITMAPINFO* info = pixel_buffer::NewBitmapInfo(m_nWidth, m_nHeight, 8, 0);  // 0 colours used at 8 bits: all 256
    for (int i = 0; i < kPaletteSize; ++i) {
        const BYTE index = static_cast<BYTE>(i);
        info->bmiColors[i] = {GetPaletteBlue(index), GetPaletteGreen(index), GetPaletteRed(index), 0};
    }
    m_pBitmapInfo = info;
}

BYTE* CLoColorImage::PaddedRows(size_t bytes) {
    const size_t width = static_cast<size_t>(m_nWidth);
    const size_t stride = displayStride(m_nWidth);
    BYTE* bits = new BYTE[std::max(bytes, stride * static_cast<size_t>(m_nHeight))]();
    // Both buffers hold the bottom row first.
    for (size_t row = 0; row < static_cast<size_t>(m_nHeight); ++row)
        std::memcpy(bits + row * stride, m_pPixels + row * width, width);
    return bits;
}

BYTE* CLoColorImage::UpdateNormal() {
    if (!HasPixelArrays() || m_nWidth % 4 == 0) return m_pPixels;
    delete[] m_pDisplayBits;
    m_pDisplayBits = nullptr;
    m_pDisplayBits = PaddedRows(0);
    return m_pDisplayBits;
}

BYTE* CLoColorImage::UpdateDimmed() {
    if (!HasPixelArrays()) return nullptr;
    return PaddedRows(static_cast<size_t>(std::max(m_nBytesPerLine, 0)) * static_cast<size_t>(m_nHeight));
}

// --- Pixel accessors ---

BYTE CLoColorImage::GetRed(int x, int y) { return Holds(x, y) ? GetPaletteRed(PrivateGetByte(x, y)) : 0; }
BYTE CLoColorImage::GetGreen(int x, int y) { return Holds(x, y) ? GetPaletteGreen(PrivateGetByte(x, y)) : 0; }
BYTE CLoColorImage::GetBlue(int x, int y) { return Holds(x, y) ? GetPaletteBlue(PrivateGetByte(x, y)) : 0; }

DWORD CLoColorImage::GetRGBColor(int x, int y) { return Holds(x, y) ? PaletteEntry(PrivateGetByte(x, y)) : 0; }

void CLoColorImage::SetRGBColor(int x, int y, DWORD colour) {
    if (Holds(x, y)) PrivateSetByte(x, y, static_cast<BYTE>(GetClosestPaletteColor(colour)));
}

void CLoColorImage::SetRed(int x, int y, BYTE value) {
    if (Holds(x, y)) SetRGBColor(x, y, (PaletteEntry(PrivateGetByte(x, y)) & 0xFFFF00) | value);
}

void CLoColorImage::SetGreen(int x, int y, BYTE value) {
    if (Holds(x, y))
        SetRGBColor(x, y, (PaletteEntry(PrivateGetByte(x, y)) & 0xFF00FF) | (static_cast<DWORD>(value) << 8));
}

void CLoColorImage::SetBlue(int x, int y, BYTE value) {
    if (Holds(x, y))
        SetRGBColor(x, y, (PaletteEntry(PrivateGetByte(x, y)) & 0x00FFFF) | (static_cast<DWORD>(value) << 16));
}

// --- Palette matching ---

int CLoColorImage::GetClosestPaletteColor(BYTE red, BYTE green, BYTE blue) {
    int best = 0;
    int bound = 3 * 255;
    for (int i = 0; i < kPaletteSize; ++i) {
        const BYTE index = static_cast<BYTE>(i);
        const int distance = std::abs(red - GetPaletteRed(index)) + std::abs(green - GetPaletteGreen(index)) +
                             std::abs(blue - GetPaletteBlue(index));
        if (distance < bound) {
            bound = distance;
            best = i;
        }
    }
    return best;
}

int CLoColorImage::GetClosestPaletteColor(DWORD colour) {
    return GetClosestPaletteColor(static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8),
                                  static_cast<BYTE>(colour >> 16));
}
