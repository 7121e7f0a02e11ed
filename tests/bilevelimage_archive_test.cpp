// The bi-level archive tail: packed rows after the common part, round trips
// through the object framing, borrowed arrays, and damaged tails.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive_util.h"
#include "bilevelimage.h"
#include "comp.h"
#include "imagemap.h"
#include "pixel_test_util.h"

namespace {
// First byte after the framing of the root object: tag, schema, name length,
// "CBiLevelImage".
constexpr size_t kRecord = ImageRecordStart(13);
// Offsets inside the common part of an image without a name.
constexpr size_t kMapCount = kRecord + kMapCountField;
constexpr size_t kBitsPerPixel = kRecord + kBitsPerPixelField;
constexpr size_t kBytesPerLine = kRecord + kBytesPerLineField;
constexpr size_t kHeight = kRecord + kHeightField;
constexpr size_t kWidth = kRecord + kWidthField;

// 10 x 3: the top row W B W W B B B B W W, the middle row white, the bottom
// row black.
void makeTenByThree(CBiLevelImage& image) {
    image.Create(10, 3, 0xFFFFFF, nullptr);
    for (int x : {1, 4, 5, 6, 7}) image.SetRed(x, 0, 0);
    for (int x = 0; x < 10; ++x) image.SetRed(x, 2, 0);
}

}  // namespace

TEST(BiLevelArchive, TenByThreeStoresTwelvePackedBytesTopRowFirst) {
    CBiLevelImage image;
    makeTenByThree(image);
    const std::vector<BYTE> bytes = StoreObject(&image);
    ASSERT_GT(bytes.size(), kRecord + 74);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1);  // schema
    EXPECT_EQ(std::memcmp(&bytes[6], "CBiLevelImage", 13), 0);
    EXPECT_EQ(Int32At(bytes, kBitsPerPixel), 1);    // bits per pixel
    EXPECT_EQ(Int32At(bytes, kBytesPerLine), 12);  // bytes per line in memory
    EXPECT_EQ(Int32At(bytes, kHeight), 3);
    EXPECT_EQ(Int32At(bytes, kWidth), 10);
    const std::vector<BYTE> tail(bytes.end() - 12, bytes.end());
    EXPECT_EQ(tail, (std::vector<BYTE>{0xB0, 0xC0, 0, 0, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0}));
}

TEST(BiLevelArchive, OnlyTheLowestBitOfAPixelByteIsStored) {
    class Probe : public CBiLevelImage {
    public:
        using CBiLevelImage::PrivateSetByte;
    } image;
    image.Create(2, 1, 0, nullptr);
    image.PrivateSetByte(0, 0, 2);  // non-zero, read as white, but stored as black
    image.PrivateSetByte(1, 0, 3);
    const std::vector<BYTE> bytes = StoreObject(&image);
    EXPECT_EQ(bytes[bytes.size() - 4], 0x40);
}

TEST(BiLevelArchive, PackedRowsMatchTheBitByBitPacking) {
    // Widths around the groups of eight, pixel bytes 0 .. 3 (only the lowest
    // bit is stored).
    class Probe : public CBiLevelImage {
    public:
        using CBiLevelImage::PrivateSetByte;
    };
    std::mt19937 random(7);
    for (int width : {1, 7, 8, 9, 16, 37, 70}) {
        Probe image;
        image.Create(width, 3, 0, nullptr);
        const int packedRow = (width + 31) / 32 * 4;
        std::vector<BYTE> expected(static_cast<size_t>(packedRow) * 3, 0);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                const BYTE value = static_cast<BYTE>(random() % 4);
                image.PrivateSetByte(x, y, value);
                if (value & 1) expected[static_cast<size_t>(y * packedRow + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
        }
        const std::vector<BYTE> bytes = StoreObject(&image);
        EXPECT_EQ(std::vector<BYTE>(bytes.end() - static_cast<ptrdiff_t>(expected.size()), bytes.end()), expected) << width;
        std::unique_ptr<CBiLevelImage> loaded = LoadAs<CBiLevelImage>(bytes);
        ASSERT_NE(loaded, nullptr);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(loaded->GetRed(x, y), (expected[static_cast<size_t>(y * packedRow + x / 8)] >> (7 - x % 8)) & 1)
                    << width << " " << x << "," << y;
    }
}

TEST(BiLevelArchive, RoundTripKeepsPixelsMapsAndComponents) {
    CBiLevelImage image;
    image.Create(37, 5, 0xFFFFFF, L"page");
    std::mt19937 random(99);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) image.SetRed(x, y, static_cast<BYTE>(random() & 1));
    image.SetDPI(300);
    image.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(36, 4, 7);
    image.GetImageMap(0)->SetMapByte(0, 0, 1);
    image.CreateBackup();

    std::unique_ptr<CBiLevelImage> loaded = LoadAs<CBiLevelImage>(StoreObject(&image));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRuntimeClass(), RUNTIME_CLASS(CBiLevelImage));
    EXPECT_EQ(loaded->GetWidth(), 37);
    EXPECT_EQ(loaded->GetHeight(), 5);
    EXPECT_EQ(PixelsOf(*loaded), PixelsOf(image));
    EXPECT_STREQ(loaded->GetName(), L"page");
    EXPECT_EQ(loaded->GetDPI(), 300);
    EXPECT_EQ(loaded->GetType(), IMAGE_TYPE_BILEVEL);
    ASSERT_EQ(loaded->GetImageMapCount(), 2);
    EXPECT_EQ(loaded->GetImageMap(1)->GetMapByte(36, 4), 7);
    EXPECT_EQ(loaded->GetImageMap(0)->GetMapByte(0, 0), 1);
    EXPECT_EQ(loaded->GetArraysByReference(), 0);
    EXPECT_EQ(loaded->CreateBackup(), 1);  // none came along
    // The unpacked rows lie bottom-up with zero padding.
    const BYTE* buffer = loaded->UpdateNormal();
    ASSERT_NE(buffer, nullptr);
    for (int row = 0; row < 5; ++row)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(buffer[row * 40 + x], x < 37 ? loaded->GetRed(x, 4 - row) : 0) << row << "," << x;
}

