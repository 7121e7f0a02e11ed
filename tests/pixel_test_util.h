// Pieces the pixel-class tests share: a stand-in source image, what an
// image's accessors answer, a probe base for the byte-row classes, the
// display-header check, the random projection trial, a message window
// procedure that counts, and the archive checks of borrowed arrays and of a
// direct Serialize.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "archive_util.h"
#include "image.h"
#include "imagemap.h"

// A source image of pixel class Image, width x height, named "source" and
// black, whose pixels a test sets by colour (a grey image takes the green
// byte).
template <class Image>
class PixelSource : public Image {
public:
    PixelSource(int width, int height) { this->Create(width, height, 0, L"source"); }
    void Set(int x, int y, DWORD colour) { this->SetRGBColor(x, y, colour); }
    void Set(int x, int y, BYTE red, BYTE green, BYTE blue) { Set(x, y, red | (green << 8) | (blue << 16)); }
};

// A plain CImage with a pixel class's type flag that answers colours
// through the virtual accessors: the conversions, which go by the class of
// the source, take it for a class they do not know.
class ColourSource : public CImage {
public:
    ColourSource(DWORD type, int width, int height) : m_colours(static_cast<size_t>(width) * height, 0) {
        m_nBitsPerPixel = 8;
        RemoveType(IMAGE_TYPE_BASE);
        AddType(type);
        Create(width, height, 0, L"source");
    }
    void Set(int x, int y, DWORD colour) { m_colours.at(index(x, y)) = colour; }
    void Set(int x, int y, BYTE red, BYTE green, BYTE blue) { Set(x, y, red | (green << 8) | (blue << 16)); }
    BYTE GetRed(int x, int y) override { return static_cast<BYTE>(at(x, y)); }
    BYTE GetGreen(int x, int y) override { return static_cast<BYTE>(at(x, y) >> 8); }
    BYTE GetBlue(int x, int y) override { return static_cast<BYTE>(at(x, y) >> 16); }
    DWORD GetRGBColor(int x, int y) override { return at(x, y); }

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y) * m_nWidth + x; }
    DWORD at(int x, int y) const { return m_colours.at(index(x, y)); }
    std::vector<DWORD> m_colours;
};

// GetRed of every pixel, row by row from the top.
inline std::vector<BYTE> PixelsOf(CImage& image) {
    std::vector<BYTE> pixels;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) pixels.push_back(image.GetRed(x, y));
    return pixels;
}

// GetRGBColor of every pixel, row by row from the top.
inline std::vector<DWORD> ColoursOf(CImage& image) {
    std::vector<DWORD> colours;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) colours.push_back(image.GetRGBColor(x, y));
    return colours;
}

// A pixel class whose buffer holds rows of m_nBytesPerLine bytes, opened up:
// the buffer as it lies, and the maps dropped.
template <class Image>
class BytesProbe : public Image {
public:
    std::vector<BYTE> Buffer() const {
        return std::vector<BYTE>(this->m_pPixels,
                                 this->m_pPixels + static_cast<size_t>(this->m_nBytesPerLine) * this->m_nHeight);
    }
    void DropMaps() {
        for (int i = 0; i < this->m_nMapCount; ++i) delete this->m_ppMaps[i];
        delete[] this->m_ppMaps;
        this->m_ppMaps = nullptr;
        this->m_nMapCount = 0;
        this->m_nCurrentMap = -1;
    }
};

// The class is registered under name as serialisable (schema 1, versionable)
// with base CImage, image reports it, and an object made from the record is
// of class T with the type flag.
template <class T>
void ExpectRegistered(CImage& image, const char* name, DWORD type) {
    const CRuntimeClass* record = CRuntimeClass::FromName(name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_wSchema, 0x80000001u);
    EXPECT_EQ(record->m_pBaseClass, RUNTIME_CLASS(CImage));
    EXPECT_EQ(image.GetRuntimeClass(), record);
    std::unique_ptr<CObject> made(record->CreateObject());
    auto* object = dynamic_cast<T*>(made.get());
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsType(type));
}

// Duplicating the image itself, by copy or by reference, changes nothing:
// emptying it first would free what is to be copied. Probe has Buffer().
template <class Probe>
void ExpectDuplicatingItselfKeepsIt(Probe& image, const std::vector<BYTE>& buffer, int components,
                                    const wchar_t* name) {
    for (int byReference : {0, 1}) {
        EXPECT_EQ(image.CreateDuplicate(&image, byReference), 1);
        EXPECT_EQ(image.Buffer(), buffer);
        EXPECT_EQ(image.GetArraysByReference(), 0);
        EXPECT_EQ(image.GetMaxComponent(), components);
        EXPECT_STREQ(image.GetName(), name);
    }
}

// What Create leaves besides the pixels: the pixel count, the "Standard"
// map alone, the name, 1 dpi, dirty and arrays of its own. Probe opens
// m_bDirty.
template <class Probe>
void ExpectCreated(Probe& image, long pixels, const wchar_t* name) {
    EXPECT_EQ(image.GetNumberOfPixels(), pixels);
    EXPECT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.GetImageMap(0)->GetName(), CString(L"Standard"));
    EXPECT_STREQ(image.GetName(), name);
    EXPECT_EQ(image.GetDPI(), 1);
    EXPECT_EQ(image.m_bDirty, 1);
    EXPECT_EQ(image.GetArraysByReference(), 0);
}

