// CImage's display pipeline: settings and the dirty flag, the rebuild under
// each update flag, colour-map painting by screen depth, the thumbnail, the
// component drawing and the component overlay, on bi-level images and on a
// probe with 32-bit display bits of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bilevelimage.h"
#include "comp.h"
#include "display_util.h"
#include "image.h"
#include "imagemap.h"

namespace {

// Collects the trace lines written while it lives.
class TraceLines {
public:
    // The sink captures this object's address, which is why copying is deleted: the installed
    // function would keep writing to the first object, not to the copy.
    TraceLines() {
        m_previous = SetTraceSink([this](const char*, int, const char* text) { m_lines.emplace_back(text); });
    }
    // Puts the previous sink back before the members are destroyed, so no trace call can reach a
    // dead vector. Collectors that overlap must end in reverse order of creation, otherwise an
    // outdated sink is restored.
    ~TraceLines() { SetTraceSink(m_previous); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    TraceSink m_previous;
    std::vector<std::string> m_lines;
};

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb& a, const Rgb& c) { return a.r == c.r && a.g == c.g && a.b == c.b; }
};

// Lets a failed comparison print the three channels as numbers.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A CImage whose display bits are 32-bit pixels of its own, bottom-up, with
// a header that describes them. UpdateDimmed hands out a darkened copy, so
// that a test sees which bits a rebuild took.
class DisplayProbe : public CImage {
public:
    // Depth is set before Create and the pixels are filled afterwards, because SetPixel computes
    // offsets from the width and height members. An image without area gets an empty buffer. The
    // dirty flag is cleared last, so that a test can tell whether its own call raised it; a test
    // that needs a rebuild has to raise it itself.
    DisplayProbe(int width, int height, Rgb fill = {20, 40, 60}) {
        m_nBitsPerPixel = 32;
        Create(width, height, 0, L"probe");
        m_bits.resize(size_t(width > 0 && height > 0 ? width * height * 4 : 0));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) SetPixel(x, y, fill);
        m_bDirty = 0;
    }
    // Row 0 lies at the end of the buffer. In a 3 by 2 image, (2, 1) gives ((2 - 1 - 1) * 3 + 2) *
    // 4 = byte 8, in the first stored row. Bytes run blue, green, red; the fourth keeps the zero
    // from the resize. Coordinates are not checked, so they must lie inside the image.
    void SetPixel(int x, int y, Rgb c) {
        BYTE* p = m_bits.data() + size_t(((m_nHeight - 1 - y) * m_nWidth + x) * 4);
        p[0] = BYTE(c.b);
        p[1] = BYTE(c.g);
        p[2] = BYTE(c.r);
    }
    // Replaces the former header, so a pointer taken from m_pBitmapInfo earlier is invalid after
    // this call. The positive height declares the rows bottom-up, which has to agree with the
    // offsets in SetPixel.
    void FillBitmapInfo() override {
        delete m_pBitmapInfo;
        m_pBitmapInfo = new BITMAPINFO();
        m_pBitmapInfo->bmiHeader = {sizeof(BITMAPINFOHEADER), m_nWidth, m_nHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        ++fills;
    }
    // The returned pointer belongs to the vector and must not be deleted. UpdateDimmed differs: it
    // returns a new[] array to which the probe keeps no pointer.
    BYTE* UpdateNormal() override {
        ++normals;
        return m_bits.data();
    }
    BYTE* UpdateDimmed() override {
        ++dimmeds;
        BYTE* copy = new BYTE[m_bits.size()];
        // Integer halving of each byte: the default fill (20, 40, 60) becomes (10, 20, 30), which
        // is what the dimmed cases expect.
        for (size_t i = 0; i < m_bits.size(); ++i) copy[i] = BYTE(m_bits[i] / 2);
        return copy;
    }
    using CImage::m_bDirty;
    using CImage::m_crBack;
    using CImage::m_crFore;
    using CImage::m_rcLimits;

    // Call counters for the three overrides. They tell a real rebuild from a cached bitmap that
    // merely looks right.
    int fills = 0, normals = 0, dimmeds = 0;

private:
    std::vector<BYTE> m_bits;
};

// Exposes the dirty flag of a real bi-level image and leaves its behaviour as it is.
class BiLevelProbe : public CBiLevelImage {
public:
    using CImage::m_bDirty;
};

// Pixel (x, y) of a 24- or 32-bit bitmap.
Rgb ColourAt(const CBitmap& bitmap, int x, int y) {
    // Rows are read top-down here, whereas DisplayProbe stores them bottom-up, so a comparison
    // through this helper also checks the vertical orientation.
    BITMAP bm{};
    EXPECT_TRUE(bitmap.GetBitmap(&bm));
    std::vector<BYTE> bits(size_t(bm.bmWidthBytes * bm.bmHeight));
    bitmap.GetBitmapBits(DWORD(bits.size()), bits.data());
    // The pixel offset is x times bits per pixel over 8, so x = 2 starts at byte 6 at 24 bits and
    // at byte 8 at 32 bits. Channels are stored blue first, hence the reversed indices in the
    // return.
    const BYTE* p = bits.data() + y * bm.bmWidthBytes + x * bm.bmBitsPixel / 8;
    return {p[2], p[1], p[0]};
}

// Yields 0 for a bitmap without a handle, a value that matches no real depth.
int DepthOf(const CBitmap& bitmap) {
    BITMAP bm{};
    return bitmap.GetBitmap(&bm) ? bm.bmBitsPixel : 0;
}

