// The common part of the image archive record and the map record: the byte
// layout, round trips through the object framing, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "archive_util.h"
#include "image_probe.h"
#include "imagemap.h"

namespace {
// Offset of the first byte after the framing of the root object: tag, schema,
// name length, "ProbeImage".
constexpr size_t kRecord = 2 + 2 + 2 + 10;

void makeImage(ProbeImage& image, const wchar_t* name) {
    image.Create(10, 3, 0, name);
    image.SetDPI(300, 200, 7);
    image.AddType(0x100);
    image.m_Update.wFlags = 0x47;
    image.m_Update.fMagnification = 2.5f;
    image.AddImageMap(PREDEFINED_KORVALE)->SetMapByte(9, 2, 8);
    image.GetImageMap(0)->SetMapByte(0, 0, 1);
    image.m_nCurrentMap = 1;
}
}  // namespace

TEST(ImageArchive, CommonPartLayout) {
    ProbeImage image(8);
    makeImage(image, L"ab");
    const std::vector<BYTE> bytes = StoreObject(&image);
    ASSERT_GT(bytes.size(), kRecord + 66);
    EXPECT_EQ(std::memcmp(&bytes[6], "ProbeImage", 10), 0);
    const size_t r = kRecord;
    EXPECT_EQ(Int32At(bytes, r + 0), 0);       // by reference
    EXPECT_EQ(bytes[r + 4] | bytes[r + 5], 0);  // reserved WORD
    EXPECT_EQ(Int32At(bytes, r + 6), 8);       // bits per pixel
    EXPECT_EQ(Int32At(bytes, r + 10), 12);     // bytes per line
    EXPECT_EQ(Int32At(bytes, r + 14), 3);      // height before width
    EXPECT_EQ(Int32At(bytes, r + 18), 10);
    EXPECT_EQ(Int32At(bytes, r + 22), 30);
    EXPECT_EQ(Int32At(bytes, r + 26), 7);  // resolution [2], [0], [1]
    EXPECT_EQ(Int32At(bytes, r + 30), 300);
    EXPECT_EQ(Int32At(bytes, r + 34), 200);
    EXPECT_EQ(Int32At(bytes, r + 38), 0x101);
    EXPECT_EQ(bytes[r + 42], 0x47);
    float magnification;
    std::memcpy(&magnification, &bytes[r + 46], 4);
    EXPECT_EQ(magnification, 2.5f);
    EXPECT_EQ(Int32At(bytes, r + 50), 0xFFFFFF);
    EXPECT_EQ(Int32At(bytes, r + 54), 2);  // name: 2 UTF-16 units
    EXPECT_EQ(bytes[r + 58], 'a');
    EXPECT_EQ(bytes[r + 59], 0);
    EXPECT_EQ(bytes[r + 60], 'b');
    EXPECT_EQ(Int32At(bytes, r + 62), 0);  // components
    EXPECT_EQ(Int32At(bytes, r + 66), 2);  // maps
    EXPECT_EQ(Int32At(bytes, r + 70), 1);  // current map
    // First map: a new class record "CImageMap", width, height, then the owner
    // as a reference to the root object (number 2: class 1, image 2).
    EXPECT_EQ(bytes[r + 74] | (bytes[r + 75] << 8), 0xFFFF);
    const size_t map = r + 74 + 2 + 2 + 2 + 9;
    EXPECT_EQ(Int32At(bytes, map), 10);
    EXPECT_EQ(Int32At(bytes, map + 4), 3);
    EXPECT_EQ(bytes[map + 8] | (bytes[map + 9] << 8), 2);
    // Name "Standard" in the wide form, kind, 30 labels, 8 records of 40 bytes.
    EXPECT_EQ(bytes[map + 10], 0xFF);
    EXPECT_EQ(bytes[map + 13], 8);
    const size_t kind = map + 14 + 16;
    EXPECT_EQ(bytes[kind], MAP_KIND_FLAGS);
    EXPECT_EQ(bytes[kind + 1], 1);  // label (0, 0)
    const size_t table = kind + 1 + 30;
    EXPECT_EQ(bytes[table], 'B');
    EXPECT_EQ(bytes[table + 30 + 2], 192);  // blue of "Background"
    EXPECT_EQ(Int32At(bytes, table + 36), 1);
    // Second map: a reference to class 3 ("CImageMap"; 1 is the image's class, 2 the
    // image), then its record with 256 type records.
    const size_t second = table + 8 * 40;
    EXPECT_EQ(bytes[second] | (bytes[second + 1] << 8), 0x8003);
    EXPECT_EQ(bytes.size(), second + 2 + 8 + 2 + 4 + 7 * 2 + 1 + 30 + 256 * 40);
}

