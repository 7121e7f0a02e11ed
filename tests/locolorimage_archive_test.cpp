// The palette archive tail: the palette and the index block after the
// common part, round trips, recorded strides other than the creation's,
// borrowed arrays, direct Serialize and damaged tails.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "archive_util.h"
#include "bilevelimage.h"
#include "imagemap.h"
#include "locolorimage.h"
#include "pixel_test_util.h"

namespace {
// First byte after the framing of the root object: tag, schema, name length,
// "CLoColorImage".
constexpr size_t kRecord = ImageRecordStart(13);
// Offsets inside the common part of an image without a name.
constexpr size_t kBitsPerPixel = kRecord + kBitsPerPixelField;
constexpr size_t kBytesPerLine = kRecord + kBytesPerLineField;
constexpr size_t kHeight = kRecord + kHeightField;
constexpr size_t kWidth = kRecord + kWidthField;
constexpr size_t kMapCount = kRecord + kMapCountField;
// A palette of 256 entries at 4 bytes each. It comes just before the index block at the end of a
// record, so the tests find both by counting back from the end.
constexpr size_t kPaletteBytes = 1024;

// The probe opens protected members but registers no runtime class of its own. Storing one
// therefore writes the name CLoColorImage, and what a load returns is a plain CLoColorImage, not a
// Probe.
class Probe : public CLoColorImage {
public:
    using CImage::m_nBytesPerLine;
    using CLoColorImage::m_pPalette;
    using CLoColorImage::m_pPixels;
    using CLoColorImage::m_ppLines;
    using CLoColorImage::PrivateSetByte;
};

// A protected field of any palette image, named through the probe.
template <class T, class C>
T fieldOf(CLoColorImage& image, T C::*field) {
    // A using-declaration does not change the class a member belongs to. &Probe::m_pPixels is thus
    // a pointer to a member of CLoColorImage, and the stride one of CImage, so both apply to a
    // loaded object that is no Probe without a cast to a type it does not have.
    return image.*field;
}

// A palette image of the given size converted from a bi-level one, then
// given index i + 10 y at (x, y) and palette entries of their own.
void makeIndexed(Probe& image, int width, int height, const wchar_t* name = nullptr) {
    CBiLevelImage source;
    source.Create(width, height, 0, name);
    // The conversion is what gives the image its rows and its palette. The common Create leaves
    // m_ppLines null, and the writes below need both arrays.
    image.CreateFromImage(&source, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.PrivateSetByte(x, y, static_cast<BYTE>(x + 10 * y));
    // Entries 0 and 1 keep the black and white of the conversion. The multiplier is odd, so the
    // products stay distinct in their low 24 bits; from i = 85 they pass 0xFFFFFF and the mask
    // keeps the fourth byte zero, which is also what a store writes there.
    for (int i = 2; i < 256; ++i) image.m_pPalette[i] = static_cast<DWORD>(i * 0x00030507) & 0x00FFFFFF;
}

// The stored tail of an image without maps: the common part up to the map
// count, no maps, then the given tail.
}  // namespace

TEST(LoColorArchive, TenByThreeStoresThePaletteAndThirtySixIndexBytes) {
    Probe image;
    makeIndexed(image, 10, 3);
    const std::vector<BYTE> bytes = StoreObject(&image);
    // Stops the test before the fixed offsets and the tail arithmetic below could reach outside
    // the vector.
    ASSERT_GT(bytes.size(), kRecord + 74 + kPaletteBytes + 36);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1);  // schema
    EXPECT_EQ(std::memcmp(&bytes[6], "CLoColorImage", 13), 0);
    EXPECT_EQ(Int32At(bytes, kBitsPerPixel), 8);
    EXPECT_EQ(Int32At(bytes, kBytesPerLine), 12);
    EXPECT_EQ(Int32At(bytes, kHeight), 3);
    EXPECT_EQ(Int32At(bytes, kWidth), 10);

