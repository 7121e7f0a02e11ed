// States that the pixel classes share: the bounds of creation, sources of
// none, copies from an image that borrows the copier's arrays, images
// without pixel arrays, and conversions chosen by the class of the source.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "locolorimage.h"
#include "pixel_test_util.h"

namespace {

// A pixel class by name, made new.
struct PixelClass {
    const char* name;
    std::function<std::unique_ptr<CImage>()> make;
};

template <class Image>
PixelClass classOf(const char* name) {
    return {name, [] { return std::unique_ptr<CImage>(new Image); }};
}

// The classes that have a Create of their own.
std::vector<PixelClass> creatable() {
    return {classOf<CBiLevelImage>("bi-level"), classOf<CGreyScaleImage>("grey-scale"),
            classOf<CHiColorImage>("true-colour")};
}

// What a test can see of an image without reaching inside it.
struct Seen {
    int width, height, maps;
    std::vector<DWORD> colours;
    bool operator==(const Seen&) const = default;
};

Seen seen(CImage& image) {
    return {image.GetWidth(), image.GetHeight(), image.GetImageMapCount(), ColoursOf(image)};
}

}  // namespace

TEST(PixelStates, CreateRefusesGeometryBeyondTheBoundsAndKeepsTheImage) {
    struct Geometry {
        int width, height;
    };
    const Geometry refused[] = {
        {-1, 4},      {4, -1},         {(1 << 20) + 1, 1}, {1, (1 << 20) + 1}, {1 << 26, 1},
        {1 << 28, 1}, {INT_MAX, 1},    {1 << 20, 1 << 20}, {1 << 20, 1 << 11},
    };
    const Geometry accepted[] = {{1 << 20, 1}, {1, 1 << 20}, {0, 5}, {5, 0}};
    for (const PixelClass& c : creatable()) {
        std::unique_ptr<CImage> image = c.make();
        ASSERT_EQ(image->Create(3, 2, 0xFFFFFF, L"kept"), 1) << c.name;
        image->SetRGBColor(1, 1, 0);
        const Seen before = seen(*image);
        for (const Geometry& g : refused) {
            EXPECT_EQ(image->Create(g.width, g.height, 0, L"new"), 0) << c.name << " " << g.width << "x" << g.height;
            EXPECT_EQ(seen(*image), before) << c.name << " " << g.width << "x" << g.height;
            EXPECT_STREQ(image->GetName(), L"kept") << c.name;
        }
        for (const Geometry& g : accepted) {
            std::unique_ptr<CImage> fresh = c.make();
            EXPECT_EQ(fresh->Create(g.width, g.height, 0, nullptr), 1) << c.name << " " << g.width << "x" << g.height;
            EXPECT_EQ(fresh->GetWidth(), g.width) << c.name;
        }
    }
}

namespace {

// Every pixel class, each made 3 x 2 with a pattern of its own: the three
// with a Create of their own from it, the palette class from a bi-level
// image.
struct Made {
    const char* name;
    std::function<std::unique_ptr<CImage>()> make;
};

template <class Image>
std::unique_ptr<CImage> created(DWORD colour) {
    auto image = std::make_unique<Image>();
    image->Create(3, 2, colour, L"made");
    image->SetRGBColor(0, 0, 0);
    image->SetRGBColor(2, 1, 0);
    return image;
}

std::vector<Made> everyClass() {
    return {{"bi-level", [] { return created<CBiLevelImage>(0xFFFFFF); }},
            {"grey-scale", [] { return created<CGreyScaleImage>(0x405060); }},
            {"true-colour", [] { return created<CHiColorImage>(0x405060); }},
            {"palette", [] {
                 auto source = created<CBiLevelImage>(0xFFFFFF);
                 auto image = std::make_unique<CLoColorImage>();
                 image->CreateFromImage(source.get(), 0);
                 return std::unique_ptr<CImage>(std::move(image));
             }}};
}

}  // namespace

TEST(PixelStates, ASourceOfNoneIsRefusedAndChangesNothing) {
    for (const Made& c : everyClass()) {
        std::unique_ptr<CImage> image = c.make();
        const Seen before = seen(*image);
        EXPECT_EQ(image->CreateFromImage(nullptr, 0), 0) << c.name;
        EXPECT_EQ(image->CreateDuplicate(nullptr, 0), 0) << c.name;
        EXPECT_EQ(image->CreateDuplicate(nullptr, 1), 0) << c.name;
        EXPECT_EQ(seen(*image), before) << c.name;
        EXPECT_STREQ(image->GetName(), L"made") << c.name;
    }
    CImage base;
    EXPECT_EQ(base.CreateDuplicate(nullptr, 0), 0);
    EXPECT_EQ(base.CreateFromImage(nullptr, 0), 0);
    EXPECT_EQ(base.GetImageMapCount(), 0);
}