TEST(ImageArchive, RoundTripKeepsTheCommonPartAndMaps) {
    for (const wchar_t* name : {L"ab", static_cast<const wchar_t*>(nullptr), L"\U0001F600x"}) {
        ProbeImage image(32);
        makeImage(image, name);
        std::unique_ptr<CObject> object(LoadObject(StoreObject(&image)));
        auto* probe = dynamic_cast<ProbeImage*>(object.get());
        ASSERT_NE(probe, nullptr);
        CImage* loaded = probe;
        if (name)
            EXPECT_STREQ(loaded->GetName(), name);
        else
            EXPECT_EQ(loaded->GetName(), nullptr);
        EXPECT_EQ(loaded->GetWidth(), 10);
        EXPECT_EQ(loaded->GetHeight(), 3);
        EXPECT_EQ(loaded->GetDPI(), 300);
        EXPECT_EQ(probe->m_anResolution[2], 7);
        EXPECT_EQ(loaded->GetType(), 0x101u);
        EXPECT_EQ(probe->m_Update.fMagnification, 2.5f);
        EXPECT_EQ(probe->m_nBitsPerPixel, 32);
        ASSERT_EQ(loaded->GetImageMapCount(), 2);
        EXPECT_EQ(probe->m_nCurrentMap, 1);
        CImageMap* korvale = loaded->GetImageMap(1);
        EXPECT_EQ(korvale->GetName(), L"Korvale");
        EXPECT_EQ(korvale->GetImage(), loaded);
        EXPECT_EQ(korvale->GetMapByte(9, 2), 8);
        EXPECT_STREQ(korvale->GetPTName(13), L"Graphics");
        EXPECT_EQ(korvale->GetPTBlue(13), 255);
        EXPECT_EQ(loaded->GetImageMap(0)->GetMapByte(0, 0), 1);
        EXPECT_EQ(loaded->GetImageMap(0)->GetPTVisible(0), 1);
    }
}

TEST(ImageArchive, DirectSerializeOnALoadingArchiveShowsTheMessageAndReadsNothing) {
    ProbeImage image;
    makeImage(image, L"keep");
    std::vector<std::wstring> shown;
    SetMessageBoxHandler([&](HWND, LPCWSTR text, LPCWSTR caption, UINT) {
        shown.push_back(std::wstring(caption) + L"|" + text);
        return IDOK;
    });
    CMemFile file(std::vector<BYTE>(100, 0));
    CArchive ar(&file, CArchive::load);
    image.Serialize(ar);
    SetMessageBoxHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], L"Image Load Aborted|Version information for the image (CImage) you are trying to load is unavailable!");
    EXPECT_STREQ(image.GetName(), L"keep");
    EXPECT_EQ(image.GetImageMapCount(), 2);
    EXPECT_EQ(ar.GetBytesRemaining(), 100u);
}

TEST(ImageArchive, DamagedRecordsRaiseTheArchiveException) {
    ProbeImage image;
    makeImage(image, L"ab");
    const std::vector<BYTE> good = StoreObject(&image);
    const size_t r = kRecord;
    auto patched = [&](size_t at, int32_t value) { return PatchInt32(good, at, value); };
    const size_t map = r + 74 + 2 + 2 + 2 + 9;
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"name length beyond the file", patched(r + 54, 0x7FFFFFFF)},
        {"negative name length", patched(r + 54, -2)},
        {"component count beyond the file", patched(r + 62, 100000000)},
        {"map count beyond the file", patched(r + 66, 0x40000000)},
        {"current map out of range", patched(r + 70, 2)},
        {"current map below -1", patched(r + 70, -2)},
        {"map of another width", patched(map, 11)},
        {"map size beyond the file", patched(map + 4, 0x10000000)},
        {"empty rows beyond the file", PatchInt32(PatchInt32(good, map, 0), map + 4, 0x0AC90003)},
        {"negative width", patched(r + 18, -10)},
        {"truncated", std::vector<BYTE>(good.begin(), good.begin() + long(good.size() / 2))},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(delete LoadObject(c.bytes), CArchiveException) << c.what;
    }
}

TEST(ImageArchive, AMapListEntryThatRefersToAnObjectReadBeforeIsRefused) {
    ProbeImage image;
    image.Create(2, 2, 0, nullptr);
    image.AddImageMap(L"second", MAP_KIND_FLAGS);
    std::vector<BYTE> bytes = StoreObject(&image);
    // The second map's tag is a class reference followed by its record; make
    // the first map's slot refer to the root image instead: a second owner.
    const size_t firstMap = kRecord + 74;
    std::vector<BYTE> twice(bytes.begin(), bytes.begin() + long(firstMap));
    twice.push_back(0x02);  // object 2: the image itself
    twice.push_back(0x00);
    EXPECT_THROW(delete LoadObject(twice), CArchiveException);
}
