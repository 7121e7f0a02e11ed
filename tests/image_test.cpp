// CImage base class: construction, the Create family, freeing, name, title,
// type, row layout, addressing helpers, backups and the keep-alive loop.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "comp.h"
#include "image_probe.h"
#include "imagemap.h"

// This defines the run-time class data that DECLARE_SERIAL declares, so it must stand in exactly
// one source file. An archive creates the object without arguments, which the constructor's
// default bit depth allows.
IMPLEMENT_SERIAL(ProbeImage, CImage, VERSIONABLE_SCHEMA | 1)

TEST(ImageBase, NewImageHasDefaults) {
    ProbeImage image;
    EXPECT_EQ(image.GetType(), IMAGE_TYPE_BASE);
    EXPECT_EQ(image.GetImageMapCount(), 0);
    EXPECT_EQ(image.m_nCurrentMap, -1);
    EXPECT_EQ(image.m_Update.wFlags, 0x45);
    EXPECT_EQ(image.m_Update.fMagnification, 1.0f);
    EXPECT_EQ(image.m_Update.crColour, 0xFFFFFFu);
    EXPECT_EQ(sizeof(CImage::tagImageUpdate), 12u);
    EXPECT_EQ(image.m_crFore, 0u);
    EXPECT_EQ(image.m_crBack, 0xFFFFFFu);
    EXPECT_TRUE(image.m_rcLimits.IsRectNull());
    EXPECT_EQ(image.m_nComponentCount, 0);
    EXPECT_EQ(image.m_bAbort, 0);
    EXPECT_EQ(image.m_bDirty, 0);
    EXPECT_EQ(image.GetName(), nullptr);
}

TEST(ImageBase, CreateSetsUpGeometryAndStandardMap) {
    ProbeImage image;
    EXPECT_EQ(image.Create(7, 5, 0, L"page"), 1);
    EXPECT_EQ(image.GetWidth(), 7);
    EXPECT_EQ(image.GetHeight(), 5);
    EXPECT_EQ(image.GetNumberOfPixels(), 35);
    EXPECT_EQ(image.GetDPI(), 1);
    EXPECT_EQ(image.m_anResolution[1], 1);
    EXPECT_EQ(image.m_anResolution[2], 1);
    EXPECT_EQ(image.m_bDirty, 1);
    EXPECT_STREQ(image.GetName(), L"page");
    ASSERT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.m_nCurrentMap, 0);
    CImageMap* map = image.GetImageMap(0);
    EXPECT_EQ(map->GetName(), L"Standard");
    EXPECT_EQ(map->GetImage(), &image);
    EXPECT_EQ(map->GetWidth(), 7);
    EXPECT_EQ(map->GetHeight(), 5);

    // Again on the image in use, with its own name: the old maps go.
    image.AddImageMap(PREDEFINED_KORVALE);
    // GetName hands over the image's own text, so Create must not lose it while clearing the
    // previous state. Only the new 3 x 2 standard map remains, without the added one.
    EXPECT_EQ(image.Create(3, 2, 0, image.GetName()), 1);
    EXPECT_STREQ(image.GetName(), L"page");
    ASSERT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.GetImageMap(0)->GetWidth(), 3);
}