    // The last 1024 + 36 = 1060 bytes. Counting from the end avoids having to know how long the
    // map records before the tail are.
    const std::vector<BYTE> tail(bytes.end() - long(kPaletteBytes + 36), bytes.end());
    for (int i = 0; i < 256; ++i) {
        // An entry goes out low byte first: entry 2 is 2 x 0x030507 = 0x060A0E and is stored as 0E
        // 0A 06 00.
        const DWORD entry = image.m_pPalette[i];
        const std::vector<BYTE> stored(tail.begin() + 4 * i, tail.begin() + 4 * i + 4);
        EXPECT_EQ(stored, (std::vector<BYTE>{BYTE(entry), BYTE(entry >> 8), BYTE(entry >> 16), 0})) << i;
    }
    // The loop compares the record with the image's own palette only. These two checks tie it to
    // fixed colours, the black and white that a bi-level source gives.
    EXPECT_EQ(std::vector<BYTE>(tail.begin(), tail.begin() + 4), (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<BYTE>(tail.begin() + 4, tail.begin() + 8), (std::vector<BYTE>{255, 255, 255, 0}));
    std::vector<BYTE> block;
    for (int y : {2, 1, 0})  // bottom row first, no padding
        for (int x = 0; x < 10; ++x) block.push_back(static_cast<BYTE>(x + 10 * y));
    // The 30 index bytes lie together, and the 6 bytes that bring the block to 3 rows x stride 12
    // = 36 follow at its end as zeros, not 2 after each row.
    block.resize(36, 0);
    EXPECT_EQ(std::vector<BYTE>(tail.begin() + long(kPaletteBytes), tail.end()), block);
}

TEST(LoColorArchive, RoundTripKeepsIndicesPaletteMapsAndName) {
    Probe image;
    makeIndexed(image, 7, 5, L"page");
    std::mt19937 random(17);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) image.PrivateSetByte(x, y, static_cast<BYTE>(random()));
    image.SetDPI(300);
    image.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(6, 4, 7);
    // A backup held while storing must not reach the record. CreateBackup answers 0 while one is
    // held, so the 1 at the end of this test shows that the loaded image has none.
    image.CreateBackup();

    std::unique_ptr<CLoColorImage> loaded = LoadAs<CLoColorImage>(StoreObject(&image));
    ASSERT_NE(loaded, nullptr);
    BYTE* pixels = fieldOf(*loaded, &Probe::m_pPixels);
    DWORD* palette = fieldOf(*loaded, &Probe::m_pPalette);
    EXPECT_EQ(loaded->GetRuntimeClass(), RUNTIME_CLASS(CLoColorImage));
    EXPECT_EQ(loaded->GetWidth(), 7);
    EXPECT_EQ(loaded->GetHeight(), 5);
    EXPECT_EQ(fieldOf(*loaded, &Probe::m_nBytesPerLine), 8);
    ASSERT_NE(pixels, nullptr);
    ASSERT_NE(palette, nullptr);
    // In memory the rows are 7 bytes long although the recorded stride is 8, so 7 x 5 = 35 bytes
    // hold the indices. The top row lies last, at 4 x 7 = 28.
    EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 35), std::vector<BYTE>(image.m_pPixels, image.m_pPixels + 35));
    EXPECT_EQ(fieldOf(*loaded, &Probe::m_ppLines)[0], pixels + 28);
    EXPECT_EQ(std::vector<DWORD>(palette, palette + 256), std::vector<DWORD>(image.m_pPalette, image.m_pPalette + 256));
    EXPECT_EQ(ColoursOf(*loaded), ColoursOf(image));
    EXPECT_STREQ(loaded->GetName(), L"page");
    EXPECT_EQ(loaded->GetDPI(), 300);
    EXPECT_EQ(loaded->GetType(), IMAGE_TYPE_LOCOLOR);
    ASSERT_EQ(loaded->GetImageMapCount(), 2);
    EXPECT_EQ(loaded->GetImageMap(1)->GetMapByte(6, 4), 7);
    EXPECT_EQ(loaded->GetArraysByReference(), 0);
    EXPECT_EQ(loaded->CreateBackup(), 1);  // none came along
}

TEST(LoColorArchive, FillerAndTheFourthPaletteByteAreIgnoredAndStoredAsZero) {
    Probe image;
    makeIndexed(image, 5, 2);
    const std::vector<BYTE> good = StoreObject(&image);
    std::vector<BYTE> dirty = good;
    // For 5 x 2 the recorded stride is 8, so the index block is 16 bytes long and the palette
    // starts 1024 bytes before it.
    const size_t palette = good.size() - kPaletteBytes - 16;
    for (int i = 0; i < 256; ++i) dirty[palette + 4 * i + 3] = 0xEE;
    for (size_t i = good.size() - 6; i < good.size(); ++i) dirty[i] = 0xAB;  // filler: 16 - 10 bytes

    std::unique_ptr<CLoColorImage> loaded = LoadAs<CLoColorImage>(dirty);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ColoursOf(*loaded), ColoursOf(image));
    // Pixel (1, 0) has index 1, whose fourth stored byte was set to 0xEE above. A colour read from
    // it must still have a zero top byte.
    EXPECT_EQ(loaded->GetRGBColor(1, 0) >> 24, 0u);
    // Storing the loaded image gives the undamaged record again, so neither the 0xEE nor the 0xAB
    // bytes survive a load followed by a store.
    EXPECT_EQ(StoreObject(loaded.get()), good);
}

