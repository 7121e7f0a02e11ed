// CImageMap: predefined maps, pixel-type table, label access, map colours,
// duplicates and backups.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <vector>

#include "archive_util.h"
#include "image_probe.h"
#include "imagemap.h"

namespace {
// ok keeps what the query returned and r, g, b whatever it left in the bytes, so a test can check
// the result and the stored colour apart.
struct Colour {
    int ok;
    BYTE r, g, b;
};

// The bytes start as 1, 2, 3 so that an untouched output shows: a query that stores nothing comes
// back as {0, 1, 2, 3}, which cannot be taken for black.
Colour mapColour(const CImageMap& map, BYTE label) {
    Colour c{0, 1, 2, 3};
    c.ok = map.GetMapColour(label, &c.r, &c.g, &c.b);
    return c;
}

// Goes row by row with x running fastest, so the label of (x, y) lands at index y * width + x. The
// page-sized test depends on this order when it turns an offset back into coordinates.
std::vector<BYTE> labelsOf(const CImageMap& map) {
    std::vector<BYTE> labels;
    for (int y = 0; y < map.GetHeight(); ++y)
        for (int x = 0; x < map.GetWidth(); ++x) labels.push_back(map.GetMapByte(x, y));
    return labels;
}
}  // namespace

TEST(ImageMap, PredefinedTablesAsTabled) {
    CImageMap standard;
    standard.Create(4, 4, PREDEFINED_STANDARD);
    EXPECT_EQ(standard.GetName(), L"Standard");
    EXPECT_EQ(standard.GetKind(), MAP_KIND_FLAGS);
    EXPECT_EQ(standard.GetPTCount(), 8);
    // In a flags map type i has the byte 1 << i, so Background at index 0 has byte 1. The next
    // free label is an index, not a byte; that it is 1 too is a coincidence of this table.
    EXPECT_EQ(standard.GetPTByteLabel(L"Background"), 1);
    EXPECT_EQ(standard.GetNextFreeLabel(), 1);
    EXPECT_STREQ(standard.GetPTName(7), L"*Free*");
    EXPECT_EQ(standard.IsPreDefinedMap(PREDEFINED_STANDARD), 1);
    EXPECT_EQ(standard.IsPreDefinedMap(PREDEFINED_KORVALE), 0);

    CImageMap korvale;
    korvale.Create(4, 4, PREDEFINED_KORVALE);
    EXPECT_EQ(korvale.GetName(), L"Korvale");
    EXPECT_EQ(korvale.GetPTCount(), 256);
    EXPECT_EQ(korvale.GetNextFreeLabel(), 14);
    // The rows cover the named types 0 to 13 and then both ends of the free range, 14 and 255.
    // Foreground is named but invisible, which matters for the colour queries.
    struct Row {
        int index;
        const wchar_t* name;
        BYTE r, g, b;
        int visible;
    } rows[] = {{0, L"Foreground", 0, 0, 0, 0},    {1, L"Paper", 192, 64, 64, 1},     {2, L"Corner", 255, 255, 0, 1},
                {3, L"Punchhole", 128, 255, 128, 1}, {4, L"Stain", 255, 128, 0, 1},    {5, L"Outer Edge", 0, 128, 0, 1},
                {6, L"Grown Paper", 192, 128, 64, 1}, {7, L"Line Segment", 0, 0, 128, 1}, {8, L"Text", 0, 192, 0, 1},
                {9, L"Photo", 0, 0, 255, 1},         {10, L"Signature", 128, 0, 128, 1}, {11, L"Stamp", 128, 0, 0, 1},
                {12, L"Annotation", 192, 0, 0, 1},   {13, L"Graphics", 0, 0, 255, 1},    {14, L"*Free*", 0, 0, 0, 0},
                {255, L"*Free*", 0, 0, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_STREQ(korvale.GetPTName(row.index), row.name);
        EXPECT_EQ(korvale.GetPTRed(row.index), row.r) << row.index;
        EXPECT_EQ(korvale.GetPTGreen(row.index), row.g) << row.index;
        EXPECT_EQ(korvale.GetPTBlue(row.index), row.b) << row.index;
        EXPECT_EQ(korvale.GetPTVisible(row.index), row.visible) << row.index;
    }
    // In a label map the byte of a type is its index, so Text in row 8 has byte 8, where a flags
    // map would give 1 << 8.
    EXPECT_EQ(korvale.GetPTByteLabel(L"Paper"), 1);
    EXPECT_EQ(korvale.GetPTByteLabel(L"Foreground"), 0);
    EXPECT_EQ(korvale.GetPTByteLabel(L"Text"), 8);
}

TEST(ImageMap, MapColours) {
    CImageMap standard;
    standard.Create(2, 2, PREDEFINED_STANDARD);
    // Label 1 is Background. Label 0 has no bit and so no type, and label 2 names only a free
    // type, so neither gives a colour. Label 3 has bits 0 and 1, and Background supplies the
    // colour.
    struct Case {
        BYTE label;
        int ok;
        BYTE r, g, b;
    } cases[] = {{1, 1, 0, 0, 192}, {0, 0, 1, 2, 3}, {2, 0, 1, 2, 3}, {3, 1, 0, 0, 192}};
    for (const Case& c : cases) {
        const Colour got = mapColour(standard, c.label);
        EXPECT_EQ(got.ok, c.ok) << int(c.label);
        EXPECT_EQ(got.r, c.r);  // nothing stored when the result is 0
        EXPECT_EQ(got.g, c.g);
        EXPECT_EQ(got.b, c.b);
    }
    // Type 3 has the byte 8. Once it is visible, label 8 is red, while label 9 (8 + 1) also holds
    // the bit of Background and stays blue.
    standard.SetPTVisible(3, 1);
    standard.SetPTColour(3, 255, 0, 0);
    EXPECT_EQ(mapColour(standard, 8).r, 255);
    EXPECT_EQ(mapColour(standard, 9).b, 192);  // the lower index wins

    CImageMap korvale;
    korvale.Create(2, 2, PREDEFINED_KORVALE);
    // Label 0 is Foreground here, a real type, but its visible flag is 0 and so it gives no
    // colour.
    EXPECT_EQ(mapColour(korvale, 0).ok, 0);
    const Colour photo = mapColour(korvale, 9);
    EXPECT_EQ(photo.ok, 1);
    EXPECT_EQ(photo.b, 255);
    // The overload with coordinates looks up the label at the pixel first, so it must give the
    // same blue as the query by label 9.
    korvale.SetMapByte(1, 0, 9);
    BYTE r = 0, g = 0, b = 0;
    EXPECT_EQ(korvale.GetMapColour(1, 0, &r, &g, &b), 1);
    EXPECT_EQ(b, 255);
}

TEST(ImageMap, PixelTypesByIndexAndName) {
    CImageMap plain;
    plain.Create(3, 3, L"plain", MAP_KIND_FLAGS);
    EXPECT_EQ(plain.GetPTCount(), 8);
    // A map created by name and kind has types with empty names, not free ones. The search for an
    // empty name therefore stops at index 0, and with nothing marked free no label can be
    // allocated.
    EXPECT_EQ(plain.GetPTIndex(L"*Free*"), -1);
    EXPECT_EQ(plain.GetPTIndex(L""), 0);
    EXPECT_EQ(plain.GetNextFreeLabel(), -1);
    int indices[1];
    EXPECT_EQ(plain.AllocateLabels(1, indices, nullptr), 0);

    CImageMap none;
    // Without a kind there is no type table at all: counts and bytes are 0, names are null, and
    // even the label 0 of a blank pixel matches nothing.
    none.Create(3, 3, L"none", MAP_KIND_NONE);
    EXPECT_EQ(none.GetPTCount(), 0);
    EXPECT_EQ(none.GetPTByteLabel(L""), 0);
    EXPECT_EQ(none.GetPTName(0), nullptr);
    EXPECT_EQ(none.IsPixelType(0, 0, BYTE(0)), 0);

    CImageMap map;
    map.Create(3, 3, PREDEFINED_STANDARD);
    // Valid indices here are 0 to 7. Outside them setters return 0 and getters give 0 or null, the
    // same answers as for an unknown name.
    EXPECT_EQ(map.SetPixelType(8, L"x", 1, 2, 3, 1), 0);
    EXPECT_EQ(map.SetPixelType(-1, L"x", 1, 2, 3, 1), 0);
    EXPECT_EQ(map.GetPTRed(-1), 0);
    EXPECT_EQ(map.GetPTVisible(L"missing"), 0);
    EXPECT_EQ(map.GetPTName(8), nullptr);

    EXPECT_EQ(map.SetPixelType(2, L"ABCDEFGHIJKLMNOPQRST", 10, 20, 30, 1), 1);
    // Names keep at most 14 characters plus the terminator, so the 20 letters end at N. Later
    // lookups must use the shortened name, as the next line does.
    EXPECT_STREQ(map.GetPTName(2), L"ABCDEFGHIJKLMN");
    EXPECT_EQ(map.GetPTGreen(L"ABCDEFGHIJKLMN"), 20);
    map.SetPTName(3, L"01234567890123456789");
    EXPECT_STREQ(map.GetPTName(3), L"01234567890123");
    // A shorter name must clear what the longer one left behind. All 15 characters are compared,
    // because a string comparison would stop at the first terminator and miss old digits after it.
    map.SetPTName(3, L"ab");
    EXPECT_EQ(std::wmemcmp(map.GetPTName(3), L"ab\0\0\0\0\0\0\0\0\0\0\0\0", 15), 0);

    // By label byte: flags name the type of the lowest set bit.
    EXPECT_STREQ(map.GetPTName(BYTE(0x0C)), L"ABCDEFGHIJKLMN");
    // The cast selects the overload by label byte; a plain 0 would be taken as an index. Byte 0
    // has no bit set, so there is no type to read or rename, while 0x80 is bit 7 and reaches type
    // 7.
    EXPECT_EQ(map.GetPTName(BYTE(0)), nullptr);
    map.SetPTName(BYTE(0), L"never");
    map.SetPTName(BYTE(0x80), L"top");
    EXPECT_STREQ(map.GetPTName(7), L"top");

    // Access by name and by index must reach the same type. The visible flag has to be set before
    // the queries below, since an invisible type stores no colour and would leave 1, 2, 3.
    map.SetPTRed(L"top", 7);
    map.SetPTGreen(7, 8);
    map.SetPTBlue(L"top", 9);
    map.SetPTVisible(L"top", 1);
    EXPECT_EQ(mapColour(map, 0x80).r, 7);
    EXPECT_EQ(mapColour(map, 0x80).g, 8);
    EXPECT_EQ(mapColour(map, 0x80).b, 9);
}

TEST(ImageMap, CreateRefusesSizesBeyondTheBoundsOfImages) {
    struct Size {
        int width, height;
    };
    // Each side may be 0 to 1 << 20 at most, but that alone is not enough: the last size keeps
    // both sides within the bound, yet has 1 << 32 pixels, a product that wraps to 0 in 32 bits.
    for (const Size& size : {Size{-1, 2}, Size{2, -1}, Size{(1 << 20) + 1, 1}, Size{1, (1 << 20) + 1},
                             Size{1 << 20, 1 << 12}}) {
        CImageMap named, predefined;
        EXPECT_EQ(named.Create(size.width, size.height, L"x", MAP_KIND_FLAGS), 0) << size.width << "x" << size.height;
        EXPECT_EQ(predefined.Create(size.width, size.height, PREDEFINED_STANDARD), 0) << size.width;
        // A refused Create leaves the map empty, with no type table either, whichever overload was
        // called.
        for (CImageMap* map : {&named, &predefined}) {
            EXPECT_EQ(map->GetWidth(), 0);
            EXPECT_EQ(map->GetHeight(), 0);
            EXPECT_EQ(map->GetPTCount(), 0);
        }
    }
    // The bound itself is still allowed, as long as the number of pixels stays small.
    CImageMap widest;
    EXPECT_EQ(widest.Create(1 << 20, 1, PREDEFINED_STANDARD), 1);
    EXPECT_EQ(widest.GetWidth(), 1 << 20);
}

TEST(ImageMap, AllocateLabels) {
    CImageMap map;
    map.Create(2, 2, PREDEFINED_STANDARD);
    int indices[8] = {};
    // Free types are taken from the lowest index up, and Background holds 0, so the call gets 1
    // and 2. A null name marks them *Allocated*, which takes them out of the next search.
    EXPECT_EQ(map.AllocateLabels(2, indices, nullptr), 1);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[1], 2);
    EXPECT_STREQ(map.GetPTName(1), L"*Allocated*");
    EXPECT_STREQ(map.GetPTName(2), L"*Allocated*");
    EXPECT_EQ(map.GetNextFreeLabel(), 3);

    CImageMap fresh;
    fresh.Create(2, 2, PREDEFINED_STANDARD);
    // Only seven types are free, so asking for eight fails as a whole and renames none. Callers
    // must go by the result, not by the indices, which are filled in either case.
    EXPECT_EQ(fresh.AllocateLabels(8, indices, L"Text"), 0);
    EXPECT_EQ(indices[6], 7);  // the indices found are written all the same
    for (int i = 1; i < 8; ++i) EXPECT_STREQ(fresh.GetPTName(i), L"*Free*");
    EXPECT_EQ(fresh.AllocateLabels(7, indices, L"Text"), 1);
    // Several types may share a name; a lookup by name gives the lowest index.
    EXPECT_EQ(fresh.GetPTIndex(L"Text"), 1);
}

