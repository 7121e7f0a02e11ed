// CImage's label-map list: adding and finding maps, whole-list exchange and
// copy, background tests, the pixel count and the filter entry.
#include <gtest/gtest.h>

#include "image_probe.h"
#include "imagemap.h"

namespace {
void createImage(ProbeImage& image, int width = 4, int height = 4) {
    image.Create(width, height, 0, nullptr);
    // Create leaves the image marked dirty; with the mark taken off here, a later 1 can only come
    // from the call under test.
    image.m_bDirty = 0;
}
}  // namespace

TEST(ImageMaps, AddAndFindByNameIgnoringCase) {
    ProbeImage image;
    createImage(image);
    CImageMap* layout = image.AddImageMap(L"Layout", MAP_KIND_LABELS);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetImage(), &image);
    EXPECT_EQ(layout->GetPTCount(), 256);
    EXPECT_EQ(image.GetImageMap(L"layout"), layout);
    EXPECT_EQ(image.GetImageMapIndex(L"LAYOUT"), 1);
    // A name already taken is refused whatever its case or the kind asked for, and the list keeps
    // its two maps.
    EXPECT_EQ(image.AddImageMap(L"LAYOUT", MAP_KIND_FLAGS), nullptr);
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_EQ(image.m_nCurrentMap, 0);
    EXPECT_EQ(image.GetImageMap(L"missing"), nullptr);
    EXPECT_EQ(image.GetImageMapIndex(L"missing"), -1);
    EXPECT_EQ(image.GetImageMap(-1), nullptr);
    EXPECT_EQ(image.GetImageMap(2), nullptr);
    EXPECT_EQ(image.GetImageMap(1), layout);
}

TEST(ImageMaps, PredefinedIdentityIsExact) {
    ProbeImage image;
    createImage(image);
    EXPECT_EQ(image.GetImageMap(PREDEFINED_STANDARD), image.GetImageMap(0));
    // Emptying the list first makes the lower-case "standard" the only map, so the lookup by id
    // cannot hit the map from Create.
    image.FreeMem();
    CImageMap* standard = image.AddImageMap(L"standard", MAP_KIND_FLAGS);
    // The id stands for the exact spelling "Standard"; the lookup by text below ignores case and
    // finds the map.
    EXPECT_EQ(image.GetImageMap(PREDEFINED_STANDARD), nullptr);
    EXPECT_EQ(image.GetImageMap(L"Standard"), standard);
    ProbeImage lower;
    lower.Create(4, 4, 0, nullptr);
    CImageMap* named = lower.AddImageMap(L"korvale", MAP_KIND_LABELS);
    EXPECT_EQ(lower.GetImageMap(PREDEFINED_KORVALE), nullptr);
    EXPECT_EQ(lower.GetImageMap(L"Korvale"), named);  // by name, case does not count
    EXPECT_EQ(lower.GetImageMapIndex(PREDEFINED_KORVALE), -1);
}

TEST(ImageMaps, SafeGetAddsOnlyOnce) {
    ProbeImage image;
    createImage(image);
    CImageMap* korvale = image.SafeGetImageMap(PREDEFINED_KORVALE);
    ASSERT_NE(korvale, nullptr);
    EXPECT_EQ(korvale->GetName(), L"Korvale");
    EXPECT_EQ(image.SafeGetImageMap(PREDEFINED_KORVALE), korvale);
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_EQ(image.GetImageMapIndex(PREDEFINED_KORVALE), 1);

    CImageMap* notes = image.SafeGetImageMap(L"Notes", MAP_KIND_FLAGS);
    EXPECT_EQ(image.SafeGetImageMap(L"notes", MAP_KIND_LABELS), notes);  // kind not checked
    EXPECT_EQ(image.GetImageMapCount(), 3);
}

TEST(ImageMaps, UnknownPredefinedIdAddsNothing) {
    ProbeImage image;
    createImage(image);
    // Neither 2 nor 7 is the id of a predefined map, so both calls return null and the list keeps
    // just map 0.
    EXPECT_EQ(image.AddImageMap(BYTE(2)), nullptr);
    EXPECT_EQ(image.SafeGetImageMap(BYTE(7)), nullptr);
    EXPECT_EQ(image.GetImageMapCount(), 1);
}