// A 5 x 3 image of one byte a pixel with top at (1, 0) and bottom at
// (2, 2), all else 0, lies bottom-up: the top row last in memory, each row
// padded to 8 bytes. Probe opens the buffer and the row table.
template <class Probe>
void ExpectRowsBottomUp(Probe& image, BYTE top, BYTE bottom) {
    image.Create(5, 3, 0, nullptr);
    image.SetRed(1, 0, top);
    image.SetRed(2, 2, bottom);
    std::vector<BYTE> expected(24, 0);
    expected[2 * 8 + 1] = top;
    expected[0 * 8 + 2] = bottom;
    EXPECT_EQ(image.Buffer(), expected);
    EXPECT_EQ(image.m_ppLines[0], image.m_pPixels + 16);
}

// What FreeMem leaves: no pixel arrays, backup, maps or name. Probe opens
// the arrays and the backup flag.
template <class Probe>
void ExpectEmptied(Probe& image) {
    EXPECT_EQ(image.m_pPixels, nullptr);
    EXPECT_EQ(image.m_ppLines, nullptr);
    EXPECT_EQ(image.m_bHasBackup, 0);
    EXPECT_EQ(image.GetImageMapCount(), 0);
    EXPECT_EQ(image.GetName(), nullptr);
}

// The display header of a bottom-up, uncompressed buffer at 2835 pixels per
// metre.
inline void ExpectDisplayHeader(const BITMAPINFOHEADER& h, int width, int height, WORD bitCount, DWORD coloursUsed) {
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, width);
    EXPECT_EQ(h.biHeight, height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, bitCount);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 2835);
    EXPECT_EQ(h.biYPelsPerMeter, 2835);
    EXPECT_EQ(h.biClrUsed, coloursUsed);
    EXPECT_EQ(h.biClrImportant, coloursUsed);
}

// A window procedure that counts the messages dispatched to it.
inline int g_dispatched = 0;
inline LRESULT CountingProcedure(HWND, UINT, WPARAM, LPARAM) {
    ++g_dispatched;
    return 0;
}

// A rectangle of a projection trial.
struct ProjectionArea {
    int x, y, width, height;
};

// Gives every pixel of the image's first map a random label 0 to 3 (3 is not
// "Background") and draws a rectangle inside the image, in that order.
template <class Random>
ProjectionArea RandomLabelsAndArea(CImage& image, Random& random) {
    const int width = image.GetWidth(), height = image.GetHeight();
    CImageMap* map = image.GetImageMap(0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) map->SetMapByte(x, y, static_cast<BYTE>(random() % 4));
    const int x0 = static_cast<int>(random() % width), y0 = static_cast<int>(random() % height);
    const int w = 1 + static_cast<int>(random() % (width - x0)), h = 1 + static_cast<int>(random() % (height - y0));
    return {x0, y0, w, h};
}

// GetProjection over the area into rows and columns (which 0), rows only
// (1) or columns only (2), each compared with what is wanted.
inline void ExpectProjection(CImage& image, const ProjectionArea& a, BYTE flags, int which,
                             const std::vector<long>& wantRows, const std::vector<long>& wantColumns, int trial) {
    std::vector<long> rows(a.height, -1), columns(a.width, -1);
    image.GetProjection(a.x, a.y, a.width, a.height, which == 2 ? nullptr : rows.data(),
                        which == 1 ? nullptr : columns.data(), flags);
    if (which != 2) {
        EXPECT_EQ(rows, wantRows) << trial;
    }
    if (which != 1) {
        EXPECT_EQ(columns, wantColumns) << trial;
    }
}

// The borrower's record is the lender's without its tail of tailBytes and
// with the by-reference flag (at recordStart) set, and it loads as an image
// that borrows: its maps but no pixel arrays. The loaded image, none when
// loading failed.
template <class T>
std::unique_ptr<T> LoadBorrowedRecord(const CObject& lender, const CObject& borrower, size_t recordStart,
                                      size_t tailBytes) {
    const std::vector<BYTE> lent = StoreObject(&lender);
    const std::vector<BYTE> borrowed = StoreObject(&borrower);
    EXPECT_EQ(borrowed, PatchInt32(std::vector<BYTE>(lent.begin(), lent.end() - long(tailBytes)), recordStart, 1));
    std::unique_ptr<T> loaded = LoadAs<T>(borrowed);
    if (loaded) {
        EXPECT_EQ(loaded->GetArraysByReference(), 1);
        EXPECT_EQ(loaded->UpdateNormal(), nullptr);
        EXPECT_EQ(loaded->GetImageMapCount(), 1);
    }
    return loaded;
}

// Serialize called directly on a loading archive of zeroBytes zero bytes
// shows the version message once, reads nothing and leaves what state (image)
// tells unchanged.
template <class Image, class State>
void ExpectDirectLoadReadsNothing(Image& image, size_t zeroBytes, State state) {
    const auto before = state(image);
    CMemFile file(std::vector<BYTE>(zeroBytes, 0));
    CArchive ar(&file, CArchive::load);
    EXPECT_EQ(SerializeCountingMessages(image, ar), 1);
    EXPECT_EQ(ar.GetBytesRemaining(), zeroBytes);
    EXPECT_EQ(state(image), before);
}