TEST(PixelStates, CopyingFromAnImageThatBorrowsTheCopiersArraysCopiesFirst) {
    // b borrows a's arrays; a then copies or converts b, which reads them.
    struct Copy {
        const char* what;
        std::function<int(CImage&, CImage&)> copy;
        bool keepsBorrower;  // b may still read its borrowed arrays
    };
    const Copy copies[] = {
        {"duplicate", [](CImage& a, CImage& b) { return a.CreateDuplicate(&b, 0); }, true},
        {"duplicate by reference", [](CImage& a, CImage& b) { return a.CreateDuplicate(&b, 1); }, true},
        {"convert", [](CImage& a, CImage& b) { return a.CreateFromImage(&b, 0); }, false},
    };
    for (const Made& c : everyClass()) {
        for (const Copy& copy : copies) {
            std::unique_ptr<CImage> a = c.make();
            std::unique_ptr<CImage> b = c.make();
            const std::vector<DWORD> colours = ColoursOf(*a);
            ASSERT_EQ(b->CreateDuplicate(a.get(), 1), 1) << c.name;
            EXPECT_EQ(copy.copy(*a, *b), 1) << c.name << ", " << copy.what;
            EXPECT_EQ(ColoursOf(*a), colours) << c.name << ", " << copy.what;
            EXPECT_EQ(a->GetArraysByReference(), 0) << c.name << ", " << copy.what;
            if (copy.keepsBorrower) {
                EXPECT_EQ(ColoursOf(*b), colours) << c.name << ", " << copy.what;
            }
            // a owns its arrays, b borrows: deleting both frees each once.
        }
    }
}

namespace {

// A bi-level image whose bytes a test sets as they are (a TIFF file of
// more bits a pixel leaves bytes other than 0 and 1).
class RawBiLevel : public CBiLevelImage {
public:
    using CBiLevelImage::PrivateSetByte;
};

}  // namespace