TEST(LoColorArchive, StridesOtherThanTheCreationsLoadAndStoreAsRecorded) {
    // The geometry operations record the width rounded up to 2 bytes,
    // creation to 4, and the block follows the recorded stride.
    Probe image;
    makeIndexed(image, 5, 3);
    const std::vector<BYTE> stored = StoreObject(&image);
    // The block is 3 x 8 = 24 bytes: 15 indices, then 9 bytes of filler. Taking the indices alone
    // lets each case below add the filler its own stride calls for.
    const std::vector<BYTE> indices(stored.end() - 24, stored.end() - 9);
    struct Case {
        int bytesPerLine;
    };
    for (const Case c : {Case{5}, Case{6}, Case{8}}) {
        std::vector<BYTE> bytes = PatchInt32(std::vector<BYTE>(stored.begin(), stored.end() - 24), kBytesPerLine,
                                             c.bytesPerLine);
        bytes.insert(bytes.end(), indices.begin(), indices.end());
        // The filler makes up the difference between 3 rows of the recorded stride and the 15
        // indices: 0 bytes for stride 5, 3 for stride 6 and 9 for stride 8.
        bytes.resize(bytes.size() + 3 * size_t(c.bytesPerLine) - 15, 0);
        std::unique_ptr<CLoColorImage> loaded = LoadAs<CLoColorImage>(bytes);
        ASSERT_NE(loaded, nullptr) << c.bytesPerLine;
        EXPECT_EQ(ColoursOf(*loaded), ColoursOf(image)) << c.bytesPerLine;
        // Byte equality shows that the loaded image keeps the stride it read. Rounding 5 or 6 up
        // to 8 on loading would change both the stride field and the length of the block.
        EXPECT_EQ(StoreObject(loaded.get()), bytes) << c.bytesPerLine;
    }
}

TEST(LoColorArchive, AnImageNeverCreatedStoresTheGreyRamp) {
    CLoColorImage empty;
    const std::vector<BYTE> bytes = StoreObject(&empty);
    ASSERT_GE(bytes.size(), kPaletteBytes);
    for (int i = 0; i < 256; ++i) {
        // With no width and no height there is no index block, so the palette is the very end of
        // the record. The image has no palette array, and the store writes entry i as grey i in
        // its place.
        const std::vector<BYTE> entry(bytes.end() - long(kPaletteBytes) + 4 * i,
                                      bytes.end() - long(kPaletteBytes) + 4 * i + 4);
        EXPECT_EQ(entry, (std::vector<BYTE>{BYTE(i), BYTE(i), BYTE(i), 0})) << i;
    }
    std::unique_ptr<CLoColorImage> loaded = LoadAs<CLoColorImage>(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetWidth(), 0);
    EXPECT_EQ(loaded->GetImageMapCount(), 0);
    EXPECT_EQ(StoreObject(loaded.get()), bytes);
}

TEST(LoColorArchive, BorrowedArraysStoreNoTailAndLoadWithout) {
    Probe lender;
    makeIndexed(lender, 10, 3);
    CLoColorImage borrower;
    // The second argument 1 makes the borrower point at the lender's arrays. Its record then lacks
    // the 1024 + 36 bytes that the lender's own record has for 10 x 3.
    borrower.CreateDuplicate(&lender, 1);
    std::unique_ptr<CLoColorImage> loaded =
        LoadBorrowedRecord<CLoColorImage>(lender, borrower, kRecord, kPaletteBytes + 36);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(fieldOf(*loaded, &Probe::m_pPalette), nullptr);
}

TEST(LoColorArchive, DirectSerializeOnALoadingArchiveReadsNoTail) {
    Probe image;
    makeIndexed(image, 4, 2);
    ExpectDirectLoadReadsNothing(image, 2000, ColoursOf);
}