TEST(ImageMaps, DirtyOnlyWithColourMapFlag) {
    ProbeImage image;
    createImage(image);
    image.m_Update.wFlags = UPDATE_NORMAL;
    image.AddImageMap(L"a", MAP_KIND_FLAGS);
    EXPECT_EQ(image.m_bDirty, 0);
    ProbeImage other;
    createImage(other);
    // The swap leaves image with one map and other with "Standard" and "a". The copy then brings
    // "a" back, so "b" is still a free name in the loop below.
    image.SwapMapArrays(&other);
    image.CopyMapArrays(&other);
    EXPECT_EQ(image.m_bDirty, 0);

    // With the flag each change of the list marks only the image it is called on.
    image.m_Update.wFlags = UPDATE_COLOURMAP;
    // The other image carries the flag too, so its mark staying 0 shows that being the partner in
    // a swap or copy does not set it.
    other.m_Update.wFlags = UPDATE_COLOURMAP;
    for (int change = 0; change < 3; ++change) {
        image.m_bDirty = 0;
        other.m_bDirty = 0;
        if (change == 0) image.AddImageMap(L"b", MAP_KIND_FLAGS);
        if (change == 1) image.SwapMapArrays(&other);
        if (change == 2) image.CopyMapArrays(&other);
        EXPECT_EQ(image.m_bDirty, 1) << change;
        EXPECT_EQ(other.m_bDirty, 0) << change;
    }
}

TEST(ImageMaps, SwapExchangesListsAndOwners) {
    ProbeImage a, b, wide;
    createImage(a);
    createImage(b);
    // 5 x 4 against 4 x 4: the swap is refused with 0, as it is for a null partner.
    createImage(wide, 5, 4);
    EXPECT_EQ(a.SwapMapArrays(&wide), 0);
    EXPECT_EQ(a.SwapMapArrays(nullptr), 0);

    a.AddImageMap(L"one", MAP_KIND_FLAGS);
    a.AddImageMap(L"two", MAP_KIND_FLAGS);
    // Index 2 is valid for three maps but not for the single one a receives, so the swap has to
    // bring it back to 0.
    a.m_nCurrentMap = 2;
    // The pointers are taken before the swap to show that the map objects themselves change hands
    // and get a new owner, rather than being copied.
    CImageMap* aMaps[3] = {a.GetImageMap(0), a.GetImageMap(1), a.GetImageMap(2)};
    CImageMap* bMap = b.GetImageMap(0);
    EXPECT_EQ(a.SwapMapArrays(&b), 1);
    ASSERT_EQ(b.GetImageMapCount(), 3);
    ASSERT_EQ(a.GetImageMapCount(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.GetImageMap(i), aMaps[i]);
        EXPECT_EQ(aMaps[i]->GetImage(), &b);
    }
    EXPECT_EQ(a.GetImageMap(0), bMap);
    EXPECT_EQ(bMap->GetImage(), &a);
    // Current indices stay with their image, and stay valid.
    EXPECT_EQ(b.m_nCurrentMap, 0);
    EXPECT_EQ(a.m_nCurrentMap, 0);
    a.IsBackground(0, 0);  // a current index that names a map

    // An image left without maps has no current map; one that gains maps gets map 0.
    ProbeImage empty;
    createImage(empty);
    empty.FreeMem();
    EXPECT_EQ(a.SwapMapArrays(&empty), 1);
    EXPECT_EQ(a.GetImageMapCount(), 0);
    EXPECT_EQ(a.m_nCurrentMap, -1);
    EXPECT_EQ(empty.GetImageMap(0), bMap);
    EXPECT_EQ(empty.m_nCurrentMap, 0);
}

TEST(ImageMaps, CopyDuplicatesTheOtherList) {
    ProbeImage a, b;
    createImage(a);
    createImage(b);
    b.AddImageMap(PREDEFINED_KORVALE);
    // Making b's second map current shows that a copy takes the current index over along with the
    // maps, unlike a swap.
    b.m_nCurrentMap = 1;
    b.GetImageMap(1)->SetMapByte(1, 1, 8);
    EXPECT_EQ(a.CopyMapArrays(&b), 1);
    ASSERT_EQ(a.GetImageMapCount(), 2);
    EXPECT_EQ(a.m_nCurrentMap, 1);
    EXPECT_EQ(a.GetImageMap(1)->GetImage(), &a);
    EXPECT_EQ(a.GetImageMap(1)->GetMapByte(1, 1), 8);
    // Writing 9 into a's map while b's still reads 8 proves that the copied map has label storage
    // of its own.
    a.GetImageMap(1)->SetMapByte(1, 1, 9);
    EXPECT_EQ(b.GetImageMap(1)->GetMapByte(1, 1), 8);

    ProbeImage small;
    createImage(small, 2, 2);
    EXPECT_EQ(a.CopyMapArrays(&small), 0);
    EXPECT_EQ(a.CopyMapArrays(nullptr), 0);
    // Copying from itself keeps its maps.
    CImageMap* own = a.GetImageMap(1);
    // Freeing the target's maps before reading the source would destroy the list here; the pointer
    // and the label 9 must survive.
    EXPECT_EQ(a.CopyMapArrays(&a), 1);
    EXPECT_EQ(a.GetImageMap(1), own);
    EXPECT_EQ(own->GetMapByte(1, 1), 9);
}

