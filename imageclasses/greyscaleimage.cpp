// CGreyScaleImage: life cycle, conversions, backups, display header, pixel
// accessors and the projection profile.
#include "greyscaleimage.h"

#include <algorithm>
#include <cstring>

#include "bilevelimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "internal/luminance_rows.h"
#include "internal/pixel_buffer.h"
#include "locolorimage.h"

IMPLEMENT_SERIAL(CGreyScaleImage, CImage, VERSIONABLE_SCHEMA | 1)

using Store = pixel_buffer::PixelStore<CGreyScaleImage>;

namespace {
constexpr BYTE kBlack = 0;
constexpr BYTE kWhite = 255;

BYTE greenOf(DWORD colour) { return static_cast<BYTE>((colour >> 8) & 0xFF); }
}  // namespace

CGreyScaleImage::CGreyScaleImage()
    : m_pPixels(nullptr), m_ppLines(nullptr), m_pBackupPixels(nullptr), m_ppBackupLines(nullptr) {
    m_dwType = IMAGE_TYPE_GREYSCALE;
}

CGreyScaleImage::~CGreyScaleImage() { CGreyScaleImage::FreeMem(); }

// --- Life cycle ---

int CGreyScaleImage::Create(int width, int height, DWORD colour, const wchar_t* name) {
    return Store::Create(*this, 8, width, height, colour, name, [&] { Store::Fill(*this, greenOf(colour)); });
}

int CGreyScaleImage::CreateDuplicate(CImage* source, int byReference) {
    return Store::Duplicate(*this, source, byReference);
}

int CGreyScaleImage::CreateFromImage(CImage* source, BYTE channels) {
    return Store::FromImage(*this, 8, source, [&] {
        Store::NewPixels(*this, nullptr);
        ConvertFrom(source, channels);
    });
}

// By the class of the source, tested in this order, whatever type flags a
// client gave it. A palette source, any other class and a source without
// pixel arrays leave the new buffer black.
void CGreyScaleImage::ConvertFrom(CImage* source, BYTE channels) {
    if (source->IsKindOf(RUNTIME_CLASS(CBiLevelImage))) {
        ConvertBiLevel(*dynamic_cast<CBiLevelImage*>(source));
        return;
    }
    if (source->IsKindOf(RUNTIME_CLASS(CLoColorImage))) return;
    if (source->IsKindOf(RUNTIME_CLASS(CGreyScaleImage))) {
        CopyGreyScale(*dynamic_cast<CGreyScaleImage*>(source));
        return;
    }
    if (source->IsKindOf(RUNTIME_CLASS(CHiColorImage))) {
        // Nothing to read in a source without pixel arrays.
        if (pixel_buffer::PixelStore<CHiColorImage>::Lines(*dynamic_cast<CHiColorImage*>(source)))
            ConvertTrueColour(source, channels);
    }
}

// A bi-level source is read by its bytes: 1 is white, any other byte black
// (a file of more bits a pixel can leave other bytes).
void CGreyScaleImage::ConvertBiLevel(CBiLevelImage& source) {
    BYTE* const* lines = pixel_buffer::PixelStore<CBiLevelImage>::Lines(source);
    if (!lines) return;
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) PrivateSetByte(x, y, lines[y][x] == 1 ? kWhite : kBlack);
}

// Same class, same geometry: the bytes copy over as they lie.
void CGreyScaleImage::CopyGreyScale(CGreyScaleImage& source) {
    if (source.m_ppLines) Store::CopyRows(*this, m_ppLines, source.m_ppLines);
}

void CGreyScaleImage::ConvertTrueColour(CImage* source, BYTE channels) {
    BYTE (CImage::*channel)(int, int) = nullptr;
    if (channels & 0x01)
        channel = &CImage::GetRed;
    else if (channels & 0x02)
        channel = &CImage::GetGreen;
    else if (channels & 0x04)
        channel = &CImage::GetBlue;
    if (channel) {
        for (int y = 0; y < m_nHeight; ++y)
            for (int x = 0; x < m_nWidth; ++x) PrivateSetByte(x, y, (source->*channel)(x, y));
        return;
    }
    const auto keepAlive = [this] { Progress_KeepAlive(); };
    luminance_rows::FromTrueColour<luminance_rows::Output::kGrey>(source, m_ppLines, m_nWidth, m_nHeight, keepAlive);
}

void CGreyScaleImage::FreeMem() { Store::FreeMem(*this); }

// --- Backups ---

int CGreyScaleImage::CreateBackup() { return Store::CreateBackup(*this); }
void CGreyScaleImage::RestoreBackup() { Store::AdoptBackup(*this); }
int CGreyScaleImage::DiscardBackup() { return Store::DiscardBackup(*this); }

// --- Display ---

void CGreyScaleImage::FillBitmapInfo() {
    delete m_pBitmapInfo;
    m_pBitmapInfo = nullptr;
    BITMAPINFO* info = pixel_buffer::NewBitmapInfo(m_nWidth, m_nHeight, 8, 0);  // 0 colours used at 8 bits: all 256
    for (int i = 0; i < 256; ++i) {
        const BYTE grey = static_cast<BYTE>(i);
        info->bmiColors[i] = {grey, grey, grey, 0};
    }
    m_pBitmapInfo = info;
}

BYTE* CGreyScaleImage::UpdateNormal() { return m_pPixels; }

BYTE* CGreyScaleImage::UpdateDimmed() { return Store::CopyOfPixels(*this); }

// --- Pixel accessors ---

// Components loaded from a file may lie outside the image, and they read
// their colours through these accessors, so positions are checked.
BYTE CGreyScaleImage::GetRed(int x, int y) { return Holds(x, y) ? PrivateGetByte(x, y) : 0; }
BYTE CGreyScaleImage::GetGreen(int x, int y) { return GetRed(x, y); }
BYTE CGreyScaleImage::GetBlue(int x, int y) { return GetRed(x, y); }

DWORD CGreyScaleImage::GetRGBColor(int x, int y) { return Holds(x, y) ? PrivateGetByte(x, y) * 0x010101u : 0; }

void CGreyScaleImage::SetRed(int x, int y, BYTE value) {
    if (Holds(x, y)) PrivateSetByte(x, y, value);
}
void CGreyScaleImage::SetGreen(int x, int y, BYTE value) { SetRed(x, y, value); }
void CGreyScaleImage::SetBlue(int x, int y, BYTE value) { SetRed(x, y, value); }

void CGreyScaleImage::SetRGBColor(int x, int y, DWORD colour) {
    if (Holds(x, y)) PrivateSetByte(x, y, greenOf(colour));
}

// --- Projection ---

void CGreyScaleImage::GetProjection(int x, int y, int width, int height, long* rows, long* columns, BYTE flags) {
    if (!rows && !columns) return;
    if (rows) std::fill_n(rows, height, 0L);
    if (columns) std::fill_n(columns, width, 0L);
    const bool darkness = flags & 0x01;  // wins over the non-white count
    if ((!darkness && !(flags & 0x02)) || !HasPixelArrays()) return;
    Store::AddProjection(*this, x, y, width, height, rows, columns, flags & 0x10,
                         [darkness](BYTE p) -> long { return darkness ? 255 - p : (p < 255 ? 1 : 0); });
}

void CGreyScaleImage::SetReferenceImage(CImage* reference) { Store::SetSameSizeReference(*this, reference); }