TEST(ImageBase, CreateDuplicateCopiesMapsButNotTypeOrDisplay) {
    ProbeImage source(32);
    source.Create(4, 3, 0, L"src");
    source.AddImageMap(PREDEFINED_KORVALE);
    source.m_nCurrentMap = 1;
    source.AddType(0x100);
    source.SetDPI(300);
    source.GetImageMap(1)->SetMapByte(2, 1, 9);

    ProbeImage copy(8);
    EXPECT_EQ(copy.CreateDuplicate(&source, 1), 1);
    // CreateDuplicate takes the source's bit depth, 8 becoming 32, while CreateFromImage below
    // keeps the target's own 8. The second argument ends up as the by-reference flag.
    EXPECT_EQ(copy.m_nBitsPerPixel, 32);
    EXPECT_EQ(copy.GetArraysByReference(), 1);
    EXPECT_EQ(copy.GetDPI(), 1);
    EXPECT_EQ(copy.GetType(), IMAGE_TYPE_BASE);
    EXPECT_STREQ(copy.GetName(), L"src");
    ASSERT_EQ(copy.GetImageMapCount(), 2);
    EXPECT_EQ(copy.m_nCurrentMap, 1);
    EXPECT_EQ(copy.GetImageMap(1)->GetImage(), &copy);
    EXPECT_EQ(copy.GetImageMap(1)->GetMapByte(2, 1), 9);
    EXPECT_NE(copy.GetImageMap(1), source.GetImageMap(1));

    ProbeImage converted(8);
    EXPECT_EQ(converted.CreateFromImage(&source, 0), 1);
    EXPECT_EQ(converted.m_nBitsPerPixel, 8);
    EXPECT_EQ(converted.GetArraysByReference(), 0);
    EXPECT_EQ(converted.GetImageMapCount(), 2);

    // Again on images in use: the old maps make way (nothing leaks), and
    // the image itself as source changes nothing.
    EXPECT_EQ(copy.CreateDuplicate(&converted, 0), 1);
    EXPECT_EQ(converted.CreateFromImage(&copy, 0), 1);
    for (ProbeImage* image : {&copy, &converted}) {
        EXPECT_EQ(image->CreateDuplicate(image, 0), 1);
        EXPECT_EQ(image->CreateFromImage(image, 0), 1);
        ASSERT_EQ(image->GetImageMapCount(), 2);
        EXPECT_EQ(image->GetImageMap(1)->GetImage(), image);
        EXPECT_EQ(image->GetImageMap(1)->GetMapByte(2, 1), 9);
    }
}

TEST(ImageBase, FreeMemoryKeepsOnlyTheCurrentMapAsStandard) {
    ProbeImage image;
    image.Create(3, 3, 0, nullptr);
    image.AddImageMap(L"one", MAP_KIND_LABELS);
    CImageMap* third = image.AddImageMap(L"two", MAP_KIND_LABELS);
    third->SetMapByte(1, 1, 5);
    image.m_nCurrentMap = 2;
    CComp* component = new CComp;
    // The image takes over the array and the component and frees them itself, so nothing is
    // deleted in the test.
    image.m_ppComponents = new CComp*[1]{component};
    image.m_nComponentCount = 1;
    image.m_bDirty = 0;
    image.FreeMemory();
    ASSERT_EQ(image.m_nComponentCount, 1);  // components stay
    EXPECT_EQ(image.m_ppComponents[0], component);
    ASSERT_EQ(image.GetImageMapCount(), 1);
    // Map 2 survives as the same object: it moves to index 0, takes the name and kind of a
    // standard map, and keeps its label 5.
    EXPECT_EQ(image.GetImageMap(0), third);
    EXPECT_EQ(third->GetName(), L"Standard");
    EXPECT_EQ(third->GetKind(), MAP_KIND_FLAGS);
    EXPECT_EQ(third->GetMapByte(1, 1), 5);  // labels stay
    EXPECT_EQ(image.m_nCurrentMap, 0);
    EXPECT_EQ(image.m_bDirty, 1);
}

TEST(ImageBase, FreeMemoryWithACurrentIndexThatNamesNoMapKeepsMapZero) {
    ProbeImage image;
    image.Create(3, 3, 0, nullptr);
    CImageMap* first = image.GetImageMap(0);
    image.AddImageMap(L"other", MAP_KIND_FLAGS);
    image.m_nCurrentMap = -1;
    image.FreeMemory();
    ASSERT_EQ(image.GetImageMapCount(), 1);
    EXPECT_EQ(image.GetImageMap(0), first);
    EXPECT_EQ(image.m_nCurrentMap, 0);
}

