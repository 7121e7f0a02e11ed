// CBiLevelImage: life cycle, conversions, backups, display header, pixel
// accessors and the whole-image operations.
#include "bilevelimage.h"

#include <algorithm>

#include "comp.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "internal/luminance_rows.h"
#include "internal/pixel_buffer.h"
#include "internal/run_bounds.h"
#include "locolorimage.h"

IMPLEMENT_SERIAL(CBiLevelImage, CImage, VERSIONABLE_SCHEMA | 1)

using Store = pixel_buffer::PixelStore<CBiLevelImage>;

namespace {
constexpr BYTE kBlack = 0;
constexpr BYTE kWhite = 1;

// The pixel value of a fill or drawing colour: white when any of its three
// bytes is above 128.
BYTE pixelOfColour(DWORD colour) {
    const bool bright = (colour & 0xFF) > 128 || ((colour >> 8) & 0xFF) > 128 || ((colour >> 16) & 0xFF) > 128;
    return bright ? kWhite : kBlack;
}
}  // namespace

CBiLevelImage::CBiLevelImage()
    : m_pPixels(nullptr), m_ppLines(nullptr), m_pBackupPixels(nullptr), m_ppBackupLines(nullptr) {
    m_dwType = IMAGE_TYPE_BILEVEL;
}

CBiLevelImage::~CBiLevelImage() { CBiLevelImage::FreeMem(); }

// --- Life cycle ---

int CBiLevelImage::Create(int width, int height, DWORD colour, const wchar_t* name) {
    return Store::Create(*this, 1, width, height, colour, name, [&] { Store::Fill(*this, pixelOfColour(colour)); });
}

int CBiLevelImage::CreateDuplicate(CImage* source, int byReference) { return Store::Duplicate(*this, source, byReference); }

int CBiLevelImage::CreateFromImage(CImage* source, BYTE) {
    return Store::FromImage(*this, 1, source, [&] {
        Store::NewPixels(*this, nullptr);
        ConvertFrom(source);
    });
}

// By the class of the source, tested in this order, whatever type flags a
// client gave it. A palette source, any other class and a source without
// pixel arrays leave the new buffer black.
void CBiLevelImage::ConvertFrom(CImage* source) {
    if (source->IsKindOf(RUNTIME_CLASS(CBiLevelImage))) {
        CopyBiLevel(*dynamic_cast<CBiLevelImage*>(source));
        return;
    }
    if (source->IsKindOf(RUNTIME_CLASS(CLoColorImage))) return;
    if (source->IsKindOf(RUNTIME_CLASS(CGreyScaleImage))) {
        ConvertGreyScale(*dynamic_cast<CGreyScaleImage*>(source));
        return;
    }
    if (source->IsKindOf(RUNTIME_CLASS(CHiColorImage))) ConvertTrueColour(*dynamic_cast<CHiColorImage*>(source));
}

// Same class, same geometry: the bytes copy over as they lie.
void CBiLevelImage::CopyBiLevel(CBiLevelImage& source) {
    if (source.m_ppLines) Store::CopyRows(*this, m_ppLines, source.m_ppLines);
}

void CBiLevelImage::ConvertGreyScale(CGreyScaleImage& source) {
    if (!pixel_buffer::PixelStore<CGreyScaleImage>::Lines(source)) return;
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) PrivateSetByte(x, y, source.GetRed(x, y) > 128 ? kWhite : kBlack);
}

void CBiLevelImage::ConvertTrueColour(CHiColorImage& source) {
    if (!pixel_buffer::PixelStore<CHiColorImage>::Lines(source)) return;
    luminance_rows::FromTrueColour<luminance_rows::Output::kBiLevel>(&source, m_ppLines, m_nWidth, m_nHeight,
                                                                    [this] { Progress_KeepAlive(); });
}

void CBiLevelImage::FreeMem() { Store::FreeMem(*this); }

// --- Backups ---

int CBiLevelImage::CreateBackup() { return Store::CreateBackup(*this); }
void CBiLevelImage::RestoreBackup() { Store::RestoreBackup(*this); }
int CBiLevelImage::DiscardBackup() { return Store::DiscardBackup(*this); }

// --- Display ---

void CBiLevelImage::FillBitmapInfo() {
    delete m_pBitmapInfo;
    m_pBitmapInfo = nullptr;
    BITMAPINFO* info = pixel_buffer::NewBitmapInfo(m_nWidth, m_nHeight, 8, 2);
    info->bmiColors[0] = {0, 0, 0, 0};
    info->bmiColors[1] = {255, 255, 255, 0};
    m_pBitmapInfo = info;
}