// Writes the label into map 0. The label byte is looked up by type name, so tests do not depend on
// its numeric value.
void SetBackground(CImage& image, int x, int y) {
    CImageMap* map = image.GetImageMap(0);
    map->SetMapByte(x, y, map->GetPTByteLabel(L"Background"));
}

// Tests address components by index in order of creation, so the order of these calls matters. A
// type containing 0x0010 makes the component hidden when components are drawn.
CComp* AddComponent(CImage& image, std::initializer_list<CComp::tagCompRun> runs, WORD type = 1) {
    CComp* comp = image.CreateNewComponent();
    for (const auto& r : runs) comp->AddRun(r.y, r.xl, r.xr, 0);
    comp->SetType(type, 0);
    return comp;
}

// Colour that the tests expect wherever the Background label is painted; its blue of 192 is the
// 0xC0 in the screen depth test.
const Rgb kBackground{0, 0, 192};
// Must equal the default fill of the DisplayProbe constructor, since tests use it for pixels that
// nothing has painted.
const Rgb kFill{20, 40, 60};

}  // namespace

// The table holds captureless lambdas, which convert to plain function pointers. Flags,
// magnification and an update record mark the image dirty; drawing colours, limits and null
// records do not. None of these calls may rebuild at once: that waits for the next GetBitmap.
TEST(ImageDisplay, SettingsAndWhetherTheyMarkDirty) {
    struct Case {
        const char* what;
        void (*act)(DisplayProbe&);
        bool dirty;
    };
    const Case cases[] = {
        {"SetUpdateFlags", [](DisplayProbe& p) { p.SetUpdateFlags(0x1234); }, true},
        {"SetShowComponents", [](DisplayProbe& p) { p.SetShowComponents(0); }, true},
        {"SetShowBW", [](DisplayProbe& p) { p.SetShowBW(1); }, true},
        {"SetMagnification", [](DisplayProbe& p) { p.SetMagnification(2.5f); }, true},
        {"SetImageUpdate",
         [](DisplayProbe& p) {
             CImage::tagImageUpdate u{0x0003, 0, 0.5f, 0x123456};
             p.SetImageUpdate(&u);
         },
         true},
        {"SetImageUpdate none", [](DisplayProbe& p) { p.SetImageUpdate(nullptr); }, false},
        {"GetImageUpdate none", [](DisplayProbe& p) { p.GetImageUpdate(nullptr); }, false},
        {"DrawSetForeColor", [](DisplayProbe& p) { p.DrawSetForeColor(0x0000FF); }, false},
        {"DrawSetBackColor", [](DisplayProbe& p) { p.DrawSetBackColor(0x00FF00); }, false},
        {"DrawSetLimits",
         [](DisplayProbe& p) {
             CRect limits(1, 2, 3, 4);
             p.DrawSetLimits(limits);
         },
         false},
        {"SetDirty", [](DisplayProbe& p) { p.SetDirty(); }, true},
    };
    for (const Case& c : cases) {
        // A fresh probe per case, because a flag raised by one setter would hide a later one that
        // fails to raise it.
        DisplayProbe probe(2, 2);
        c.act(probe);
        EXPECT_EQ(probe.m_bDirty != 0, c.dirty) << c.what;
        EXPECT_EQ(probe.normals, 0) << c.what << " rebuilt";
    }

    DisplayProbe probe(2, 2);
    // The default combines 0x01, 0x04 and 0x40. The show settings are bits of the same word, so a
    // getter returns the masked bit and not the argument: 5 for components reads back as 8, and 1
    // for black and white as 32, turning 0x45 into 0x65.
    EXPECT_EQ(probe.GetUpdateFlags(), 0x45);
    EXPECT_EQ(probe.GetShowComponents(), 0);
    probe.SetShowComponents(5);
    EXPECT_EQ(probe.GetShowComponents(), 8);
    probe.SetShowComponents(0);
    EXPECT_EQ(probe.GetShowComponents(), 0);
    probe.SetShowBW(1);
    EXPECT_EQ(probe.GetShowBW(), 32);
    EXPECT_EQ(probe.GetUpdateFlags(), 0x65);
    probe.SetShowBW(0);
    EXPECT_EQ(probe.GetShowBW(), 0);
    probe.SetMagnification(3.25f);
    EXPECT_EQ(probe.GetMagnification(), 3.25f);
    CImage::tagImageUpdate in{0x0102, 7, 0.75f, 0xABCDEF}, out{};
    probe.SetImageUpdate(&in);
    probe.GetImageUpdate(&out);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    EXPECT_EQ(probe.GetUpdateFlags(), 0x0102);
    probe.DrawSetForeColor(0x0000FF);
    probe.DrawSetBackColor(0x00FF00);
    CRect limits(1, 2, 3, 4);
    probe.DrawSetLimits(limits);
    EXPECT_EQ(probe.m_crFore, 0x0000FFu);
    EXPECT_EQ(probe.m_crBack, 0x00FF00u);
    EXPECT_EQ(probe.m_rcLimits, limits);
    // The thumbnail is handed out as it stands: nothing before a rebuild.
    EXPECT_EQ(probe.GetThumbnail()->GetSafeHandle(), nullptr);
}

