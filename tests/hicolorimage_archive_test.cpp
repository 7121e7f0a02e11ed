// The true-colour archive tail: the buffer as it lies after the common part,
// round trips through the object framing, borrowed arrays, and damaged
// tails.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "archive_util.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "pixel_test_util.h"

namespace {
// First byte after the framing of the root object: tag, schema, name length,
// "CHiColorImage".
constexpr size_t kRecord = ImageRecordStart(13);
// Offsets inside the common part of an image without a name or
// components.
constexpr size_t kMapCount = kRecord + kMapCountField;
constexpr size_t kBitsPerPixel = kRecord + kBitsPerPixelField;
constexpr size_t kBytesPerLine = kRecord + kBytesPerLineField;
constexpr size_t kHeight = kRecord + kHeightField;
constexpr size_t kWidth = kRecord + kWidthField;

// The whole buffer, fourth bytes included, as UpdateNormal hands it out.
std::vector<BYTE> bufferOf(CHiColorImage& image) {
    const BYTE* pixels = image.UpdateNormal();
    return pixels ? std::vector<BYTE>(pixels, pixels + size_t(image.GetWidth()) * image.GetHeight() * 4)
                  : std::vector<BYTE>();
}

void randomBuffer(CHiColorImage& image, unsigned seed) {
    std::mt19937 random(seed);
    BYTE* pixels = image.UpdateNormal();
    for (size_t i = 0; i < size_t(image.GetWidth()) * image.GetHeight() * 4; ++i)
        pixels[i] = static_cast<BYTE>(random());
}
}  // namespace

TEST(HiColorArchive, TenByThreeStoresItsBufferBottomRowFirst) {
    CHiColorImage image;
    image.Create(10, 3, 0x000000, nullptr);
    randomBuffer(image, 4);
    image.SetRGBColor(0, 0, 0x030201);  // top left: the first pixel of the last stored row
    image.SetRGBColor(9, 2, 0x060504);  // bottom right: the last pixel of the first
    const std::vector<BYTE> bytes = StoreObject(&image);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1);  // schema
    EXPECT_EQ(std::memcmp(&bytes[6], "CHiColorImage", 13), 0);
    EXPECT_EQ(Int32At(bytes, kBitsPerPixel), 32);   // bits per pixel
    EXPECT_EQ(Int32At(bytes, kBytesPerLine), 40);  // bytes per line
    EXPECT_EQ(Int32At(bytes, kHeight), 3);
    EXPECT_EQ(Int32At(bytes, kWidth), 10);
    ASSERT_GT(bytes.size(), 120u);
    const std::vector<BYTE> tail(bytes.end() - 120, bytes.end());
    EXPECT_EQ(tail, bufferOf(image));
    EXPECT_EQ(std::vector<BYTE>(tail.begin() + 36, tail.begin() + 39), (std::vector<BYTE>{6, 5, 4}));
    EXPECT_EQ(std::vector<BYTE>(tail.begin() + 80, tail.begin() + 83), (std::vector<BYTE>{3, 2, 1}));
    // Nothing follows the tail: the stored record without it ends with the maps.
    CHiColorImage borrower;
    borrower.CreateDuplicate(&image, 1);
    EXPECT_EQ(StoreObject(&borrower).size(), bytes.size() - 120);
}

TEST(HiColorArchive, RoundTripKeepsEveryByteMapsAndSettings) {
    CHiColorImage image;
    image.Create(7, 5, 0, L"scan");
    randomBuffer(image, 99);
    image.SetDPI(300);
    image.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(6, 4, 7);
    image.GetImageMap(0)->SetMapByte(0, 0, 1);
    image.CreateBackup();

    std::unique_ptr<CHiColorImage> loaded = LoadAs<CHiColorImage>(StoreObject(&image));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRuntimeClass(), RUNTIME_CLASS(CHiColorImage));
    EXPECT_EQ(loaded->GetWidth(), 7);
    EXPECT_EQ(loaded->GetHeight(), 5);
    EXPECT_EQ(bufferOf(*loaded), bufferOf(image));
    EXPECT_EQ(loaded->GetRGBColor(3, 1), image.GetRGBColor(3, 1));
    EXPECT_STREQ(loaded->GetName(), L"scan");
    EXPECT_EQ(loaded->GetDPI(), 300);
    EXPECT_EQ(loaded->GetType(), IMAGE_TYPE_HICOLOR);
    ASSERT_EQ(loaded->GetImageMapCount(), 2);
    EXPECT_EQ(loaded->GetImageMap(1)->GetMapByte(6, 4), 7);
    EXPECT_EQ(loaded->GetImageMap(0)->GetMapByte(0, 0), 1);
    EXPECT_EQ(loaded->GetArraysByReference(), 0);
    EXPECT_EQ(loaded->CreateBackup(), 1);  // none came along

    // A new image without pixels stores and loads as one.
    CHiColorImage empty;
    std::unique_ptr<CHiColorImage> none = LoadAs<CHiColorImage>(StoreObject(&empty));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetWidth(), 0);
    EXPECT_EQ(none->GetImageMapCount(), 0);
}