TEST(ImageMaps, BackgroundAndPixelCount) {
    ProbeImage image;
    createImage(image);
    CImageMap* map = image.GetImageMap(0);
    const BYTE labels[6][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {0, 3}, {1, 2}};
    for (const auto& p : labels) map->SetMapByte(p[0], p[1], 1);
    // 3 holds the bits 1 and 2, and the background test looks at bit 1 alone; (2, 2) holds just 2
    // and so counts as foreground.
    map->SetMapByte(3, 2, 3);  // background and another type
    map->SetMapByte(2, 2, 2);  // another type only
    EXPECT_EQ(image.IsBackground(3, 2), 1);
    EXPECT_EQ(image.IsForeground(3, 2), 0);
    EXPECT_EQ(image.IsBackground(2, 2), 0);
    EXPECT_EQ(image.IsForeground(2, 2), 1);
    image.RecalculateNumberOfPixels();
    // The six pixels set to 1 and the one set to 3 are background, leaving 16 - 7 = 9 to count.
    EXPECT_EQ(image.GetNumberOfPixels(), 16 - 7);

    // A label map has no "Background" bit to test against: every pixel counts.
    image.AddImageMap(PREDEFINED_KORVALE);
    image.m_nCurrentMap = 1;
    image.RecalculateNumberOfPixels();
    EXPECT_EQ(image.GetNumberOfPixels(), 16);
}

TEST(ImageMaps, FilterThroughTheImage) {
    ProbeImage image;
    createImage(image, 5, 5);
    CImageMap* map = image.GetImageMap(0);
    map->SetMapByte(2, 2, 1);
    // With -1 the filter works on map 0, the current one. No pixel carries bit 0x40, so without
    // the replacement nothing would change; with label 1 the pixel at (2, 2) fills the 3 x 3 block
    // around it.
    image.ApplyMorphologicalFilterToMap(-1, MAP_DILATION, 3, 0x40, 0);  // label replaced by "Background"
    EXPECT_EQ(map->GetMapByte(1, 1), 1);
    EXPECT_EQ(map->GetMapByte(3, 3), 1);
    EXPECT_EQ(map->GetMapByte(0, 0), 0);
    EXPECT_EQ(image.m_bDirty, 1);

    image.m_bDirty = 0;
    image.ApplyMorphologicalFilterToMap(5, MAP_DILATION, 3, 1, 0);  // no such map
    EXPECT_EQ(image.m_bDirty, 0);

    image.AddImageMap(L"flags", MAP_KIND_FLAGS);
    image.GetImageMap(1)->SetMapByte(2, 2, 4);
    image.ApplyMorphologicalFilterToMap(1, MAP_DILATION, 3, 4, 0);
    EXPECT_EQ(image.GetImageMap(1)->GetMapByte(1, 2), 4);
}

TEST(ImageMaps, LabelByteAccessForDerivedClasses) {
    ProbeImage image;
    createImage(image, 3, 2);
    CImageMap* map = image.GetImageMap(0);
    map->SetMapByte(2, 1, 6);
    EXPECT_EQ(image.MapGetByte(map, 2, 1), 6);
}

TEST(ImageMaps, PixelCountWithoutMapsCountsEveryPixel) {
    ProbeImage image;
    EXPECT_NO_FATAL_FAILURE(image.RecalculateNumberOfPixels());
    EXPECT_EQ(image.GetNumberOfPixels(), 0);
}

// Without a current map (never created, emptied, or a current index of -1
// as an archive may store) no pixel is background; so is a position that
// the current map does not hold.
TEST(ImageMaps, BackgroundWithoutACurrentMap) {
    ProbeImage never;
    ProbeImage emptied;
    createImage(emptied);
    emptied.FreeMem();
    ProbeImage unset;
    createImage(unset);
    // Filling the map with 1 makes each pixel background as far as labels go, so the 0 expected
    // below must come from the missing current map.
    unset.GetImageMap(0)->ClearMap(1);
    unset.m_nCurrentMap = -1;
    ProbeImage beyond;
    createImage(beyond);
    beyond.GetImageMap(0)->ClearMap(1);
    beyond.m_nCurrentMap = 1;
    ProbeImage outside;
    createImage(outside);
    outside.GetImageMap(0)->ClearMap(1);
    for (ProbeImage* image : {&never, &emptied, &unset, &beyond}) {
        EXPECT_EQ(image->IsBackground(1, 1), 0);
        EXPECT_EQ(image->IsForeground(1, 1), 1);
    }
    EXPECT_EQ(outside.IsBackground(3, 3), 1);
    // One step beyond each of the four edges, then the ends of the int range, where computing an
    // offset before the bounds check would overflow.
    for (const CPoint p : {CPoint(-1, 0), CPoint(4, 0), CPoint(0, -1), CPoint(0, 4), CPoint(INT_MIN, INT_MAX)}) {
        EXPECT_EQ(outside.IsBackground(p.x, p.y), 0);
        EXPECT_EQ(outside.IsForeground(p.x, p.y), 1);
    }
}