// As the cases show, 0x01 takes the bits from UpdateNormal and 0x02 from UpdateDimmed, with 0x01
// winning when both are set. With neither, the bitmap is created black. 0x04 renews the thumbnail
// and 0x40 paints the map labels, even over the black bitmap of 0x44.
TEST(ImageDisplay, RebuildUnderEachUpdateFlag) {
    enum Bits { kNormal, kDimmed, kNone };
    struct Case {
        WORD flags;
        Bits bits;
        bool thumbnail;
        bool painted;
    };
    const Case cases[] = {
        {0x45, kNormal, true, true},   {0x01, kNormal, false, false}, {0x03, kNormal, false, false},
        {0x02, kDimmed, false, false}, {0x00, kNone, false, false},   {0x44, kNone, true, true},
        {0x06, kDimmed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        DisplayProbe probe(3, 2);
        probe.SetPixel(2, 1, {200, 100, 50});
        SetBackground(probe, 0, 0);
        probe.SetUpdateFlags(c.flags);
        // Taken right before the request, so that header fills during construction or setup do not
        // count.
        const int fills = probe.fills;
        CBitmap* bitmap = probe.GetBitmap();
        ASSERT_NE(bitmap->GetSafeHandle(), nullptr);
        EXPECT_EQ(probe.m_bDirty, 0);
        EXPECT_EQ(probe.fills, fills + 1);
        EXPECT_EQ(probe.normals, c.bits == kNormal ? 1 : 0);
        EXPECT_EQ(probe.dimmeds, c.bits == kDimmed ? 1 : 0);
        // Pixel (2, 1) differs from the fill and sits off both axes of symmetry, so swapped rows
        // or columns would show up.
        const Rgb fill = c.bits == kNormal ? kFill : c.bits == kDimmed ? Rgb{10, 20, 30} : Rgb{0, 0, 0};
        const Rgb odd = c.bits == kNormal ? Rgb{200, 100, 50} : c.bits == kDimmed ? Rgb{100, 50, 25} : Rgb{0, 0, 0};
        EXPECT_EQ(ColourAt(*bitmap, 0, 0), c.painted ? kBackground : fill);
        EXPECT_EQ(ColourAt(*bitmap, 1, 0), fill);
        EXPECT_EQ(ColourAt(*bitmap, 2, 1), odd);
        EXPECT_EQ(probe.GetThumbnail()->GetSafeHandle() != nullptr, c.thumbnail);
        // Not dirty: the same bitmap, not rebuilt.
        EXPECT_EQ(probe.GetBitmap(), bitmap);
        EXPECT_EQ(probe.normals + probe.dimmeds, c.bits == kNone ? 0 : 1);
    }
}

// At 24 and 32 bits the labels are painted. At 16, 8 and 1 the label pass writes one trace line
// and leaves the bi-level pixels as they were, while the bitmap itself and the thumbnail are still
// made and the dirty flag is still cleared.
TEST(ImageDisplay, BiLevelImageByScreenDepth) {
    struct Case {
        int depth;
        DWORD white, black;  // pixel values of the screen format
        const char* trace;   // none: the labels are painted
    };
    const Case cases[] = {
        {32, 0xFFFFFF, 0, nullptr},
        {24, 0xFFFFFF, 0, nullptr},
        {16, 0xFFFF, 0, "CImage::UpdateColourMap -- Bpp=16, is not implemented yet, bitmap not created\n"},
        {8, 0xFF, 0, "CImage::UpdateColourMap -- Bpp=8, is not implemented yet, bitmap not created\n"},
        {1, 1, 0, "CImage::UpdateColourMap -- Bpp=1, is not implemented yet, bitmap not created\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth);
        // Has to be in place before GetBitmap, because the display bitmap takes its depth from the
        // screen at the time of the rebuild.
        ScreenDepth screen(c.depth);
        BiLevelProbe image;
        image.Create(5, 3, 0xFFFFFF, L"page");
        image.SetRGBColor(1, 0, 0);
        image.SetRGBColor(4, 2, 0);
        SetBackground(image, 3, 1);
        // This pixel is both black and labelled. It must come out blue where labels are painted,
        // which proves that the label goes over the image, and black at the other depths.
        SetBackground(image, 4, 2);
        TraceLines trace;
        CBitmap* bitmap = image.GetBitmap();
        EXPECT_EQ(image.m_bDirty, 0);
        EXPECT_EQ(DepthOf(*bitmap), c.depth);
        std::vector<std::string> expected;
        if (c.trace) expected.push_back(c.trace);
        EXPECT_EQ(trace.lines(), expected);
        BITMAP bm{};
        bitmap->GetBitmap(&bm);
        const std::vector<BYTE> bits = BitsOf(*bitmap);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const BYTE* row = bits.data() + y * bm.bmWidthBytes;
                DWORD v = 0;
                // One-bit pixels are packed with the leftmost in the highest bit: x = 4 is read by
                // shifting right by 3. At other depths the bytes are joined lowest first, so at 24
                // bits x = 3 starts at byte 9.
                if (c.depth == 1)
                    v = (row[x / 8] >> (7 - x % 8)) & 1;
                else
                    for (int k = 0; k < c.depth / 8; ++k) v |= DWORD(row[x * c.depth / 8 + k]) << (8 * k);
                const bool black = (x == 1 && y == 0) || (x == 4 && y == 2);
                const bool background = (x == 3 && y == 1) || (x == 4 && y == 2);
                DWORD expect = black ? c.black : c.white;
                // Blue is the lowest byte of the pixel, so (0, 0, 192) reads as 0x0000C0 at both
                // paintable depths.
                if (background && !c.trace) expect = 0xC0;  // blue 192
                EXPECT_EQ(v, expect) << x << "," << y;
            }
        // The thumbnail was redrawn at the same depth.
        EXPECT_EQ(DepthOf(*image.GetThumbnail()), c.depth);
    }
}

// Pixel 0 is labelled in map 0 alone and keeps that colour. Pixel 1 is labelled in both maps, and
// the added map wins. Pixel 3 carries a type that is not visible, so the image shows through.
TEST(ImageDisplay, KorvaleIsPaintedAfterTheCurrentMap) {
    DisplayProbe probe(4, 1);
    SetBackground(probe, 0, 0);
    SetBackground(probe, 1, 0);
    CImageMap* korvale = probe.AddImageMap(PREDEFINED_KORVALE);
    ASSERT_NE(korvale, nullptr);
    EXPECT_NE(probe.m_bDirty, 0);
    korvale->SetMapByte(1, 0, BYTE(korvale->GetPTIndex(L"Text")));
    korvale->SetMapByte(2, 0, BYTE(korvale->GetPTIndex(L"Paper")));
    korvale->SetMapByte(3, 0, BYTE(korvale->GetPTIndex(L"Foreground")));  // not visible
    CBitmap* bitmap = probe.GetBitmap();
    EXPECT_EQ(ColourAt(*bitmap, 0, 0), kBackground);
    EXPECT_EQ(ColourAt(*bitmap, 1, 0), (Rgb{0, 192, 0}));
    EXPECT_EQ(ColourAt(*bitmap, 2, 0), (Rgb{192, 64, 64}));
    EXPECT_EQ(ColourAt(*bitmap, 3, 0), kFill);
}

TEST(ImageDisplay, ColourMapByIndexAndName) {
    DisplayProbe probe(3, 2);
    // Leaves the labels out of the rebuild, so that a colour found later can come only from the
    // direct calls.
    probe.SetUpdateFlags(UPDATE_NORMAL);
    SetBackground(probe, 1, 1);
    CBitmap* bitmap = probe.GetBitmap();
    ASSERT_EQ(ColourAt(*bitmap, 1, 1), kFill);
    TraceLines trace;
    // Index 1 is one past the single map. This, a negative index, an unknown name and a null name
    // are ignored without a trace line.
    probe.UpdateColourMap(1);
    probe.UpdateColourMap(-1);
    probe.UpdateColourMap(L"no such map");
    probe.UpdateColourMap(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(ColourAt(*bitmap, 1, 1), kFill);
    // The name is matched without regard to case. Painting goes straight into the existing display
    // bitmap, so the pointer fetched earlier shows the result without another GetBitmap.
    probe.UpdateColourMap(L"sTaNdArD");
    EXPECT_EQ(ColourAt(*bitmap, 1, 1), kBackground);
    EXPECT_TRUE(trace.lines().empty());

    // Without a display bitmap.
    DisplayProbe fresh(3, 2);
    // The index is valid here, but no rebuild has happened yet, so there is nothing to paint on.
    // This refusal does leave a trace line, unlike a bad index.
    fresh.UpdateColourMap(0);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"Invalid CBitmap object in CImage::UpdateColourMap()\n"});
}