BYTE* CBiLevelImage::UpdateNormal() { return m_pPixels; }

BYTE* CBiLevelImage::UpdateDimmed() { return Store::CopyOfPixels(*this); }

void CBiLevelImage::OverlayColor(int x, int y, int red, int green, int blue, BYTE* bits, int width) {
    const int stride = width * 4;
    SetRedColorToArray(bits, x, y, stride, (GetRedColorFromArray(bits, x, y, stride, 32) + red) / 2, 32);
    SetGreenColorToArray(bits, x, y, stride, (GetGreenColorFromArray(bits, x, y, stride, 32) + green) / 2, 32);
    SetBlueColorToArray(bits, x, y, stride, (GetBlueColorFromArray(bits, x, y, stride, 32) + blue) / 2, 32);
}

// --- Pixel accessors ---

BYTE CBiLevelImage::GetRed(int x, int y) { return Holds(x, y) && PrivateGetByte(x, y) ? kWhite : kBlack; }
BYTE CBiLevelImage::GetGreen(int x, int y) { return GetRed(x, y); }
BYTE CBiLevelImage::GetBlue(int x, int y) { return GetRed(x, y); }

DWORD CBiLevelImage::GetRGBColor(int x, int y) { return Holds(x, y) && PrivateGetByte(x, y) ? 0xFFFFFF : 0; }

void CBiLevelImage::SetRed(int x, int y, BYTE value) {
    if (Holds(x, y)) PrivateSetByte(x, y, value > 0 ? kWhite : kBlack);
}
void CBiLevelImage::SetGreen(int x, int y, BYTE value) { SetRed(x, y, value); }
void CBiLevelImage::SetBlue(int x, int y, BYTE value) { SetRed(x, y, value); }

void CBiLevelImage::SetRGBColor(int x, int y, DWORD colour) {
    if (Holds(x, y)) PrivateSetByte(x, y, ((colour >> 16) & 0xFF) ? kWhite : kBlack);
}

int CBiLevelImage::GetBytesPerLine(int width) { return ((width * 8 + 31) & ~31) / 8; }

// --- Whole-image operations ---

void CBiLevelImage::Clear(int red, int green, int blue) {
    if (!HasPixelArrays()) return;
    // The sum in 64 bits: three ints can exceed the int range.
    Store::Fill(*this, static_cast<long long>(red) + green + blue > 384 ? kWhite : kBlack);
    SetDirty();
}

void CBiLevelImage::GetNegative() {
    if (!HasPixelArrays()) return;
    for (int y = 0; y < m_nHeight; ++y) {
        BYTE* row = m_ppLines[y];
        for (int x = 0; x < m_nWidth; ++x) row[x] = row[x] ? kBlack : kWhite;
    }
}

void CBiLevelImage::GetProjection(int x, int y, int width, int height, long* rows, long* columns, BYTE flags) {
    if (!rows && !columns) return;
    if (rows) std::fill_n(rows, height, 0L);
    if (columns) std::fill_n(columns, width, 0L);
    if (!HasPixelArrays()) return;
    // White pixels count 1: an entry is what its row or column holds of
    // pixels that are black or not counted.
    Store::AddProjection(*this, x, y, width, height, rows, columns, flags & 0x10, [](BYTE p) { return long{p}; });
    if (rows)
        for (int r = 0; r < height; ++r) rows[r] = width - rows[r];
    if (columns)
        for (int c = 0; c < width; ++c) columns[c] = height - columns[c];
}

void CBiLevelImage::ApplyAdvancedTreshold(int* parameters) {
    TRACE(" Combine: %d, Monochrome : %d,%d\n", parameters[0], parameters[1], parameters[2]);
}

void CBiLevelImage::DrawComponents(DWORD colour) {
    if (!HasPixelArrays()) return;
    Store::Fill(*this, kWhite);
    const BYTE value = pixelOfColour(colour);
    for (int i = 0; i < m_nComponentCount; ++i) {
        CComp* component = m_ppComponents[i];
        for (int k = 0; k < component->GetMaxRun(); ++k) {
            const CComp::tagCompRun* run = component->GetRun(k);
            // Components may come from a file: a run outside the image must
            // not write outside the buffer.
            int left = 0, right = -1;
            if (run_bounds::Clip(run->y, run->xl, run->xr, m_nWidth, m_nHeight, left, right))
                std::fill(m_ppLines[run->y] + left, m_ppLines[run->y] + right + 1, value);
        }
    }
}

void CBiLevelImage::SetReferenceImage(CImage* reference) { Store::SetSameSizeReference(*this, reference); }
