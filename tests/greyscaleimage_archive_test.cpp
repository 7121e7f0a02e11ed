// The grey-scale archive tail: the buffer as it lies after the common part,
// round trips through the object framing, borrowed arrays, direct Serialize
// and damaged tails.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "archive_util.h"
#include "greyscaleimage.h"
#include "imagemap.h"
#include "pixel_test_util.h"

namespace {
// First byte after the framing of the root object: tag, schema, name length,
// "CGreyScaleImage".
constexpr size_t kRecord = ImageRecordStart(15);
// Offsets inside the common part of an image without a name.
constexpr size_t kMapCount = kRecord + kMapCountField;
constexpr size_t kBitsPerPixel = kRecord + kBitsPerPixelField;
constexpr size_t kBytesPerLine = kRecord + kBytesPerLineField;
constexpr size_t kHeight = kRecord + kHeightField;
constexpr size_t kWidth = kRecord + kWidthField;

// 10 x 3, every pixel 10 * row + column, and the two padding bytes of each
// row 200 + row, so that rows, their order and their padding all show.
void makeTenByThree(CGreyScaleImage& image) {
    image.Create(10, 3, 0, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) image.SetRed(x, y, static_cast<BYTE>(10 * y + x));
    BYTE* buffer = image.UpdateNormal();
    for (int row = 0; row < 3; ++row) buffer[row * 12 + 10] = buffer[row * 12 + 11] = static_cast<BYTE>(200 + 2 - row);
}

std::vector<BYTE> bufferOf(CGreyScaleImage& image) {
    const BYTE* buffer = image.UpdateNormal();
    return std::vector<BYTE>(buffer, buffer + ((image.GetWidth() + 3) & ~3) * image.GetHeight());
}
}  // namespace

TEST(GreyScaleArchive, TenByThreeStoresThirtySixBytesBottomRowFirst) {
    CGreyScaleImage image;
    makeTenByThree(image);
    const std::vector<BYTE> bytes = StoreObject(&image);
    ASSERT_GT(bytes.size(), kMapCount + 36);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1);  // schema
    EXPECT_EQ(std::memcmp(&bytes[6], "CGreyScaleImage", 15), 0);
    EXPECT_EQ(Int32At(bytes, kBitsPerPixel), 8);    // bits per pixel
    EXPECT_EQ(Int32At(bytes, kBytesPerLine), 12);  // bytes per line
    EXPECT_EQ(Int32At(bytes, kHeight), 3);
    EXPECT_EQ(Int32At(bytes, kWidth), 10);
    EXPECT_EQ(Int32At(bytes, kRecord + 38), static_cast<int32_t>(IMAGE_TYPE_GREYSCALE));
    std::vector<BYTE> expected;
    for (int y = 2; y >= 0; --y) {
        for (int x = 0; x < 10; ++x) expected.push_back(static_cast<BYTE>(10 * y + x));
        expected.insert(expected.end(), 2, static_cast<BYTE>(200 + y));
    }
    EXPECT_EQ(std::vector<BYTE>(bytes.end() - 36, bytes.end()), expected);
}

TEST(GreyScaleArchive, RoundTripKeepsPixelsPaddingMapsAndName) {
    CGreyScaleImage image;
    image.Create(37, 5, 0, L"page");
    std::mt19937 random(99);
    BYTE* buffer = image.UpdateNormal();
    for (int i = 0; i < 40 * 5; ++i) buffer[i] = static_cast<BYTE>(random());
    image.SetDPI(300);
    image.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(36, 4, 7);
    image.GetImageMap(0)->SetMapByte(0, 0, 1);
    image.CreateBackup();

    std::unique_ptr<CGreyScaleImage> loaded = LoadAs<CGreyScaleImage>(StoreObject(&image));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRuntimeClass(), RUNTIME_CLASS(CGreyScaleImage));
    EXPECT_EQ(loaded->GetWidth(), 37);
    EXPECT_EQ(loaded->GetHeight(), 5);
    EXPECT_EQ(bufferOf(*loaded), bufferOf(image));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(loaded->GetRed(x, y), image.GetRed(x, y)) << x << "," << y;
    EXPECT_STREQ(loaded->GetName(), L"page");
    EXPECT_EQ(loaded->GetDPI(), 300);
    EXPECT_EQ(loaded->GetType(), IMAGE_TYPE_GREYSCALE);
    ASSERT_EQ(loaded->GetImageMapCount(), 2);
    EXPECT_EQ(loaded->GetImageMap(1)->GetMapByte(36, 4), 7);
    EXPECT_EQ(loaded->GetImageMap(0)->GetMapByte(0, 0), 1);
    EXPECT_EQ(loaded->GetArraysByReference(), 0);
    EXPECT_EQ(loaded->CreateBackup(), 1);  // none came along
}