// With -2 the map is 2 by 1, so just (0, 0) and (1, 0) of the 4 by 3 image are painted. With +3 it
// is 7 by 6 and covers the image, and the surplus labels must not be written past the bitmap's
// edges.
TEST(ImageDisplay, MapOfAnotherSizePaintsWhereBothOverlap) {
    for (int grow : {-2, 3}) {
        DisplayProbe probe(4, 3);
        CImageMap* map = probe.GetImageMap(0);
        map->ReSample(4 + grow, 3 + grow);
        const BYTE background = map->GetPTByteLabel(L"Background");
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x) map->SetMapByte(x, y, background);
        probe.SetDirty();
        CBitmap* bitmap = probe.GetBitmap();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(ColourAt(*bitmap, x, y), x < map->GetWidth() && y < map->GetHeight() ? kBackground : kFill)
                    << grow << ": " << x << "," << y;
    }
}

// GetBitmap returns a usable pointer even when creation fails, so callers have to test the handle.
// Because the flag stays set, the second request makes a new attempt, seen as a second trace line.
TEST(ImageDisplay, FailedRebuildStaysDirty) {
    DisplayProbe probe(0, 0);
    probe.SetDirty();
    TraceLines trace;
    CBitmap* bitmap = probe.GetBitmap();
    EXPECT_EQ(bitmap->GetSafeHandle(), nullptr);
    EXPECT_NE(probe.m_bDirty, 0);
    EXPECT_EQ(trace.lines(),
              std::vector<std::string>{"Failed to create CBitmap object in CHiColorImage::UpdateNormal()\n"});
    // The copy form survives it too, and the next request tries again.
    CBitmap copy;
    probe.GetBitmap(&copy);
    EXPECT_EQ(copy.GetSafeHandle(), nullptr);
    EXPECT_EQ(trace.lines().size(), 2u);
}

// The flag must rise along with the release, or the next GetBitmap would take the missing bitmap
// for a current one.
TEST(ImageDisplay, FreeMemoryForcesARebuild) {
    DisplayProbe probe(2, 2);
    probe.SetDirty();
    probe.GetBitmap();
    ASSERT_EQ(probe.normals, 1);
    probe.FreeMemory();
    EXPECT_NE(probe.m_bDirty, 0);
    EXPECT_NE(probe.GetBitmap()->GetSafeHandle(), nullptr);
    EXPECT_EQ(probe.normals, 2);
}