TEST(PixelStates, ConversionsGoByTheClassOfTheSourceNotItsFlags) {
    // Three pixels of each source class, each source carrying the flag of
    // another class besides its own.
    RawBiLevel bilevel;
    bilevel.Create(3, 1, 0, L"source");
    for (int x = 0; x < 3; ++x) bilevel.PrivateSetByte(x, 0, static_cast<BYTE>(x));  // bytes 0, 1, 2
    bilevel.AddType(IMAGE_TYPE_GREYSCALE);
    PixelSource<CGreyScaleImage> grey(3, 1);
    for (int x = 0; x < 3; ++x) grey.SetRed(x, 0, BYTE(std::vector<int>{0, 77, 200}[x]));
    grey.AddType(IMAGE_TYPE_BILEVEL);
    PixelSource<CHiColorImage> colour(3, 1);
    colour.Set(0, 0, 0x0000FF);  // luminance 76.5
    colour.Set(1, 0, 0x00FF00);  // 150.45
    colour.Set(2, 0, 0xFFFFFF);
    colour.AddType(IMAGE_TYPE_LOCOLOR);
    PixelSource<CBiLevelImage> blackWhiteWhite(3, 1);
    blackWhiteWhite.Set(1, 0, 0xFFFFFF);
    blackWhiteWhite.Set(2, 0, 0xFFFFFF);
    CLoColorImage palette;
    palette.CreateFromImage(&blackWhiteWhite, 0);
    palette.AddType(IMAGE_TYPE_HICOLOR);

    constexpr DWORD W = 0xFFFFFF;
    struct Case {
        const char* what;
        CImage* source;
        std::vector<DWORD> biLevel, greyScale, loColor, hiColor;
    };
    const Case cases[] = {
        // Bi-level bytes: only 1 is white, except to a bi-level copy, whose
        // accessors take any non-zero byte as white.
        {"bi-level", &bilevel, {0, W, W}, {0, W, 0}, {0, W, 0}, {0, W, 0}},
        {"grey-scale", &grey, {0, 0, W}, {0, 0x4D4D4D, 0xC8C8C8}, {0, 0x4D4D4D, 0xC8C8C8}, {0, 0x4D4D4D, 0xC8C8C8}},
        {"true-colour", &colour, {0, W, W}, {0x4C4C4C, 0x969696, W}, {0, 0, 0}, {0x0000FF, 0x00FF00, W}},
        {"palette", &palette, {0, 0, 0}, {0, 0, 0}, {0, W, W}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CBiLevelImage toBiLevel;
        CGreyScaleImage toGreyScale;
        CLoColorImage toLoColor;
        CHiColorImage toHiColor;
        const std::pair<CImage*, const std::vector<DWORD>*> targets[] = {
            {&toBiLevel, &c.biLevel}, {&toGreyScale, &c.greyScale}, {&toLoColor, &c.loColor}, {&toHiColor, &c.hiColor}};
        for (const auto& [target, expected] : targets) {
            ASSERT_EQ(target->CreateFromImage(c.source, 0), 1) << c.what;
            EXPECT_EQ(ColoursOf(*target), *expected) << c.what << " to " << target->GetRuntimeClass()->m_lpszClassName;
        }
    }
}

namespace {

// An image of the class of lender loaded from the record of an image that
// borrowed lender's arrays: it has lender's size, maps and one component,
// but no pixel arrays.
std::unique_ptr<CImage> loadedWithoutArrays(CImage& lender) {
    std::unique_ptr<CImage> borrower(static_cast<CImage*>(lender.GetRuntimeClass()->CreateObject()));
    borrower->CreateDuplicate(&lender, 1);
    borrower->CreateNewComponent()->AddRun(1, 0, 1, 0);
    const std::vector<BYTE> record = StoreObject(borrower.get());
    std::unique_ptr<CImage> loaded = LoadAs<CImage>(record);
    EXPECT_EQ(loaded->GetArraysByReference(), 1);
    EXPECT_EQ(loaded->UpdateNormal(), nullptr);
    return loaded;
}

}  // namespace

TEST(PixelStates, WithoutPixelArraysEveryOperationGivesTheEmptyAnswer) {
    // Each operation with its answer, or 0 where it has none; nothing may
    // change either way.
    struct Operation {
        const char* name;
        std::function<long long(CImage&)> call;
    };
    const Operation operations[] = {
        {"GetRed", [](CImage& i) { return i.GetRed(1, 1); }},
        {"GetGreen", [](CImage& i) { return i.GetGreen(1, 1); }},
        {"GetBlue", [](CImage& i) { return i.GetBlue(1, 1); }},
        {"GetRGBColor", [](CImage& i) { return i.GetRGBColor(1, 1); }},
        {"SetRed", [](CImage& i) { return i.SetRed(1, 1, 9), 0; }},
        {"SetGreen", [](CImage& i) { return i.SetGreen(1, 1, 9), 0; }},
        {"SetBlue", [](CImage& i) { return i.SetBlue(1, 1, 9), 0; }},
        {"SetRGBColor", [](CImage& i) { return i.SetRGBColor(1, 1, 0x123456), 0; }},
        {"Clear", [](CImage& i) { return i.Clear(255, 255, 255), 0; }},
        {"GetNegative", [](CImage& i) { return i.GetNegative(), 0; }},
        {"DrawComponents", [](CImage& i) { return i.DrawComponents(0), 0; }},
        {"CCAnalysis", [](CImage& i) { return i.CCAnalysis(1) && i.IsKindOf(RUNTIME_CLASS(CBiLevelImage)); }},
        {"BBAnalysis",
         [](CImage& i) {
             RECT* boxes = nullptr;
             int count = -1;
             const int result = i.BBAnalysis(&boxes, &count, CRect(-1, -1, -1, -1), 1);
             delete[] boxes;
             return result || boxes || count != -1;
         }},
        {"GetProjection",
         [](CImage& i) {
             std::vector<long> rows(4, -1), columns(6, -1);
             i.GetProjection(0, 0, 6, 4, rows.data(), columns.data(), 0x11);
             long long sum = 0;
             for (long v : rows) sum += v != 0 && v != -1;
             for (long v : columns) sum += v != 0 && v != -1;
             return sum;
         }},
        {"UpdateDimmed",
         [](CImage& i) {
             BYTE* bits = i.UpdateDimmed();
             delete[] bits;
             return bits != nullptr;
         }},
        {"GetAverageColour", [](CImage& i) { return i.GetAverageColour(-1, 0); }},
        {"ReSample", [](CImage& i) { return i.ReSample(3, 2, 100); }},
        {"Rotate area", [](CImage& i) { return i.Rotate(CRect(0, 0, 6, 4), 0.3, 0, 1), 0; }},
        {"Rotate", [](CImage& i) { return i.Rotate(0.3, 0, 0), 0; }},
        {"Tilt", [](CImage& i) { return i.Tilt(0.3, 3), 0; }},
        {"Crop", [](CImage& i) { return i.Crop(1, 1, 2, 2), 0; }},
        {"backup", [](CImage& i) { return !i.CreateBackup() + !i.DiscardBackup(); }},
        {"display",
         [](CImage& i) {
             i.SetDirty();
             i.GetBitmap();
             CBitmap copy;
             i.GetBitmap(&copy);
             return 0;
         }},
        {"ExportTIFF",
         [](CImage& i) {
             const std::string folder = ::testing::TempDir();
             return i.ExportTIFF((std::wstring(folder.begin(), folder.end()) + L"never-written.tif").c_str());
         }},
    };
    for (const Made& c : everyClass()) {
        std::unique_ptr<CImage> source = c.make();
        source->ReSample(6, 4, 1);
        std::unique_ptr<CImage> image = loadedWithoutArrays(*source);
        ASSERT_EQ(image->GetWidth(), 6) << c.name;
        for (const Operation& op : operations) {
            EXPECT_EQ(op.call(*image), 0) << c.name << ", " << op.name;
            EXPECT_EQ(image->GetWidth(), 6) << c.name << ", " << op.name;
            EXPECT_EQ(image->GetHeight(), 4) << c.name << ", " << op.name;
            EXPECT_EQ(image->GetMaxComponent(), 1) << c.name << ", " << op.name;
            EXPECT_EQ(image->UpdateNormal(), nullptr) << c.name << ", " << op.name;
        }
        // Read as the source of a conversion into each class, it gives an
        // image with nothing converted.
        for (const Made& target : everyClass()) {
            std::unique_ptr<CImage> converted = target.make();
            ASSERT_EQ(converted->CreateFromImage(image.get(), 0), 1) << c.name << " to " << target.name;
            EXPECT_EQ(converted->GetWidth(), 6);
            EXPECT_EQ(ColoursOf(*converted), std::vector<DWORD>(24, 0)) << c.name << " to " << target.name;
        }
    }
}

TEST(PixelStates, SetReferenceImageKeepsTheByReferenceFlagTrue) {
    for (const Made& c : everyClass()) {
        std::unique_ptr<CImage> lender = c.make();
        std::unique_ptr<CImage> image = c.make();
        image->SetRGBColor(0, 0, 0xFFFFFF);
        image->SetRGBColor(1, 0, 0);
        const std::vector<DWORD> lent = ColoursOf(*lender), own = ColoursOf(*image);
        ASSERT_NE(lent, own) << c.name;

        // A duplicate by reference told it has none keeps its own copy.
        std::unique_ptr<CImage> borrower = c.make();
        borrower->CreateDuplicate(lender.get(), 1);
        borrower->SetReferenceImage(nullptr);
        EXPECT_EQ(borrower->GetArraysByReference(), 0) << c.name;
        if (!borrower->IsKindOf(RUNTIME_CLASS(CHiColorImage))) {
            EXPECT_EQ(ColoursOf(*borrower), lent) << c.name;
        }

        // An owner given a reference borrows it; its own arrays go.
        image->SetReferenceImage(lender.get());
        EXPECT_EQ(image->GetArraysByReference(), 1) << c.name;
        EXPECT_EQ(ColoursOf(*image), lent) << c.name;
        // Told it has none, it takes a copy of its own (the true-colour
        // class a zero buffer).
        const std::vector<DWORD> kept =
            image->IsKindOf(RUNTIME_CLASS(CHiColorImage)) ? std::vector<DWORD>(6, 0) : lent;
        image->SetReferenceImage(nullptr);
        EXPECT_EQ(image->GetArraysByReference(), 0) << c.name;
        EXPECT_EQ(ColoursOf(*image), kept) << c.name;
        lender->SetRGBColor(2, 1, 0xFFFFFF);  // no longer shown
        EXPECT_EQ(ColoursOf(*image), kept) << c.name;
        lender->SetRGBColor(2, 1, 0);
        // The copy goes when it borrows again, and comes back once more.
        image->SetReferenceImage(lender.get());
        image->SetReferenceImage(nullptr);
        EXPECT_EQ(ColoursOf(*image), kept) << c.name;

        // References that cannot lend change nothing: another class, another
        // size.
        CGreyScaleImage grey;
        grey.Create(3, 2, 0, nullptr);
        CBiLevelImage bilevel;
        bilevel.Create(3, 2, 0, nullptr);
        std::unique_ptr<CImage> smaller = c.make();
        smaller->Crop(0, 0, 2, 2);
        for (CImage* other : {static_cast<CImage*>(&grey), static_cast<CImage*>(&bilevel), smaller.get()}) {
            if (other->GetRuntimeClass() == image->GetRuntimeClass() && other->GetWidth() == 3) continue;
            image->SetReferenceImage(other);
            EXPECT_EQ(image->GetArraysByReference(), 0) << c.name;
            EXPECT_EQ(ColoursOf(*image), kept) << c.name;
        }
        // Lender, borrower and copies each free what they own once.
    }
}