TEST(ImageBase, FreeMemEmptiesAndIsHarmlessTwice) {
    ProbeImage image;
    image.Create(3, 3, 0, L"x");
    image.m_ppComponents = new CComp*[2]{new CComp, new CComp};
    image.m_nComponentCount = 2;
    for (int pass = 0; pass < 2; ++pass) {
        // The mark is cleared on each pass, so the second pass shows that FreeMem sets it even
        // when there was nothing left to free.
        image.m_bDirty = 0;
        image.FreeMem();
        EXPECT_EQ(image.GetImageMapCount(), 0);
        EXPECT_EQ(image.m_nCurrentMap, -1);
        EXPECT_EQ(image.GetName(), nullptr);
        EXPECT_EQ(image.m_nComponentCount, 0);
        EXPECT_EQ(image.m_bDirty, 1);
    }
    EXPECT_EQ(image.Create(2, 2, 0, nullptr), 1);  // an emptied image can be created again
}

TEST(ImageBase, NameResolutionAndType) {
    ProbeImage image;
    image.SetName(L"abc");
    // The argument points to the very text being replaced, so it must be copied before the old
    // text is freed.
    image.SetName(image.GetName());  // its own name
    EXPECT_STREQ(image.GetName(), L"abc");
    image.SetName(nullptr);
    EXPECT_EQ(image.GetName(), nullptr);

    image.SetDPI(300);
    EXPECT_EQ(image.GetDPI(), 300);
    EXPECT_EQ(image.m_anResolution[1], 300);
    EXPECT_EQ(image.m_anResolution[2], 0);
    image.SetDPI(1, 2, 3);
    EXPECT_EQ(image.m_anResolution[2], 3);

    // The image already has bit 0x01, so adding 0x0A gives 0x0B, and taking 0x02 away leaves 0x09.
    EXPECT_EQ(image.AddType(0x0A), 0x0Bu);
    EXPECT_EQ(image.IsType(0x0A), 1);
    EXPECT_EQ(image.RemoveType(0x02), 0x09u);
    // IsType asks for all the given bits: 0x09 & 0x0A is 0x08, not 0x0A, so the answer is 0.
    // Asking for no bits is always met.
    EXPECT_EQ(image.IsType(0x0A), 0);
    EXPECT_EQ(image.IsType(0), 1);
    // The static form takes the image's type first and the bits asked for second; the other way
    // round this call would give 1.
    EXPECT_EQ(CImage::IsType(0x08, 0x0A), 0);
    EXPECT_EQ(CImage::IsType(0, 0), 1);
}

TEST(ImageBase, TitleParts) {
    struct Case {
        DWORD type;
        const wchar_t* name;
        // Bit 1 asks for the name and bit 2 for the colour word, each followed by a space. A
        // missing name still adds its space, so a null name with parts 3 and a bi-level type gives
        // " BiLevel ".
        WORD parts;
        const wchar_t* title;
    } cases[] = {
        {IMAGE_TYPE_BASE, L"n", 0, L""},
        {IMAGE_TYPE_BASE, nullptr, 1, L" "},
        {IMAGE_TYPE_GREYSCALE, L"scan", 3, L"scan Unknown "},
        {IMAGE_TYPE_HICOLOR, L"scan", 2, L"HiColor "},
        {IMAGE_TYPE_LOCOLOR, nullptr, 2, L"LoColor "},
        {IMAGE_TYPE_BILEVEL, nullptr, 3, L" BiLevel "},
        {IMAGE_TYPE_BASE, nullptr, 2, L"Unknown "},
    };
    for (const Case& c : cases) {
        ProbeImage image;
        image.RemoveType(0xFFFFFFFF);
        image.AddType(c.type);
        image.SetName(c.name);
        EXPECT_EQ(image.GetTitle(c.parts), CString(c.title)) << c.parts << " " << c.type;
    }
}

TEST(ImageBase, ReferenceBackupAndAreaBaseBehaviour) {
    ProbeImage image;
    image.Create(20, 20, 0, nullptr);
    image.SetReferenceImage(nullptr);
    EXPECT_EQ(image.GetArraysByReference(), 0);
    ProbeImage other;
    image.SetReferenceImage(&other);
    EXPECT_EQ(image.GetArraysByReference(), 1);

    EXPECT_EQ(image.CreateBackup(), 1);
    EXPECT_EQ(image.DiscardBackup(), 1);

    // An empty rectangle stands for the whole image and is written back as such, here 20 x 20.
    RECT all = {0, 0, 0, 0};
    image.HistogramEqualization(all);
    EXPECT_EQ(CRect(all), CRect(0, 0, 20, 20));

    // Left and right, and top and bottom, are out of order: sorting gives (10, 5, 30, 40), and
    // clipping to the 20 x 20 image leaves (10, 5, 20, 20).
    RECT area = {30, 40, 10, 5};
    EXPECT_EQ(image.GetHistograms(nullptr, 0, area, 0, -1, 0), 1);
    EXPECT_EQ(CRect(area), CRect(10, 5, 20, 20));
    RECT negative = {-5, -5, 4, 3};
    image.GetHistograms(nullptr, 0, negative, 0, -1, 0);
    EXPECT_EQ(CRect(negative), CRect(0, 0, 4, 3));
}