// The display bitmap is a cache. Writing a pixel does not invalidate it, so code that changes
// pixels has to call SetDirty once it is done; until then GetBitmap returns the old picture.
TEST(ImageDisplay, PixelChangesShowOnlyAfterSetDirty) {
    BiLevelProbe image;
    image.Create(2, 1, 0xFFFFFF, nullptr);
    image.SetUpdateFlags(UPDATE_NORMAL);
    EXPECT_EQ(ColourAt(*image.GetBitmap(), 0, 0), (Rgb{255, 255, 255}));
    image.SetRGBColor(0, 0, 0);
    EXPECT_EQ(image.m_bDirty, 0);
    EXPECT_EQ(ColourAt(*image.GetBitmap(), 0, 0), (Rgb{255, 255, 255}));
    image.SetDirty();
    EXPECT_EQ(ColourAt(*image.GetBitmap(), 0, 0), (Rgb{0, 0, 0}));
}

TEST(ImageDisplay, ThumbnailPlacement) {
    struct Case {
        int w, h;
        // Rectangle that the scaled picture takes inside the 100 by 100 thumbnail.
        int x, y, tw, th;
    };
    // The picture keeps its proportions and is centred, with fractions dropped. For 640 by 480 the
    // height is 75 and the top (100 - 75) / 2 = 12. For 7 by 3 the height is 42.86, cut to 42, and
    // the top is 29. The longer side may end at 99, as it does for widths 7 and 3.
    const Case cases[] = {
        {300, 150, 0, 25, 100, 50}, {150, 300, 25, 0, 50, 100}, {640, 480, 0, 12, 100, 75},
        {7, 3, 0, 29, 99, 42},      {3, 3, 0, 0, 99, 99},       {100, 100, 0, 0, 100, 100},
    };
    const Rgb green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        DisplayProbe probe(c.w, c.h, green);
        probe.SetUpdateFlags(UPDATE_NORMAL | UPDATE_THUMBNAIL);
        probe.GetBitmap();
        const CBitmap& thumbnail = *probe.GetThumbnail();
        BITMAP bm{};
        ASSERT_TRUE(thumbnail.GetBitmap(&bm));
        EXPECT_EQ(bm.bmWidth, 100);
        EXPECT_EQ(bm.bmHeight, 100);
        const std::vector<BYTE> bits = BitsOf(thumbnail);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                // Four bytes per pixel holds for a 32-bit thumbnail; this test sets no other
                // screen depth.
                const BYTE* p = bits.data() + y * bm.bmWidthBytes + x * 4;
                const Rgb got{p[2], p[1], p[0]};
                const bool content = x >= c.x && x < c.x + c.tw && y >= c.y && y < c.y + c.th;
                const bool frame = x == 0 || y == 0 || x == 99 || y == 99;
                // The order of the choices mirrors the layers: picture over black frame over blue
                // ground. At 300 by 150 the pixel (0, 30) is green although it lies on the frame.
                ASSERT_EQ(got, content ? green : frame ? black : blue) << x << "," << y;
            }
    }
}

TEST(ImageDisplay, ThumbnailStretchesTheDisplayBitmap) {
    // Columns of distinct colours: the thumbnail shows the column under the
    // centre of each of its pixels.
    DisplayProbe probe(4, 2);
    // Red encodes the column and green the row, so a sampled colour names its source pixel. The 4
    // by 2 image fills 100 by 50 starting at y = 25, 25 thumbnail pixels to a source pixel: (33,
    // 53) comes from column 1, row 1 and reads (60, 100, 7).
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) probe.SetPixel(x, y, {x * 60, y * 100, 7});
    probe.SetUpdateFlags(UPDATE_NORMAL | UPDATE_THUMBNAIL);
    probe.GetBitmap();
    for (int x = 0; x < 100; x += 11)
        for (int y = 25; y < 75; y += 7)
            EXPECT_EQ(ColourAt(*probe.GetThumbnail(), x, y), (Rgb{(x / 25) * 60, ((y - 25) / 25) * 100, 7}));
}

TEST(ImageDisplay, ThumbnailOfAnImageWithoutArea) {
    const int sizes[][2] = {{0, 0}, {5, 0}, {0, 5}};
    for (const auto& size : sizes) {
        DisplayProbe probe(size[0], size[1]);
        // Called directly, without a display bitmap. A zero side must not upset the scaling; the
        // result is the blue ground with its black frame and no picture.
        probe.UpdateThumbnail();
        EXPECT_EQ(ColourAt(*probe.GetThumbnail(), 50, 50), (Rgb{0, 0, 255}));
        EXPECT_EQ(ColourAt(*probe.GetThumbnail(), 0, 50), (Rgb{0, 0, 0}));
    }
}

TEST(ImageDisplay, ComponentColourSequence) {
    DisplayProbe probe(13, 1, {255, 255, 255});
    // Component i covers pixel i, so the row of pixels reads as the colour sequence. Number 4 is
    // hidden and uses up no colour: number 5 gets the (120, 0, 0) that would have been its own.
    for (int i = 0; i < 13; ++i) AddComponent(probe, {{0, i, i}}, i == 4 ? 0x0011 : 1);
    probe.SetUpdateFlags(UPDATE_NORMAL | UPDATE_SHOWCOMPONENTS);
    CBitmap copy;
    probe.GetBitmap(&copy);
    const Rgb expected[13] = {{0, 0, 0},    {30, 0, 0},   {60, 0, 0},  {90, 0, 0},  {255, 255, 255},
                              {120, 0, 0},  {150, 0, 0},  {180, 0, 0}, {210, 0, 0}, {240, 0, 0},
                              {100, 50, 0}, {130, 50, 0}, {160, 50, 0}};
    for (int x = 0; x < 13; ++x) EXPECT_EQ(ColourAt(copy, x, 0), expected[x]) << x;
    // The display bitmap itself is not drawn on.
    EXPECT_EQ(ColourAt(*probe.GetBitmap(), 0, 0), (Rgb{255, 255, 255}));
}