TEST(ImageMap, LabelAccessAndMatchRules) {
    CImageMap map;
    map.Create(3, 2, PREDEFINED_STANDARD);
    map.SetMapByte(2, 1, 5);
    // Writes outside the map are dropped. At width 3 an unchecked (3, 0) would land on (0, 1), so
    // the loop below looks at every pixel for strays.
    map.SetMapByte(-1, 0, 9);
    map.SetMapByte(3, 0, 9);
    map.SetMapByte(0, 2, 9);
    EXPECT_EQ(map.GetMapByte(2, 1), 5);
    EXPECT_EQ(map.GetMapByte(-1, 0), 0);
    EXPECT_EQ(map.GetMapByte(3, 0), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(map.GetMapByte(x, y), (x == 2 && y == 1) ? 5 : 0);
    // The label goes from 5 to 7 by adding bit 2, then to 6 by removing bit 1. The call at (5, 5)
    // is outside the map and has no effect.
    map.MapByteAddAttribute(2, 1, 2);
    map.MapByteRemoveAttribute(2, 1, 1);
    map.MapByteAddAttribute(5, 5, 0xFF);
    EXPECT_EQ(map.GetMapByte(2, 1), 6);
    EXPECT_EQ(map.IsPixelType(2, 1, BYTE(2)), 1);  // a bit in common
    EXPECT_EQ(map.IsPixelType(2, 1, BYTE(9)), 0);
    EXPECT_EQ(map.IsPixelType(2, 1, L"Background"), 0);
    map.ClearMap(1);
    EXPECT_EQ(map.IsPixelType(0, 0, L"Background"), 1);

    CImageMap korvale;
    korvale.Create(2, 1, PREDEFINED_KORVALE);
    // 8 and 9 have a bit in common and would match in a flags map, so this pair tells the two
    // rules apart.
    korvale.SetMapByte(1, 0, 8);
    EXPECT_EQ(korvale.IsPixelType(1, 0, BYTE(8)), 1);
    EXPECT_EQ(korvale.IsPixelType(1, 0, BYTE(9)), 0);  // labels: equal bytes only
    // An unknown name has the byte 0, which is type 0 in a label map.
    EXPECT_EQ(korvale.IsPixelType(0, 0, L"unknown"), 1);
    EXPECT_EQ(korvale.IsPixelType(1, 0, L"unknown"), 0);
}

TEST(ImageMap, PredefinedIdentityIsExact) {
    CImageMap map;
    // The kind fits and the name differs only in the case of its first letter, which is enough for
    // the map not to count as predefined.
    map.Create(2, 2, L"standard", MAP_KIND_FLAGS);
    EXPECT_EQ(map.IsPreDefinedMap(PREDEFINED_STANDARD), 0);
    map.SetMapByte(1, 1, 3);
    map.SetToPreDefinedMap(7);  // other ids change nothing
    EXPECT_EQ(map.GetName(), L"standard");
    // Name and type table are replaced but the labels stay as they are. The byte 3 meant bits 0
    // and 1 before and now means type 3, so callers must convert labels themselves if their
    // meaning is to be kept.
    map.SetToPreDefinedMap(PREDEFINED_KORVALE);
    EXPECT_EQ(map.GetName(), L"Korvale");
    EXPECT_EQ(map.GetPTCount(), 256);
    EXPECT_EQ(map.GetMapByte(1, 1), 3);
    EXPECT_EQ(map.IsPreDefinedMap(PREDEFINED_KORVALE), 1);
    EXPECT_EQ(map.IsPreDefinedMap(2), 0);
}

TEST(ImageMap, DuplicateAndBackup) {
    // Declared before the maps that point to it, so that it is destroyed after them.
    ProbeImage owner;
    owner.Create(2, 2, 0, nullptr);
    CImageMap source;
    source.Create(&owner, PREDEFINED_KORVALE);
    source.SetMapByte(0, 0, 4);
    source.CreateBackup();

    CImageMap copy;
    // With a null second argument the copy refers to the image of the source. Labels are copied
    // into storage of its own, so the later write of 5 leaves the source at 4, and the backup is
    // not taken along.
    EXPECT_EQ(copy.CreateDuplicate(&source, nullptr), 1);
    EXPECT_EQ(copy.GetImage(), &owner);
    EXPECT_EQ(copy.GetName(), L"Korvale");
    EXPECT_EQ(copy.GetMapByte(0, 0), 4);
    EXPECT_EQ(copy.GetBackup(), nullptr);
    copy.SetMapByte(0, 0, 5);
    EXPECT_EQ(source.GetMapByte(0, 0), 4);

    CImageMap map;
    map.Create(2, 1, PREDEFINED_STANDARD);
    EXPECT_EQ(map.RestoreBackup(), nullptr);
    map.SetMapByte(0, 0, 1);
    CImageMap* backup = map.CreateBackup();
    EXPECT_EQ(map.GetBackup(), backup);
    map.SetMapByte(0, 0, 2);
    // Restoring exchanges the labels of map and backup: 2 and 1 become 1 and 2, and a second call
    // turns them back. The map keeps the backup, so the returned pointer is not the caller's to
    // delete.
    EXPECT_EQ(map.RestoreBackup(), backup);
    EXPECT_EQ(map.GetMapByte(0, 0), 1);
    map.RestoreBackup();
    EXPECT_EQ(map.GetMapByte(0, 0), 2);  // twice: the labels of before the first call
    map.DiscardBackup();
    EXPECT_EQ(map.GetBackup(), nullptr);
}

TEST(ImageMap, ReSampleGivesABlankMapOfTheNewSize) {
    CImageMap map;
    map.Create(2, 2, PREDEFINED_STANDARD);
    map.ClearMap(1);
    map.CreateBackup();
    // Labels are not scaled but lost: every pixel was 1 and the new far corner reads 0. The backup
    // goes too, as it had the old size, while the name stays.
    EXPECT_EQ(map.ReSample(5, 3), 1);
    EXPECT_EQ(map.GetWidth(), 5);
    EXPECT_EQ(map.GetHeight(), 3);
    EXPECT_EQ(map.GetBackup(), nullptr);
    EXPECT_EQ(map.GetMapByte(4, 2), 0);
    EXPECT_EQ(map.GetName(), L"Standard");
}

TEST(ImageMap, PageSizedMapsHoldTheirLabelsThroughEveryCopy) {
    // Large maps leave their zero pages unwritten: new ones read zero, also
    // where a freed map of labels lay, and copies, clears and archives keep
    // every label, around page boundaries too.
    const int width = 2600, height = 1100;
    const std::vector<BYTE> zero(static_cast<size_t>(width) * height, 0);
    {
        // Fills a map with 9 and frees it, so that the next one may get the same memory. A map
        // that took recycled memory for zeroed would then show the nines.
        CImageMap used;
        used.Create(width, height, PREDEFINED_STANDARD);
        used.ClearMap(9);
    }
    CImageMap map;
    map.Create(width, height, PREDEFINED_KORVALE);
    EXPECT_EQ(labelsOf(map), zero);
    std::vector<BYTE> expected = zero;
    // The offsets sit at the first and last label and on both sides of a 4096-byte boundary. Every
    // value lies between 1 and 200, never 0, so a lost label cannot pass for a blank one: offset
    // 4095 gets 96 and 4096 gets 97.
    for (size_t at : {size_t{0}, size_t{4095}, size_t{4096}, size_t{8191}, size_t{1234567}, expected.size() - 1}) {
        expected[at] = static_cast<BYTE>(1 + at % 200);
        // Turns the offset into coordinates: 4096 at width 2600 is x 1496 in row 1.
        map.SetMapByte(static_cast<int>(at % width), static_cast<int>(at / width), expected[at]);
    }
    CImageMap copy;
    copy.CreateDuplicate(&map, nullptr);
    EXPECT_EQ(labelsOf(copy), expected);
    const std::unique_ptr<CImageMap> loaded = LoadAs<CImageMap>(StoreObject(&map));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(labelsOf(*loaded), expected);
    // Clearing to 0 must also wipe pages that hold labels. It is tried on a sparse map and again
    // after the fill with 7, when no page is blank.
    map.ClearMap(0);
    EXPECT_EQ(labelsOf(map), zero);
    map.ClearMap(7);
    EXPECT_EQ(labelsOf(map), std::vector<BYTE>(zero.size(), 7));
    map.ClearMap(0);
    EXPECT_EQ(labelsOf(map), zero);
}