TEST(ImageBase, ReSampleBasePartBlanksMapsAndMarksDirty) {
    ProbeImage image;
    image.Create(6, 4, 0, nullptr);
    image.AddImageMap(PREDEFINED_KORVALE);
    image.GetImageMap(0)->ClearMap(1);
    image.GetImageMap(0)->CreateBackup();
    image.m_ppComponents = new CComp*[1]{new CComp};
    image.m_nComponentCount = 1;
    image.m_bDirty = 0;
    // Sizes beyond the bounds of images are refused, changing nothing.
    for (const auto& [width, height] : {std::pair{-1, 2}, std::pair{(1 << 20) + 1, 1}, std::pair{1 << 20, 1 << 20}}) {
        // A negative width, a side of 1048577 and an area of 2^40 pixels are each refused before
        // anything is freed or resized.
        EXPECT_EQ(image.ReSample(width, height, 150), 0);
        EXPECT_EQ(image.GetImageMap(1)->GetWidth(), 6);
        EXPECT_EQ(image.m_nComponentCount, 1);
        EXPECT_EQ(image.m_bDirty, 0);
    }
    EXPECT_EQ(image.ReSample(3, 2, 150), 1);
    EXPECT_EQ(image.m_nComponentCount, 0);
    EXPECT_EQ(image.m_ppComponents, nullptr);
    for (int i = 0; i < 2; ++i) {
        CImageMap* map = image.GetImageMap(i);
        EXPECT_EQ(map->GetWidth(), 3);
        EXPECT_EQ(map->GetHeight(), 2);
        // The last pixel of the new 3 x 2 maps reads 0 although the old map 0 was filled with 1:
        // labels are cleared, not scaled.
        EXPECT_EQ(map->GetMapByte(2, 1), 0);
        EXPECT_EQ(map->GetBackup(), nullptr);
    }
    EXPECT_EQ(image.GetDPI(), 150);
    EXPECT_EQ(image.m_anResolution[1], 150);
    EXPECT_EQ(image.m_anResolution[2], 0);
    EXPECT_EQ(image.m_bDirty, 1);
    // The image's own size belongs to the pixel class's part.
    EXPECT_EQ(image.GetWidth(), 6);
    EXPECT_EQ(image.GetNumberOfPixels(), 24);
}

TEST(ImageBase, EdgePreservingSmoothingOfTheBaseOnlyTraces) {
    std::vector<std::string> lines;
    SetTraceSink([&](const char*, int, const char* text) { lines.emplace_back(text); });
    ProbeImage image;
    image.EdgePreservingSmoothing();
    // The sink refers to the local lines, so it is taken out before they go out of scope.
    SetTraceSink(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"EdgePreservingSmoothing(): Default implementation in CImage called, does nothing\n"});
}

TEST(ImageBase, RowLayout) {
    struct Case {
        int bits, width, bytes;
    } cases[] = {{8, 5, 8}, {32, 5, 20}, {1, 5, 4}, {1, 33, 8}, {8, 4, 4}, {8, 0, 0}};
    // Rows are padded to whole groups of 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8, 5
    // pixels of 8 bits also need 5 and take 8, and a width of 0 takes none.
    for (const Case& c : cases) EXPECT_EQ(ProbeImage(c.bits).GetBytesPerLine(c.width), c.bytes) << c.bits << "/" << c.width;

    ProbeImage image;
    BYTE buffer[24];
    BYTE* lines[3] = {};
    image.SetupLineArray(lines, buffer, 3, 8);
    EXPECT_EQ(lines[0], buffer + 16);
    EXPECT_EQ(lines[1], buffer + 8);
    EXPECT_EQ(lines[2], buffer);
    BYTE* untouched[1] = {nullptr};
    image.SetupLineArray(untouched, buffer, 0, 8);
    EXPECT_EQ(untouched[0], nullptr);
}