// A count of 200 is enough to wrap blue too. Red has 9 values in its first round and 6 in later
// ones, green first passes 255 at component 39, and blue does so at component 159, returning to
// 100.
TEST(ImageDisplay, ColourSequenceWrapsEveryChannel) {
    // Reference: the sequence stepped by hand from the rule.
    int r = 0, g = 0, b = 0;
    DisplayProbe probe(200, 1, {1, 2, 3});
    for (int i = 0; i < 200; ++i) AddComponent(probe, {{0, i, i}});
    probe.ShowPhysicalStructure(nullptr);  // no display bitmap yet: nothing
    probe.SetUpdateFlags(UPDATE_NORMAL);
    probe.GetBitmap();
    // A null target means the display bitmap itself. Nothing sets the dirty flag afterwards, so
    // the GetBitmap calls in the loop return the drawn bitmap and do not rebuild it.
    probe.ShowPhysicalStructure(nullptr);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(ColourAt(*probe.GetBitmap(), i, 0), (Rgb{r, g, b})) << i;
        r += 30;
        // A channel that overflows restarts at 100, not 0, and carries 50 into the next. The
        // checks must run red, green, blue, since a carry can push the next channel over in the
        // same step.
        if (r > 255) r = 100, g += 50;
        if (g > 255) g = 100, b += 50;
        if (b > 255) b = 100;
    }
}

// In this mode the colour depends on the type and not on the sequence: bit 0x02 gives black and
// 0x04 white, black wins when both are set, and a type with neither gives green.
TEST(ImageDisplay, ComponentsInBlackAndWhite) {
    DisplayProbe probe(4, 1);
    AddComponent(probe, {{0, 0, 0}}, 0x0002);
    AddComponent(probe, {{0, 1, 1}}, 0x0004);
    AddComponent(probe, {{0, 2, 2}}, 0x0006);
    AddComponent(probe, {{0, 3, 3}}, 0x0001);
    probe.SetUpdateFlags(UPDATE_NORMAL | UPDATE_SHOWCOMPONENTS | UPDATE_SHOWBW);
    CBitmap copy;
    probe.GetBitmap(&copy);
    const Rgb expected[4] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 255, 0}};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ColourAt(copy, x, 0), expected[x]) << x;
}

TEST(ImageDisplay, ComponentsOutsideTheBitmapAreClipped) {
    DisplayProbe probe(3, 2, {255, 255, 255});
    // Of these runs, just (0, 0) and (2, 1) fall inside the 3 by 2 bitmap. The others lie above,
    // below or to the right of it.
    AddComponent(probe, {{-1, 0, 2}, {0, -5, 0}, {1, 2, 9}, {2, 0, 2}, {0, 4, 6}});
    // Coordinates at the limits of int: a loop or width computed before clipping would overflow.
    // The vexed run added next puts the same strain on the second half of the overlay.
    AddComponent(probe, {{INT_MIN, 0, 2}, {INT_MAX, 0, 2}, {1, INT_MIN, INT_MIN + 2}, {0, INT_MAX - 2, INT_MAX}});
    probe.GetComponent(1)->GetVexed()->AddRun(INT_MAX, INT_MAX - 9, INT_MAX, 0);
    probe.SetUpdateFlags(UPDATE_NORMAL);
    CBitmap* bitmap = probe.GetBitmap();
    probe.ShowPhysicalStructure(nullptr);
    probe.OverlayComponent(0, nullptr, 0x05);
    probe.OverlayComponent(1, nullptr, 0x07);
    // Painted black, then blended with pure red: (127, 0, 0).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const bool inside = (x == 0 && y == 0) || (x == 2 && y == 1);
            EXPECT_EQ(ColourAt(*bitmap, x, y), inside ? (Rgb{127, 0, 0}) : (Rgb{255, 255, 255})) << x << "," << y;
        }
}

// On a 1-bit target each shown component is drawn as the outline of its bounding rectangle, not
// run by run.
TEST(ImageDisplay, ComponentOutlinesOnAOneBitBitmap) {
    DisplayProbe probe(8, 7);
    AddComponent(probe, {{1, 1, 6}, {3, 2, 2}, {5, 4, 4}});  // bounding rectangle (1, 1) .. (6, 5)
    AddComponent(probe, {{0, 7, 7}}, 0x0010);                // not shown
    CBitmap mono;
    ASSERT_TRUE(mono.CreateBitmap(8, 7, 1, 1, nullptr));
    // Rows of a bitmap are padded to 16 bits, so 8 pixels take 2 bytes and 7 rows take 14. This is
    // also why the check below steps by y * 2.
    const std::vector<BYTE> white(14, 0xFF);
    mono.SetBitmapBits(14, white.data());
    probe.ShowPhysicalStructure(&mono);
    const std::vector<BYTE> bits = BitsOf(mono);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) {
            // The outline stops one short of the inclusive right and bottom.
            const bool outline = x >= 1 && x <= 5 && y >= 1 && y <= 4 && (x == 1 || x == 5 || y == 1 || y == 4);
            EXPECT_EQ((bits[size_t(y * 2 + x / 8)] >> (7 - x % 8)) & 1, outline ? 0 : 1) << x << "," << y;
        }
    // Other depths stay as they are, without a trace line.
    CBitmap sixteen;
    ASSERT_TRUE(sixteen.CreateBitmap(8, 7, 1, 16, nullptr));
    TraceLines trace;
    probe.ShowPhysicalStructure(&sixteen);
    for (BYTE b : BitsOf(sixteen)) ASSERT_EQ(b, 0);
    EXPECT_TRUE(trace.lines().empty());
}

