// The component archive record: layout, border lists stored only when
// computed, the nested vexed area, and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "comp.h"
#include "archive_util.h"
#include "internal/image_limits.h"
#include "image_probe.h"

namespace {
// The sum is 11, the offset of the component's first own byte. The class name itself starts at 6,
// after the three two-byte words.
constexpr size_t kRecord = 2 + 2 + 2 + 5;  // tag, schema, length, "CComp"

// Two runs: (0, 1..2) and (1, 1).
void makeComp(CComp& comp) {
    // The arguments are row, first column and last column, both columns included, so the two runs
    // cover 2 + 1 = 3 pixels.
    comp.AddRun(0, 1, 2, 0);
    comp.AddRun(1, 1, 1, 0);
}
}  // namespace

TEST(CompArchive, LayoutWithUndefinedBorders) {
    CComp comp;
    makeComp(comp);
    const std::vector<BYTE> bytes = StoreObject(&comp);
    EXPECT_EQ(std::memcmp(&bytes[6], "CComp", 5), 0);
    const size_t r = kRecord;
    EXPECT_EQ(Int32At(bytes, r + 0), COMP_UNDEFINED);
    float centre;
    std::memcpy(&centre, &bytes[r + 4], 4);
    EXPECT_EQ(centre, -5.5f);
    EXPECT_EQ(uint32_t(Int32At(bytes, r + 12)), 0xFF000000u);
    EXPECT_EQ(bytes[r + 32], 1);  // type word
    EXPECT_EQ(Int32At(bytes, r + 34), 2);
    // An undefined border count is stored as it is and no points follow, so the runs are followed
    // directly by the vexed flag.
    EXPECT_EQ(Int32At(bytes, r + 38), COMP_UNDEFINED);
    EXPECT_EQ(Int32At(bytes, r + 42), COMP_UNDEFINED);
    EXPECT_EQ(Int32At(bytes, r + 54), 0);  // first run: y, xl, xr
    EXPECT_EQ(Int32At(bytes, r + 58), 1);
    EXPECT_EQ(Int32At(bytes, r + 62), 2);
    // A run takes 12 bytes, so the second starts at 54 + 12 = 66 and its last column lies 8 bytes
    // further on.
    EXPECT_EQ(Int32At(bytes, r + 66 + 8), 1);
    EXPECT_EQ(Int32At(bytes, r + 78), 0);  // no border points, vexed flag 0
    // The runs end at 54 + 24 = 78, and the four-byte flag closes the record at 82.
    EXPECT_EQ(bytes.size(), r + 82);
}

TEST(CompArchive, RoundTripWithExternalBorderAndVexedArea) {
    CComp comp;
    makeComp(comp);
    // Asking for the border computes it, and for that reason the record stored below contains its
    // points.
    const int border = comp.GetMaxExternalBorder();
    comp.GetSize();
    comp.GetVexed()->AddRun(5, 0, 3, 0);
    comp.SetType(0x0C, 1);
    const std::vector<BYTE> bytes = StoreObject(&comp);
    const size_t r = kRecord;
    EXPECT_EQ(Int32At(bytes, r + 38), border);
    // The flag moves back by 8 bytes for each border point, after the two runs of 12 bytes.
    const size_t flag = r + 54 + 2 * 12 + size_t(border) * 8;
    EXPECT_EQ(Int32At(bytes, flag), 1);
    // The tag joins 0x8000 with class index 1, the number CComp received when the outer component
    // was written.
    EXPECT_EQ(bytes[flag + 4] | (bytes[flag + 5] << 8), 0x8001);  // the class is referred to, not repeated

    std::unique_ptr<CObject> object(LoadObject(bytes));
    auto* loaded = dynamic_cast<CComp*>(object.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetMaxRun(), 2);
    EXPECT_EQ(loaded->GetSize(), 3);
    EXPECT_EQ(loaded->GetType(), comp.GetType());
    EXPECT_EQ(loaded->GetMaxExternalBorder(), border);
    EXPECT_EQ(loaded->GetRun(1)->y, 1);
    EXPECT_EQ(loaded->PtInComponent(2, 0), 1);
    ASSERT_EQ(loaded->GetVexed()->GetMaxRun(), 1);
    EXPECT_EQ(loaded->GetVexed()->GetSize(), 4);
}

TEST(CompArchive, ManyRunsAndBorderPointsRoundTrip) {
    // More runs and border points than one block of records holds, with
    // negative values: each at its place, and all of them back.
    CComp comp;
    // The first column runs from -5 down to -41 and the last from -5 to 5, so no run is empty: the
    // first one is the single pixel -5..-5.
    for (int y = 0; y < 2600; ++y) comp.AddRun(y - 1300, -(y % 37) - 5, (y % 11) - 5, 0);
    const int border = comp.GetMaxExternalBorder();
    ASSERT_GT(border, 2048);
    const std::vector<BYTE> bytes = StoreObject(&comp);
    const size_t runs = kRecord + 54;
    for (int i = 0; i < comp.GetMaxRun(); ++i) {
        const CComp::tagCompRun* run = comp.GetRun(i);
        ASSERT_EQ(Int32At(bytes, runs + 12 * size_t(i)), run->y) << i;
        ASSERT_EQ(Int32At(bytes, runs + 12 * size_t(i) + 4), run->xl) << i;
        ASSERT_EQ(Int32At(bytes, runs + 12 * size_t(i) + 8), run->xr) << i;
    }
    std::unique_ptr<CObject> object(LoadObject(bytes));
    auto* loaded = dynamic_cast<CComp*>(object.get());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetMaxRun(), comp.GetMaxRun());
    for (int i = 0; i < comp.GetMaxRun(); ++i) {
        ASSERT_EQ(loaded->GetRun(i)->y, comp.GetRun(i)->y);
        ASSERT_EQ(loaded->GetRun(i)->xl, comp.GetRun(i)->xl);
        ASSERT_EQ(loaded->GetRun(i)->xr, comp.GetRun(i)->xr);
    }
    ASSERT_EQ(loaded->GetMaxExternalBorder(), border);
    // Storing the loaded component again must give the same bytes, which also covers the fields
    // not compared one by one above.
    EXPECT_EQ(StoreObject(loaded), bytes);
}