TEST(LoColorArchive, DamagedTailsRaiseTheArchiveException) {
    Probe image;
    makeIndexed(image, 10, 3);
    const std::vector<BYTE> good = StoreObject(&image);
    // The undamaged record has to load first; otherwise the exceptions expected below could come
    // from something other than the damage.
    ASSERT_EQ(ArchiveCause<CLoColorImage>(good), CArchiveException::none);
    // Without maps nothing else ties the geometry to the file, so the tail's
    // own checks are what stands between a bogus size and the allocator.
    const std::vector<BYTE> mapless = WithoutMaps(good, kMapCount, kPaletteBytes + 36);
    // A borrower's record has no tail, but its geometry sizes its copies,
    // backups and display bits as an owner's does.
    const std::vector<BYTE> borrowed =
        PatchInt32(std::vector<BYTE>(mapless.begin(), mapless.end() - long(kPaletteBytes + 36)), kRecord, 1);
    // The first field of the record is the by-reference flag. With it set to 1 the record loads
    // although the palette and the index block are cut off.
    ASSERT_EQ(ArchiveCause<CLoColorImage>(borrowed), CArchiveException::none);
    ASSERT_EQ(ArchiveCause<CLoColorImage>(mapless), CArchiveException::none);
    std::unique_ptr<CLoColorImage> bare = LoadAs<CLoColorImage>(mapless);
    EXPECT_EQ(ColoursOf(*bare), ColoursOf(image));

    // Width and stride change together, because a stride below the width is refused by itself and
    // would hide the check on the size.
    const auto withWidth = [&](int32_t width) {
        return PatchInt32(PatchInt32(mapless, kWidth, width), kBytesPerLine, width);
    };
    // Most geometry cases start from the record without maps, so that the maps cannot be what
    // refuses them. For width 10, where creation records stride 12, both 9 and 13 are refused.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        // endOfFile means the geometry was accepted but the bytes ran out, genericException that
        // the geometry itself was refused. A height of 100000 is within the bound of 1 << 20, yet
        // needs 100000 x 12 index bytes that are not there; one row more than 1 << 20 is refused
        // before any reading of rows matters.
        int cause;
    } cases[] = {
        {"one index byte missing", std::vector<BYTE>(good.begin(), good.end() - 1), CArchiveException::endOfFile},
        {"no index block", std::vector<BYTE>(good.begin(), good.end() - 36), CArchiveException::endOfFile},
        {"palette cut short", std::vector<BYTE>(good.begin(), good.end() - 36 - 10), CArchiveException::endOfFile},
        {"one bit per pixel", PatchInt32(good, kBitsPerPixel, 1), CArchiveException::genericException},
        {"zero bits per pixel", PatchInt32(good, kBitsPerPixel, 0), CArchiveException::genericException},
        {"stride below the width", PatchInt32(good, kBytesPerLine, 9), CArchiveException::genericException},
        {"negative stride", PatchInt32(good, kBytesPerLine, -4), CArchiveException::genericException},
        {"stride beyond the width's", PatchInt32(mapless, kBytesPerLine, 13), CArchiveException::genericException},
        {"stride far beyond the width's", PatchInt32(mapless, kBytesPerLine, 0x7FFFFFFF),
         CArchiveException::genericException},
        {"height beyond the file", PatchInt32(mapless, kHeight, 100000), CArchiveException::endOfFile},
        {"height beyond the side bound", PatchInt32(mapless, kHeight, (1 << 20) + 1),
         CArchiveException::genericException},
        {"width beyond the file", withWidth(100000), CArchiveException::endOfFile},
        {"greatest width", withWidth(0x7FFFFFFF), CArchiveException::genericException},
        {"a borrower's stride", PatchInt32(borrowed, kBytesPerLine, 0x7FFFFFFF), CArchiveException::genericException},
        {"a borrower's bits per pixel", PatchInt32(borrowed, kBitsPerPixel, 32), CArchiveException::genericException},
        {"a borrower's columns beyond the side bound, without rows",
         PatchInt32(PatchInt32(PatchInt32(borrowed, kWidth, 167772160), kBytesPerLine, 167772160), kHeight, 0),
         CArchiveException::genericException},
    };
    for (const Case& c : cases) EXPECT_EQ(ArchiveCause<CLoColorImage>(c.bytes), c.cause) << c.what;
}