// Bit 0x01 blends the component towards red and 0x02 its vexed part towards green; 0x04 and 0x08
// raise the strength from 0xC0 to 0xFF. The tinted channel is averaged and the others are halved:
// red 20 gives (20 + 192) / 2 = 106, or (20 + 255) / 2 = 137 at full strength.
TEST(ImageDisplay, OverlayBlends) {
    struct Case {
        BYTE mode;
        Rgb component, vexed;
    };
    const Case cases[] = {
        {0x00, kFill, kFill},         {0x01, {106, 20, 30}, kFill}, {0x05, {137, 20, 30}, kFill},
        {0x02, kFill, {10, 116, 30}}, {0x0A, kFill, {10, 147, 30}}, {0x0F, {137, 20, 30}, {10, 147, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << int(c.mode));
        DisplayProbe probe(3, 1);
        CComp* comp = AddComponent(probe, {{0, 0, 0}});
        comp->GetVexed()->AddPoint(1, 0);
        AddComponent(probe, {{0, 2, 2}});  // not listed
        probe.SetUpdateFlags(UPDATE_NORMAL);
        CBitmap copy;
        probe.GetBitmap(&copy);
        // Indices 7 and -1 name no component. They are skipped and do not stop the valid entry
        // from being drawn.
        int listed[] = {0, 7, -1};
        probe.OverlayComponent(listed, 3, &copy, c.mode);
        EXPECT_EQ(ColourAt(copy, 0, 0), c.component);
        EXPECT_EQ(ColourAt(copy, 1, 0), c.vexed);
        EXPECT_EQ(ColourAt(copy, 2, 0), kFill);
    }
}

// An index equal to the count, a negative index, a null list and a target without a handle are
// refused silently. The valid call that follows shows that a null target by itself is no reason to
// refuse.
TEST(ImageDisplay, OverlayIndexFormAndRefusals) {
    DisplayProbe probe(2, 1);
    AddComponent(probe, {{0, 0, 1}});
    probe.SetUpdateFlags(UPDATE_NORMAL);
    CBitmap* bitmap = probe.GetBitmap();
    TraceLines trace;
    probe.OverlayComponent(1, nullptr, 0x05);  // the component count
    probe.OverlayComponent(-1, nullptr, 0x05);
    probe.OverlayComponent(nullptr, 1, nullptr, 0x05);
    CBitmap none;
    probe.OverlayComponent(0, &none, 0x05);
    EXPECT_EQ(ColourAt(*bitmap, 0, 0), kFill);
    probe.OverlayComponent(0, nullptr, 0x05);
    EXPECT_EQ(ColourAt(*bitmap, 1, 0), (Rgb{137, 20, 30}));
    EXPECT_TRUE(trace.lines().empty());
    // An overlay asked for by the flags is of component -1: nothing.
    probe.SetUpdateFlags(UPDATE_NORMAL | UPDATE_OVERLAY);
    CBitmap copy;
    probe.GetBitmap(&copy);
    EXPECT_EQ(ColourAt(copy, 0, 0), kFill);
}

// OverlayComponent reports a depth it cannot paint, in contrast to ShowPhysicalStructure, which
// leaves such a bitmap alone in silence.
TEST(ImageDisplay, OverlayAtUnpaintableDepths) {
    for (int depth : {16, 8, 1}) {
        DisplayProbe probe(2, 1);
        AddComponent(probe, {{0, 0, 1}});
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(2, 1, 1, UINT(depth), nullptr));
        TraceLines trace;
        probe.OverlayComponent(0, &bitmap, 0x03);
        EXPECT_EQ(trace.lines(), std::vector<std::string>{"CImage::OverlayComponent -- Bpp=" + std::to_string(depth) +
                                                          ", is not implemented yet, bitmap not created\n"});
        for (BYTE b : BitsOf(bitmap)) ASSERT_EQ(b, 0);
    }
}

TEST(ImageDisplay, BitmapCopyForm) {
    DisplayProbe probe(3, 2);
    probe.SetDirty();
    probe.GetBitmap(nullptr);  // nothing, not even a rebuild
    EXPECT_NE(probe.m_bDirty, 0);
    // The target is replaced by a bitmap of the image in the screen's format.
    CBitmap target;
    ASSERT_TRUE(target.CreateBitmap(9, 9, 1, 1, nullptr));
    {
        // Scoped so that it covers the rebuild and the copy alike. Both bitmaps then have 24 bits,
        // which the byte comparison after the block relies on.
        ScreenDepth screen(24);
        probe.GetBitmap(&target);
    }
    EXPECT_EQ(probe.m_bDirty, 0);
    BITMAP bm{};
    ASSERT_TRUE(target.GetBitmap(&bm));
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    EXPECT_EQ(BitsOf(target), BitsOf(*probe.GetBitmap()));
    // The display bitmap as its own target keeps its pixels and takes the drawings.
    AddComponent(probe, {{1, 2, 2}});
    probe.SetUpdateFlags(UPDATE_NORMAL | UPDATE_SHOWCOMPONENTS);
    // The inner call runs first and rebuilds, because SetUpdateFlags has set the dirty flag. The
    // outer call then gets its own display bitmap as target and must not release it before the
    // pixels are copied.
    probe.GetBitmap(probe.GetBitmap());
    EXPECT_EQ(ColourAt(*probe.GetBitmap(), 0, 0), kFill);
    EXPECT_EQ(ColourAt(*probe.GetBitmap(), 2, 1), (Rgb{0, 0, 0}));
}