TEST(ImageBase, ArrayAddressing) {
    ProbeImage image;
    BYTE bits[2 * 4] = {};
    image.SetColorToBitArray(bits, 0, 1, 4, 1);
    // Row 1 starts at byte 4. Pixel 9 lies in byte 4 + 9 / 8 = 5, at bit 9 % 8 = 1 counted from
    // the top, which is mask 0x40. The colour 7 sets the bit just as 1 does.
    image.SetColorToBitArray(bits, 9, 1, 4, 7);
    EXPECT_EQ(bits[4], 0x80);
    EXPECT_EQ(bits[5], 0x40);
    EXPECT_EQ(image.GetColorFromBitArray(bits, 9, 1, 4), 1);
    EXPECT_EQ(image.GetColorFromBitArray(bits, 8, 1, 4), 0);
    image.SetColorToBitArray(bits, 0, 1, 4, 0);
    EXPECT_EQ(bits[4], 0x00);

    BYTE bytes[2 * 4] = {};
    // The setter reduces a non-zero colour to 1, so 200 reads back as 1, while the getter returns
    // a byte as it stands, as the 77 written directly shows.
    image.SetColorToByteArray(bytes, 3, 1, 4, 200);
    EXPECT_EQ(image.GetColorFromByteArray(bytes, 3, 1, 4), 1);
    bytes[2] = 77;
    EXPECT_EQ(image.GetColorFromByteArray(bytes, 2, 0, 4), 77);

    BYTE colour[2 * 12] = {};
    // At 32 bits, pixel 1 of row 1 starts at byte 12 + 1 * 4 = 16, in the order blue, green, red.
    // 0x1FF does not fit a byte and is stored as 0xFF.
    image.SetRedColorToArray(colour, 1, 1, 12, 0x1FF, 32);
    image.SetGreenColorToArray(colour, 1, 1, 12, 20, 32);
    image.SetBlueColorToArray(colour, 1, 1, 12, 30, 32);
    EXPECT_EQ(colour[12 + 4], 30);
    EXPECT_EQ(colour[12 + 5], 20);
    EXPECT_EQ(colour[12 + 6], 0xFF);
    EXPECT_EQ(image.GetRedColorFromArray(colour, 1, 1, 12, 32), 0xFF);
    EXPECT_EQ(image.GetGreenColorFromArray(colour, 1, 1, 12, 32), 20);
    EXPECT_EQ(image.GetBlueColorFromArray(colour, 1, 1, 12, 32), 30);
    EXPECT_EQ(image.GetBlueColorFromArray(colour, 2, 1, 12, 24), 0xFF);  // 24 bits: pixel 2 starts at byte 6
}

namespace {
// A window whose procedure sets the abort flag of the image it is given.
LRESULT abortingProcedure(HWND window, UINT message, WPARAM, LPARAM) {
    // Only WM_USER sets the flag, so a message with another number passes without effect. The
    // window's user data is the image given at its creation.
    if (message == WM_USER) static_cast<ProbeImage*>(GetWindowUserData(window))->m_bAbort = 1;
    return 0;
}
}  // namespace

TEST(ImageBase, KeepAliveDispatchesPendingMessagesThenReportsAbort) {
    ProbeImage image;
    EXPECT_EQ(image.Progress_KeepAlive(), 0);  // empty queue: the flag at once

    HWND window = CreateMessageWindow(abortingProcedure, &image);
    // The first message does not set the flag, so the result 1 shows that the loop went on to the
    // second before answering.
    PostMessageW(window, WM_USER + 1, 0, 0);
    PostMessageW(window, WM_USER, 0, 0);
    EXPECT_EQ(image.Progress_KeepAlive(), 1);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // the queue was emptied
    DestroyWindow(window);
}