TEST(CompArchive, ImageKeepsItsComponentsInOrder) {
    ProbeImage image;
    image.Create(8, 8, 0, nullptr);
    for (int i = 0; i < 3; ++i) {
        auto* comp = new CComp;
        comp->AddRun(i, 0, i, 0);
        // The array grows by one place per round. Only the old array of pointers is deleted; the
        // components themselves pass to the new one.
        CComp** grown = new CComp*[size_t(i) + 1];
        for (int k = 0; k < i; ++k) grown[k] = image.m_ppComponents[k];
        grown[i] = comp;
        delete[] image.m_ppComponents;
        image.m_ppComponents = grown;
        image.m_nComponentCount = i + 1;
    }
    std::unique_ptr<CObject> object(LoadObject(StoreObject(&image)));
    auto* loaded = dynamic_cast<ProbeImage*>(object.get());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->m_nComponentCount, 3);
    // Component i was given a run ending at column i, so this value identifies it and shows a
    // changed order.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded->m_ppComponents[i]->GetRun(0)->xr, i);
}

TEST(CompArchive, DamagedRecordsRaiseTheArchiveException) {
    CComp comp;
    makeComp(comp);
    // Gives the record a nested component, so that the damage can be placed inside it as well.
    comp.GetVexed()->AddPoint(1, 1);
    const std::vector<BYTE> good = StoreObject(&comp);
    // Starts from the good record each time, so damage from one case does not carry over to the
    // next.
    auto patched = [&](size_t at, int32_t value) { return PatchInt32(good, at, value); };
    const size_t r = kRecord;
    const size_t flag = r + 54 + 24;
    // Keeps the record up to and including the flag, then adds the object tag 0x0002. Index 1 is
    // the class and index 2 the outer component, so the tag points back to the object being
    // loaded.
    std::vector<BYTE> selfVexed(good.begin(), good.begin() + long(flag + 4));
    selfVexed.push_back(0x02);  // the vexed area refers to the component itself
    selfVexed.push_back(0x00);
    // The run cases patch the first run, 1..2. A first column of 3 leaves it empty, and a last
    // column of 1 + kMaxSide makes it one pixel too long. From INT_MIN to INT_MAX the length does
    // not fit an int, so a plain subtraction could not detect it.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"run count beyond the file", patched(r + 34, 0x20000000)},
        {"negative run count", patched(r + 34, -1)},
        {"border count beyond the file", patched(r + 38, 1000000)},
        {"negative border count", patched(r + 42, -6)},
        {"vexed area that is the component itself", selfVexed},
        {"run without pixels", patched(r + 54 + 4, 3)},
        {"run longer than the widest image", patched(r + 54 + 8, 1 + image_limits::kMaxSide)},
        {"run from the lowest to the highest column", PatchInt32(patched(r + 54 + 4, INT_MIN), r + 54 + 8, INT_MAX)},
        {"vexed run without pixels", patched(flag + 4 + 2 + 54 + 4, 2)},
        {"truncated", std::vector<BYTE>(good.begin(), good.end() - 3)},
    };
    // The delete frees the object if a damaged record loads after all, so a failing case does not
    // leak.
    for (const Case& c : cases) EXPECT_THROW(delete LoadObject(c.bytes), CArchiveException) << c.what;
    // The longest run that fits a row, and runs anywhere, load as they are.
    std::unique_ptr<CObject> longest(
        LoadObject(PatchInt32(PatchInt32(good, r + 54, INT_MIN), r + 54 + 8, image_limits::kMaxSide)));
    auto* loaded = dynamic_cast<CComp*>(longest.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRun(0)->y, INT_MIN);
    // The first run, 1..kMaxSide, has exactly kMaxSide pixels, and the second adds one.
    EXPECT_EQ(loaded->GetSize(), image_limits::kMaxSide + 1);
}

TEST(CompArchive, DirectSerializeOnALoadingArchiveReadsNothing) {
    int shown = 0;
    // Counts only boxes with this caption and answers them at once, so the test does not wait for
    // a user.
    SetMessageBoxHandler([&](HWND, LPCWSTR, LPCWSTR caption, UINT) {
        shown += CString(caption) == L"Image Load Aborted";
        return IDOK;
    });
    CComp comp;
    makeComp(comp);
    // The 90 bytes would be enough for a body of 82, so the unchanged remainder below shows that
    // nothing was read, not that data ran short.
    CMemFile file(std::vector<BYTE>(90, 0));
    CArchive ar(&file, CArchive::load);
    comp.Serialize(ar);
    // The handler refers to a local variable, so it is removed before the test function ends.
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(comp.GetMaxRun(), 2);
    EXPECT_EQ(ar.GetBytesRemaining(), 90u);
}