TEST(BiLevelArchive, BorrowedArraysStoreNoTailAndLoadWithout) {
    CBiLevelImage lender;
    makeTenByThree(lender);
    CBiLevelImage borrower;
    borrower.CreateDuplicate(&lender, 1);
    std::unique_ptr<CBiLevelImage> loaded = LoadBorrowedRecord<CBiLevelImage>(lender, borrower, kRecord, 12);
    ASSERT_NE(loaded, nullptr);
}

TEST(BiLevelArchive, DirectSerializeOnALoadingArchiveReadsNoTail) {
    CBiLevelImage image;
    makeTenByThree(image);
    ExpectDirectLoadReadsNothing(image, 64, PixelsOf);
    EXPECT_EQ(image.GetImageMapCount(), 1);
}

TEST(BiLevelArchive, DamagedTailsRaiseTheArchiveException) {
    CBiLevelImage image;
    makeTenByThree(image);
    const std::vector<BYTE> good = StoreObject(&image);
    ASSERT_EQ(ArchiveCause<CBiLevelImage>(good), CArchiveException::none);
    // Without maps nothing else ties the geometry to the file, so the tail's
    // own checks are what stands between a bogus size and the allocator.
    const std::vector<BYTE> mapless = WithoutMaps(good, kMapCount, 12);
    // A borrower's record has no tail, but its geometry sizes its copies,
    // backups and display bits as an owner's does.
    const std::vector<BYTE> borrowed =
        PatchInt32(std::vector<BYTE>(mapless.begin(), mapless.end() - long(12)), kRecord, 1);
    ASSERT_EQ(ArchiveCause<CBiLevelImage>(borrowed), CArchiveException::none);
    ASSERT_EQ(ArchiveCause<CBiLevelImage>(mapless), CArchiveException::none);
    std::unique_ptr<CBiLevelImage> bare = LoadAs<CBiLevelImage>(mapless);
    EXPECT_EQ(PixelsOf(*bare), PixelsOf(image));

    const auto withWidth = [&](int32_t width) { return WithWidth(mapless, kRecord, width, 8); };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int cause;
    } cases[] = {
        {"one packed byte missing", std::vector<BYTE>(good.begin(), good.end() - 1), CArchiveException::endOfFile},
        {"no packed rows", std::vector<BYTE>(good.begin(), good.end() - 12), CArchiveException::endOfFile},
        {"eight bits per pixel", PatchInt32(good, kBitsPerPixel, 8), CArchiveException::genericException},
        {"zero bits per pixel", PatchInt32(good, kBitsPerPixel, 0), CArchiveException::genericException},
        {"rows shorter than the width", PatchInt32(good, kBytesPerLine, 4), CArchiveException::genericException},
        {"height beyond the file", PatchInt32(mapless, kHeight, 100000), CArchiveException::endOfFile},
        {"height beyond the side bound", PatchInt32(mapless, kHeight, (1 << 20) + 1),
         CArchiveException::genericException},
        {"width beyond the file", withWidth(100000), CArchiveException::endOfFile},
        {"width whose rows overflow", withWidth(0x7FFFFFF0), CArchiveException::genericException},
        {"a borrower's stride", PatchInt32(borrowed, kBytesPerLine, 4), CArchiveException::genericException},
        {"a borrower's bits per pixel", PatchInt32(borrowed, kBitsPerPixel, 8), CArchiveException::genericException},
        {"a borrower's columns beyond the side bound, without rows",
         PatchInt32(PatchInt32(PatchInt32(borrowed, kWidth, 167772160), kBytesPerLine, 167772160), kHeight, 0),
         CArchiveException::genericException},
    };
    for (const Case& c : cases) EXPECT_EQ(ArchiveCause<CBiLevelImage>(c.bytes), c.cause) << c.what;
}