TEST(ImageDisplay, PaintingMatchesPerPixelReference) {
    // Random pixels, random labels in both maps (mostly 0, in runs), random
    // visible types, random components partly outside the image, then the
    // copy with maps and components and an overlay; each pixel against the
    // rules applied one pixel at a time.
    std::mt19937 random(1104);
    for (int trial = 0; trial < 40; ++trial) {
        const int depth = trial % 2 ? 24 : 32;
        // Alternates the two paintable depths. At 24 bits a varying width also varies the padding
        // at the end of a row.
        ScreenDepth screen(depth);
        const int w = 1 + int(random() % 45), h = 1 + int(random() % 9);
        DisplayProbe probe(w, h);
        std::vector<Rgb> expected(size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Braces evaluate from left to right, so the three channels take their random
                // values in a fixed order.
                const Rgb c{int(random() % 256), int(random() % 256), int(random() % 256)};
                probe.SetPixel(x, y, c);
                expected[size_t(y * w + x)] = c;
            }
        CImageMap* maps[2] = {probe.GetImageMap(0), probe.AddImageMap(PREDEFINED_KORVALE)};
        for (CImageMap* map : maps) {
            // About a third of the types are hidden, so labels occur that must leave the pixel
            // alone.
            for (int t = 0; t < map->GetPTCount(); ++t) map->SetPTVisible(t, int(random() % 3 != 0));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (random() % 4 == 0) map->SetMapByte(x, y, BYTE(random() % 4 ? random() % 4 : random()));
        }
        // Map 0 goes first, so a visible label of the second map overwrites it. GetMapColour
        // returns false for a label that paints nothing, and the pixel then keeps its value.
        for (CImageMap* map : maps)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    BYTE r, g, b;
                    if (map->GetMapColour(map->GetMapByte(x, y), &r, &g, &b)) expected[size_t(y * w + x)] = {r, g, b};
                }
        const int count = int(random() % 6);
        for (int i = 0; i < count; ++i) {
            CComp* comp = probe.CreateNewComponent();
            for (int k = 0; k < 3; ++k) {
                // Rows range from -1 to h and starts from -2 to w + 1, so runs cross or miss each
                // edge of the image.
                const int y = int(random() % (h + 2)) - 1, xl = int(random() % (w + 4)) - 2;
                comp->AddRun(y, xl, xl + int(random() % 9), 0);
            }
            comp->SetType(random() % 4 ? 1 : 0x0011, 0);
        }
        int red = 0, green = 0, blue = 0;
        for (int i = 0; i < count; ++i) {
            CComp* comp = probe.GetComponent(i);
            // Leaves before the colour step at the end of the loop body, since a hidden component
            // takes no place in the sequence.
            if (comp->GetType() & 0x0010) continue;
            for (int r = 0; r < comp->GetMaxRun(); ++r) {
                const CComp::tagCompRun* run = comp->GetRun(r);
                for (int x = run->xl; x <= run->xr; ++x)
                    if (run->y >= 0 && run->y < h && x >= 0 && x < w) expected[size_t(run->y * w + x)] = {red, green, blue};
            }
            red += 30;
            if (red > 255) red = 100, green += 50;
            if (green > 255) green = 100, blue += 50;
            if (blue > 255) blue = 100;
        }
        // With one component both entries are 0, and it is blended twice: red 0 becomes 127, then
        // 191. With none the second entry is -1, and the call below passes a length of 0.
        int listed[] = {0, count - 1};
        const BYTE mode = BYTE(random() % 16);
        for (int k : listed) {
            // Unlike the drawing loop, this has no test for type 0x0010: hidden components are
            // overlaid when listed.
            if (k < 0 || k >= count || !(mode & 0x01)) continue;
            CComp* comp = probe.GetComponent(k);
            for (int r = 0; r < comp->GetMaxRun(); ++r) {
                const CComp::tagCompRun* run = comp->GetRun(r);
                for (int x = run->xl; x <= run->xr; ++x) {
                    if (run->y < 0 || run->y >= h || x < 0 || x >= w) continue;
                    Rgb& c = expected[size_t(run->y * w + x)];
                    c = {(c.r + ((mode & 0x04) ? 0xFF : 0xC0)) / 2, c.g / 2, c.b / 2};
                }
            }
        }
        probe.SetUpdateFlags(UPDATE_NORMAL | UPDATE_COLOURMAP | UPDATE_SHOWCOMPONENTS);
        CBitmap copy;
        probe.GetBitmap(&copy);
        // Must follow GetBitmap, which replaces the contents of the copy. The mask drops the vexed
        // bits, because the reference works out the component blend alone.
        probe.OverlayComponent(listed, count > 0 ? 2 : 0, &copy, BYTE(mode & 0x05));
        ASSERT_EQ(DepthOf(copy), depth);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(ColourAt(copy, x, y), expected[size_t(y * w + x)]) << "trial " << trial << ": " << x << "," << y;
    }
}
