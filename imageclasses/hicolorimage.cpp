// CHiColorImage: life cycle, conversions, backups, borrowed arrays, display
// header and bits, and the pixel accessors.
#include "hicolorimage.h"

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "internal/pixel_buffer.h"
#include "locolorimage.h"


IMPLEMENT_SERIAL(CHiColorImage, CImage, VERSIONABLE_SCHEMA | 1)

using Store = pixel_buffer::PixelStore<CHiColorImage>;

namespace {
constexpr BYTE kBiLevelWhite = 1;

BYTE redOf(DWORD colour) { return static_cast<BYTE>(colour & 0xFF); }
BYTE greenOf(DWORD colour) { return static_cast<BYTE>((colour >> 8) & 0xFF); }
BYTE blueOf(DWORD colour) { return static_cast<BYTE>((colour >> 16) & 0xFF); }
}  // namespace

CHiColorImage::CHiColorImage()
    : m_pPixels(nullptr), m_ppLines(nullptr), m_pBackupPixels(nullptr), m_ppBackupLines(nullptr) {
    m_dwType = IMAGE_TYPE_HICOLOR;
}

CHiColorImage::~CHiColorImage() { CHiColorImage::FreeMem(); }

// --- Life cycle ---

int CHiColorImage::Create(int width, int height, DWORD colour, const wchar_t* name) {
    // What the image held would leak otherwise.
    return Store::Create(*this, 32, width, height, colour, name,
                         [&] { FillColour(redOf(colour), greenOf(colour), blueOf(colour)); });
}

int CHiColorImage::CreateDuplicate(CImage* source, int byReference) {
    return Store::Duplicate(*this, source, byReference);
}

int CHiColorImage::CreateFromImage(CImage* source, BYTE) {
    return Store::FromImage(*this, 32, source, [&] { ConvertFrom(source); });
}

// By the class of the source, tested in this order, whatever type flags a
// client gave it; each gives the image its new buffer. A palette source,
// any other class and a source without pixel arrays leave it 0.
void CHiColorImage::ConvertFrom(CImage* source) {
    if (source->IsKindOf(RUNTIME_CLASS(CBiLevelImage))) return ConvertBiLevel(*dynamic_cast<CBiLevelImage*>(source));
    if (source->IsKindOf(RUNTIME_CLASS(CLoColorImage))) return Store::NewPixels(*this, nullptr);
    if (source->IsKindOf(RUNTIME_CLASS(CGreyScaleImage)))
        return ConvertGreyScale(*dynamic_cast<CGreyScaleImage*>(source));
    // Same class, same geometry: the bytes copy over as they lie, fourth
    // bytes included.
    auto* same = source->IsKindOf(RUNTIME_CLASS(CHiColorImage)) ? dynamic_cast<CHiColorImage*>(source) : nullptr;
    Store::NewPixels(*this, same ? same->m_ppLines : nullptr);
}

// A bi-level source is read by its bytes: 1 is white, any other byte black.
void CHiColorImage::ConvertBiLevel(CBiLevelImage& source) {
    Store::NewPixels(*this, nullptr);
    BYTE* const* lines = pixel_buffer::PixelStore<CBiLevelImage>::Lines(source);
    if (lines) ConvertGrey([lines](int x, int y) { return lines[y][x] == kBiLevelWhite ? BYTE(255) : BYTE(0); });
}

void CHiColorImage::ConvertGreyScale(CGreyScaleImage& source) {
    Store::NewPixels(*this, nullptr);
    if (pixel_buffer::PixelStore<CGreyScaleImage>::Lines(source))
        ConvertGrey([&source](int x, int y) { return source.GetRed(x, y); });
}

template <class Value>
void CHiColorImage::ConvertGrey(Value value) {
    for (int y = 0; y < m_nHeight; ++y) {
        for (int x = 0; x < m_nWidth; ++x) {
            BYTE* pixel = pixelAt(m_ppLines, x, y);
            pixel[kBlue] = pixel[kGreen] = pixel[kRed] = value(x, y);
        }
        Progress_KeepAlive();  // a conversion cannot be aborted
    }
}

void CHiColorImage::FreeMem() { Store::FreeMem(*this); }

// --- Backups ---

int CHiColorImage::CreateBackup() { return Store::CreateBackup(*this); }
void CHiColorImage::RestoreBackup() { Store::AdoptBackup(*this); }
int CHiColorImage::DiscardBackup() { return Store::DiscardBackup(*this); }

// --- Borrowed arrays ---

void CHiColorImage::SetReferenceImage(CImage* reference) {
    // Arrays smaller than this image's would be read and written beyond
    // their end; a larger image's rows hold its pixels.
    Store::SetReference(
        *this, reference,
        [this](const CHiColorImage& lender) { return lender.m_nWidth >= m_nWidth && lender.m_nHeight >= m_nHeight; },
        [this] { Store::NewPixels(*this, nullptr); });
}

// --- Display ---

void CHiColorImage::FillBitmapInfo() {
    delete m_pBitmapInfo;
    m_pBitmapInfo = nullptr;
    // A 32-bit bitmap has no colour table.
    BITMAPINFO* info = pixel_buffer::NewBitmapInfo(m_nWidth, m_nHeight, 32, 0);
    m_pBitmapInfo = info;
}

BYTE* CHiColorImage::UpdateNormal() { return m_pPixels; }

BYTE* CHiColorImage::UpdateDimmed() { return Store::CopyOfPixels(*this); }

// --- Pixel accessors ---

BYTE CHiColorImage::GetRed(int x, int y) { return Holds(x, y) ? PrivateGetR(x, y) : 0; }
BYTE CHiColorImage::GetGreen(int x, int y) { return Holds(x, y) ? PrivateGetG(x, y) : 0; }
BYTE CHiColorImage::GetBlue(int x, int y) { return Holds(x, y) ? PrivateGetB(x, y) : 0; }

void CHiColorImage::SetRed(int x, int y, BYTE value) {
    if (Holds(x, y)) PrivateSetR(x, y, value);
}
void CHiColorImage::SetGreen(int x, int y, BYTE value) {
    if (Holds(x, y)) PrivateSetG(x, y, value);
}
void CHiColorImage::SetBlue(int x, int y, BYTE value) {
    if (Holds(x, y)) PrivateSetB(x, y, value);
}

DWORD CHiColorImage::GetRGBColor(int x, int y) {
    // Callers should ask only for points inside; answering 0 elsewhere, as
    // the channel getters do, keeps a stray point from reading beyond the
    // buffer.
    if (!Holds(x, y)) return 0;
    return PrivateGetR(x, y) + PrivateGetG(x, y) * 256u + PrivateGetB(x, y) * 65536u;
}

void CHiColorImage::SetRGBColor(int x, int y, DWORD colour) {
    if (!Holds(x, y)) return;
    PrivateSetR(x, y, redOf(colour));
    PrivateSetG(x, y, greenOf(colour));
    PrivateSetB(x, y, blueOf(colour));
}

// --- Whole-image operations ---

void CHiColorImage::FillColour(BYTE red, BYTE green, BYTE blue) {
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) {
            BYTE* pixel = pixelAt(m_ppLines, x, y);
            pixel[kBlue] = blue;
            pixel[kGreen] = green;
            pixel[kRed] = red;
        }
}

void CHiColorImage::Clear(int red, int green, int blue) {
    if (!HasPixelArrays()) return;
    FillColour(static_cast<BYTE>(red & 0xFF), static_cast<BYTE>(green & 0xFF), static_cast<BYTE>(blue & 0xFF));
    SetDirty();
}