TEST(HiColorArchive, BorrowedArraysStoreNoTailAndLoadWithout) {
    CHiColorImage lender;
    lender.Create(10, 3, 0x102030, nullptr);
    CHiColorImage borrower;
    borrower.Create(10, 3, 0, nullptr);
    borrower.SetReferenceImage(&lender);
    std::unique_ptr<CHiColorImage> loaded = LoadBorrowedRecord<CHiColorImage>(lender, borrower, kRecord, 120);
    ASSERT_NE(loaded, nullptr);
    // It has the stored size but nothing to hold pixels: the accessors,
    // Clear and the copies find nothing rather than a null row table.
    EXPECT_EQ(loaded->GetRed(1, 1), 0);
    EXPECT_EQ(loaded->GetRGBColor(1, 1), 0u);
    loaded->SetRGBColor(1, 1, 0xFFFFFF);
    loaded->Clear(1, 2, 3);
    EXPECT_EQ(loaded->UpdateDimmed(), nullptr);
    // Giving it arrays of its own makes it whole again.
    loaded->SetReferenceImage(nullptr);
    EXPECT_EQ(loaded->GetArraysByReference(), 0);
    EXPECT_EQ(bufferOf(*loaded), std::vector<BYTE>(120, 0));
}

TEST(HiColorArchive, DirectSerializeOnALoadingArchiveReadsNothing) {
    CHiColorImage image;
    image.Create(4, 2, 0x0A0B0C, nullptr);
    ExpectDirectLoadReadsNothing(image, 64, [](CHiColorImage& i) { return bufferOf(i); });
    EXPECT_EQ(image.GetImageMapCount(), 1);
}

TEST(HiColorArchive, DamagedTailsRaiseTheArchiveException) {
    CHiColorImage image;
    image.Create(10, 3, 0x445566, nullptr);
    const std::vector<BYTE> good = StoreObject(&image);
    ASSERT_EQ(ArchiveCause<CHiColorImage>(good), CArchiveException::none);
    // Without maps nothing else ties the geometry to the file, so the tail's
    // own checks are what stands between a bogus size and the allocator.
    const std::vector<BYTE> mapless = WithoutMaps(good, kMapCount, 120);
    // A borrower's record has no tail, but its geometry sizes its copies,
    // backups and display bits as an owner's does.
    const std::vector<BYTE> borrowed =
        PatchInt32(std::vector<BYTE>(mapless.begin(), mapless.end() - long(120)), kRecord, 1);
    ASSERT_EQ(ArchiveCause<CHiColorImage>(borrowed), CArchiveException::none);
    ASSERT_EQ(ArchiveCause<CHiColorImage>(mapless), CArchiveException::none);
    EXPECT_EQ(bufferOf(*LoadAs<CHiColorImage>(mapless)), bufferOf(image));

    const auto withWidth = [&](int32_t width) { return WithWidth(mapless, kRecord, width, 32); };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int cause;
    } cases[] = {
        {"one byte missing", std::vector<BYTE>(good.begin(), good.end() - 1), CArchiveException::endOfFile},
        {"no tail", std::vector<BYTE>(good.begin(), good.end() - 120), CArchiveException::endOfFile},
        {"eight bits per pixel", PatchInt32(good, kBitsPerPixel, 8), CArchiveException::genericException},
        {"zero bits per pixel", PatchInt32(good, kBitsPerPixel, 0), CArchiveException::genericException},
        {"rows shorter than the width", PatchInt32(good, kBytesPerLine, 36), CArchiveException::genericException},
        {"rows with padding", PatchInt32(good, kBytesPerLine, 44), CArchiveException::genericException},
        {"height beyond the file", PatchInt32(mapless, kHeight, 100000), CArchiveException::endOfFile},
        {"height beyond the side bound", PatchInt32(mapless, kHeight, (1 << 20) + 1),
         CArchiveException::genericException},
        {"width beyond the file", withWidth(100000), CArchiveException::endOfFile},
        {"width whose rows overflow", withWidth(0x20000000), CArchiveException::genericException},
        {"a borrower's stride", PatchInt32(borrowed, kBytesPerLine, 4), CArchiveException::genericException},
        {"a borrower's bits per pixel", PatchInt32(borrowed, kBitsPerPixel, 8), CArchiveException::genericException},
        {"a borrower's columns beyond the side bound, without rows",
         PatchInt32(PatchInt32(PatchInt32(borrowed, kWidth, 167772160), kBytesPerLine, 167772160), kHeight, 0),
         CArchiveException::genericException},
    };
    for (const Case& c : cases) EXPECT_EQ(ArchiveCause<CHiColorImage>(c.bytes), c.cause) << c.what;
}

TEST(HiColorArchive, WhatLoadsStoresARecordThatLoadsAgain) {
    // Records that load whatever follows them in the file: a borrower
    // without columns or maps, one without rows, one never created. Each
    // stores a record that loads again, and that one stores itself.
    struct Case {
        const char* what;
        int width, height, byReference;
    };
    for (const Case& c : {Case{"0 x 97 borrower", 0, 97, 1}, Case{"97 x 0 borrower", 97, 0, 1},
                          Case{"0 x 97 owner", 0, 97, 0}, Case{"never created", -1, -1, 0}}) {
        BytesProbe<CHiColorImage> lender, image;
        if (c.width >= 0) {
            ASSERT_EQ(lender.Create(c.width, c.height, 0, nullptr), 1) << c.what;
            image.CreateDuplicate(&lender, c.byReference);
            image.DropMaps();
        }
        std::vector<BYTE> bytes = StoreObject(&image);
        bytes.resize(bytes.size() + 200, 0);  // spare bytes after the record
        std::unique_ptr<CHiColorImage> loaded = LoadAs<CHiColorImage>(bytes);
        ASSERT_NE(loaded, nullptr) << c.what;
        const std::vector<BYTE> again = StoreObject(loaded.get());
        std::unique_ptr<CHiColorImage> reloaded;
        EXPECT_NO_THROW(reloaded = LoadAs<CHiColorImage>(again)) << c.what;
        ASSERT_NE(reloaded, nullptr) << c.what;
        EXPECT_EQ(StoreObject(reloaded.get()), again) << c.what;
    }
}