TEST(GreyScaleArchive, AnImageNeverCreatedRoundTrips) {
    CGreyScaleImage empty;
    std::unique_ptr<CGreyScaleImage> loaded = LoadAs<CGreyScaleImage>(StoreObject(&empty));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetWidth(), 0);
    EXPECT_EQ(loaded->GetHeight(), 0);
    EXPECT_EQ(loaded->GetImageMapCount(), 0);
    EXPECT_EQ(loaded->GetType(), IMAGE_TYPE_GREYSCALE);
}

TEST(GreyScaleArchive, BorrowedArraysStoreNoTailAndLoadWithout) {
    CGreyScaleImage lender;
    makeTenByThree(lender);
    CGreyScaleImage borrower;
    borrower.CreateDuplicate(&lender, 1);
    std::unique_ptr<CGreyScaleImage> loaded = LoadBorrowedRecord<CGreyScaleImage>(lender, borrower, kRecord, 36);
    ASSERT_NE(loaded, nullptr);
    // Converting it gives a black image rather than reading pixels it lacks.
    CGreyScaleImage converted;
    EXPECT_EQ(converted.CreateFromImage(loaded.get(), 0), 1);
    EXPECT_EQ(bufferOf(converted), std::vector<BYTE>(36, 0));
}

TEST(GreyScaleArchive, DirectSerializeOnALoadingArchiveReadsNothing) {
    CGreyScaleImage image;
    makeTenByThree(image);
    ExpectDirectLoadReadsNothing(image, 64, [](CGreyScaleImage& i) { return bufferOf(i); });
    EXPECT_EQ(image.GetImageMapCount(), 1);
}

TEST(GreyScaleArchive, DamagedTailsRaiseTheArchiveException) {
    CGreyScaleImage image;
    makeTenByThree(image);
    const std::vector<BYTE> good = StoreObject(&image);
    ASSERT_EQ(ArchiveCause<CGreyScaleImage>(good), CArchiveException::none);
    // Without maps nothing else ties the geometry to the file, so the tail's
    // own checks are what stands between a bogus size and the allocator.
    const std::vector<BYTE> mapless = WithoutMaps(good, kMapCount, 36);
    // A borrower's record has no tail, but its geometry sizes its copies,
    // backups and display bits as an owner's does.
    const std::vector<BYTE> borrowed =
        PatchInt32(std::vector<BYTE>(mapless.begin(), mapless.end() - long(36)), kRecord, 1);
    ASSERT_EQ(ArchiveCause<CGreyScaleImage>(borrowed), CArchiveException::none);
    ASSERT_EQ(ArchiveCause<CGreyScaleImage>(mapless), CArchiveException::none);
    EXPECT_EQ(bufferOf(*LoadAs<CGreyScaleImage>(mapless)), bufferOf(image));

    const auto withWidth = [&](int32_t width) { return WithWidth(mapless, kRecord, width, 8); };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int cause;
    } cases[] = {
        {"one byte missing", std::vector<BYTE>(good.begin(), good.end() - 1), CArchiveException::endOfFile},
        {"no rows", std::vector<BYTE>(good.begin(), good.end() - 36), CArchiveException::endOfFile},
        {"one bit per pixel", PatchInt32(good, kBitsPerPixel, 1), CArchiveException::genericException},
        {"32 bits per pixel, rows to match", PatchInt32(PatchInt32(mapless, kBitsPerPixel, 32), kBytesPerLine, 40),
         CArchiveException::genericException},
        {"a huge bit count", PatchInt32(mapless, kBitsPerPixel, 0x40000000), CArchiveException::genericException},
        {"rows shorter than the width", PatchInt32(good, kBytesPerLine, 8), CArchiveException::genericException},
        {"rows longer than the stride", PatchInt32(good, kBytesPerLine, 16), CArchiveException::genericException},
        {"height beyond the file", PatchInt32(mapless, kHeight, 100000), CArchiveException::endOfFile},
        {"height beyond the side bound", PatchInt32(mapless, kHeight, (1 << 20) + 1),
         CArchiveException::genericException},
        {"width beyond the file", withWidth(100000), CArchiveException::endOfFile},
        {"width whose rows overflow", withWidth(0x7FFFFFF0), CArchiveException::genericException},
        {"a borrower's stride", PatchInt32(borrowed, kBytesPerLine, 4), CArchiveException::genericException},
        {"a borrower's bits per pixel", PatchInt32(borrowed, kBitsPerPixel, 1), CArchiveException::genericException},
        {"a borrower's columns beyond the side bound, without rows",
         PatchInt32(PatchInt32(PatchInt32(borrowed, kWidth, 167772160), kBytesPerLine, 167772160), kHeight, 0),
         CArchiveException::genericException},
    };
    for (const Case& c : cases) EXPECT_EQ(ArchiveCause<CGreyScaleImage>(c.bytes), c.cause) << c.what;
}
