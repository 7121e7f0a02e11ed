// Every pixel class in every abnormal state an image can reach, through
// every public virtual operation of CImage (and the display and map queries
// that reach the private ones): nothing may break under the sanitisers, and
// where a state has a documented empty answer the operation gives it.
//
// The states: never created; loaded with borrowed arrays, so without pixel
// arrays; 1 x 1; cropped so that its components lie outside it; loaded
// without label maps; loaded without a current map.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp.h"
#include "display_util.h"
#include "drive_image.h"
#include "imagemap.h"

namespace {

using fuzz_drive::PixelClass;

enum class State { NeverCreated, BorrowedWithoutArrays, OnePixel, ComponentsOutside, WithoutMaps, NoCurrentMap };
// Listed by hand: a new state must be added here as well as to the enumeration, or no test will
// cover it.
constexpr State kStates[] = {State::NeverCreated, State::BorrowedWithoutArrays, State::OnePixel,
                             State::ComponentsOutside, State::WithoutMaps, State::NoCurrentMap};

const char* NameOf(State state) {
    switch (state) {
        case State::NeverCreated:
            return "never_created";
        case State::BorrowedWithoutArrays:
            return "borrowed_without_arrays";
        case State::OnePixel:
            return "one_pixel";
        case State::ComponentsOutside:
            return "components_outside";
        case State::WithoutMaps:
            return "without_maps";
        case State::NoCurrentMap:
            // Leaves the switch for the return below, so every path returns a value without a
            // default label, and the compiler can still warn about an enumerator that has no case.
            break;
    }
    return "no_current_map";
}

// Loads a stored record and hands it over as an image. Null when the object is not a CImage; the
// object is then deleted on return.
std::unique_ptr<CImage> Loaded(const std::vector<BYTE>& bytes) {
    std::unique_ptr<CObject> object = fuzz_drive::Load(bytes);
    auto* image = dynamic_cast<CImage*>(object.get());
    if (!image) return nullptr;
    // Given up only after the cast has succeeded. Both pointers refer to the same object, so
    // without this it would be deleted twice.
    object.release();
    return std::unique_ptr<CImage>(image);
}

// Builds a fresh image in the given state. The loaded states start from a sample that is stored in
// a particular way and read back, so they pass through the same loading code as a real record.
std::unique_ptr<CImage> InState(PixelClass pixelClass, State state) {
    switch (state) {
        case State::NeverCreated:
            return fuzz_drive::NewImage(pixelClass);
        case State::BorrowedWithoutArrays: {
            const auto owner = fuzz_drive::MakeSample(pixelClass, 9, 7);
            const auto borrower = fuzz_drive::NewImage(pixelClass);
            // The borrower uses the owner's arrays, so the owner must live longer. Locals are
            // destroyed in reverse order, which ends the borrower first.
            borrower->CreateDuplicate(owner.get(), 1);
            return Loaded(fuzz_drive::Store(*borrower));
        }
        case State::OnePixel:
            return fuzz_drive::MakeSample(pixelClass, 1, 1);
        case State::ComponentsOutside: {
            // The strokes of a 16 x 16 sample lie right of and below 4 x 4.
            auto image = fuzz_drive::MakeSample(pixelClass, 16, 16);
            // Only the 4 x 4 corner is kept, while the components keep positions from the larger
            // sample.
            image->Crop(0, 0, 4, 4);
            return image;
        }
        case State::WithoutMaps:
            return Loaded(fuzz_drive::StoreWithoutMaps(*fuzz_drive::MakeSample(pixelClass, 9, 7)));
        case State::NoCurrentMap:
            break;
    }
    // The index -1 selects none of the label maps, although the record still holds them.
    return Loaded(fuzz_drive::StoreWithCurrentMap(*fuzz_drive::MakeSample(pixelClass, 9, 7), -1));
}

// One image in its state, and what the state implies.
struct Case {
    PixelClass pixelClass;
    State state;
    // Owned by the case, but an operation may reset it early when the image must end before
    // another one it refers to.
    std::unique_ptr<CImage> image;

    // No pixel arrays to read: never created, or loaded with borrowed ones.
    bool NoPixels() const { return state == State::NeverCreated || state == State::BorrowedWithoutArrays; }
    // True for two different records: one that holds no label maps, and one that holds them with
    // the current index at -1.
    bool NoCurrentMap() const { return state == State::WithoutMaps || state == State::NoCurrentMap; }
    // Position (0, 0) lies inside only when both sides are positive, so operations that read it
    // without a position check ask this first.
    bool HasArea() const { return image->GetWidth() > 0 && image->GetHeight() > 0; }
    // The readers that check positions (the others may only be given
    // positions inside the image).
    bool ReadsChecked() const { return pixelClass != PixelClass::BiLevel; }
    bool Is(PixelClass c) const { return pixelClass == c; }
    // A new 9 x 7 image of the same class, independent of the image under test and owned by the
    // caller.
    std::unique_ptr<CImage> Sample() const { return fuzz_drive::MakeSample(pixelClass, 9, 7); }
};

// A file of this process's own in the temporary folder.
std::string TemporaryPath(const std::string& name) {
    // The process number keeps test programs running side by side from writing to each other's
    // files.
    return (std::filesystem::temp_directory_path() / ("pelmora_states_" + std::to_string(getpid()) + "_" + name))
        .string();
}

std::wstring Wide(const std::string& path) { return Utf8ToWide(path); }

// One row of the table. The name becomes the last part of a test name, so it must be unique and
// made of letters, digits and underscores. The function takes the case by reference because it may
// change or drop the image.
struct Operation {
    const char* name;
    std::function<void(Case&)> run;
};

CRect Whole() { return CRect(-1, -1, -1, -1); }

CImage::tagFilterStruct Box() {
    CImage::tagFilterStruct box{};
    // Fills the 3 x 3 block of indices 2 to 4 with ones. Their sum is 9, which matches the divisor
    // below, so the filter averages nine pixels and leaves an even area unchanged. The other
    // kernel entries stay zero from the initialiser.
    for (int i = 2; i <= 4; ++i)
        for (int j = 2; j <= 4; ++j) box.nKernel[i][j] = 1;
    box.nDivisor = 9;
    box.nSize = 3;
    return box;
}

// The channel readers at a position the class may be given, with the
// empty answer 0 when there are no pixels or the position is outside.
void ReadChannel(Case& c, BYTE (CImage::*read)(int, int)) {
    // The value is compared with 0 only when there are no pixels; otherwise the read itself is the
    // test, since the sample's colour is not known here.
    if (c.HasArea()) {
        const BYTE value = (c.image.get()->*read)(0, 0);
        if (c.NoPixels()) { EXPECT_EQ(value, 0); }
    }
    // One column left of the image and one row below it: with a height of 7 the last row is 6, so
    // row 7 is the first one outside.
    if (c.ReadsChecked()) {
        EXPECT_EQ((c.image.get()->*read)(-1, 0), 0);
        EXPECT_EQ((c.image.get()->*read)(0, c.image->GetHeight()), 0);
    }
}

// Unlike the readers, the writers get positions outside the image in every class, and also for an
// image without area. Nothing is compared afterwards: the test is that no write goes astray.
void WriteChannel(Case& c, void (CImage::*write)(int, int, BYTE)) {
    for (const CPoint p : {CPoint(0, 0), CPoint(-1, 0), CPoint(0, c.image->GetHeight())})
        (c.image.get()->*write)(p.x, p.y, 0x40);
}

// Built once and then constant, so the indices kept in Combination stay valid. A new operation
// needs only a new entry here, and it then runs for every class and state.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"Serialize",
         [](Case& c) {
             // A round trip: an image in any of the states must produce a record that loads again
             // with the same class and size.
             const std::vector<BYTE> bytes = fuzz_drive::Store(*c.image);
             std::unique_ptr<CImage> back;
             try {
                 back = Loaded(bytes);
             } catch (const CArchiveException& e) {
                 // Turns a load error into a test failure that shows its cause. FAIL returns from
                 // this lambda only, which is allowed because the lambda returns nothing.
                 FAIL() << "the stored record does not load: cause " << e.m_cause;
             }
             // Must stop here when nothing came back, because the checks below dereference the
             // pointer.
             ASSERT_TRUE(back);
             EXPECT_EQ(back->GetRuntimeClass(), c.image->GetRuntimeClass());
             EXPECT_EQ(back->GetWidth(), c.image->GetWidth());
             EXPECT_EQ(back->GetHeight(), c.image->GetHeight());
         }},
        {"Create",
         [](Case& c) {
             // Expected to succeed from every state, replacing whatever size the image had before.
             EXPECT_EQ(c.image->Create(5, 4, 0x808080, L"made"), 1);
             EXPECT_EQ(c.image->GetWidth(), 5);
             EXPECT_EQ(c.image->GetHeight(), 4);
         }},
        {"CreateDuplicate",
         [](Case& c) {
             const auto sample = c.Sample();
             // The last argument 0 asks for a duplicate that can outlive the sample: the sample
             // ends with this lambda, the image only with the test.
             EXPECT_EQ(c.image->CreateDuplicate(sample.get(), 0), 1);
             EXPECT_EQ(c.image->GetWidth(), 9);
         }},
        {"CreateDuplicateByReference",
         [](Case& c) {
             const auto sample = c.Sample();
             EXPECT_EQ(c.image->CreateDuplicate(sample.get(), 1), 1);
             // Read while the sample is still alive. The image belongs to the test body and would
             // outlast the sample, hence the explicit reset that follows.
             EXPECT_EQ(c.image->GetRGBColor(0, 0), sample->GetRGBColor(0, 0));
             c.image.reset();  // before its lender
         }},
        {"CreateDuplicateOfItself",
         [](Case& c) {
             const int width = c.image->GetWidth();
             // Source and target are the same object, so an implementation that freed the target
             // first would lose what it has to copy.
             EXPECT_EQ(c.image->CreateDuplicate(c.image.get(), 0), 1);
             EXPECT_EQ(c.image->GetWidth(), width);
         }},
        {"CreateFromImage",
         [](Case& c) {
             // The source is bi-level for every class under test, so three of the four classes
             // named in GetTitle must convert it.
             const auto source = fuzz_drive::MakeSample(PixelClass::BiLevel, 9, 7);
             EXPECT_EQ(c.image->CreateFromImage(source.get(), 0), 1);
             EXPECT_EQ(c.image->GetWidth(), 9);
         }},
        {"FreeMemory", [](Case& c) { c.image->FreeMemory(); }},
        {"ExportTIFF",
         [](Case& c) {
             const std::string path = TemporaryPath("export.tif");
             // Two reasons to expect failure: no pixel arrays, or the LoColor class in any state.
             // A 1 x 1 HiColor image expects 1, a 1 x 1 LoColor image 0.
             const int expected = c.NoPixels() || c.Is(PixelClass::LoColor) ? 0 : 1;
             EXPECT_EQ(c.image->ExportTIFF(Wide(path).c_str()), expected);
             // Also right after a refused export: remove returns false when there is no such file
             // and does not throw.
             std::filesystem::remove(path);
         }},
        {"CreateFromTIFF",
         [](Case& c) {
             const std::string path = TemporaryPath("read.tif");
             // The file comes from a grey sample, whatever the class under test, and must exist
             // before the reader is tried.
             ASSERT_EQ(fuzz_drive::MakeSample(PixelClass::GreyScale, 6, 5)->ExportTIFF(Wide(path).c_str()), 1);
             TIFF* file = TIFFOpen(path.c_str(), "r");
             ASSERT_NE(file, nullptr);
             // The result depends on the class alone: LoColor refuses the file, and the others
             // accept it from every state. The file handle stays with the test, which closes it
             // below.
             EXPECT_EQ(c.image->CreateFromTIFF(file, L"read"), c.Is(PixelClass::LoColor) ? 0 : 1);
             TIFFClose(file);
             std::filesystem::remove(path);
         }},
        {"InvertMap", [](Case& c) { c.image->InvertMap(); }},
        {"HistogramEqualization",
         [](Case& c) {
             RECT all{0, 0, 0, 0};
             c.image->HistogramEqualization(all);
         }},
        {"Threshold",
         [](Case& c) {
             CRect area = Whole();
             c.image->Threshold(100, area, nullptr);
         }},
        {"Threshold_Niblack",
         [](Case& c) {
             CRect area = Whole();
             c.image->Threshold_Niblack(1, area, nullptr, 0x03);
         }},
        {"Threshold_WeszkaRosenfeld",
         [](Case& c) {
             CRect area = Whole();
             c.image->Threshold_WeszkaRosenfeld(area, nullptr);
         }},
        {"RotateArea",
         [](Case& c) { c.image->Rotate(CRect(0, 0, c.image->GetWidth(), c.image->GetHeight()), 0.1, 0, 0); }},
        {"Rotate", [](Case& c) { c.image->Rotate(0.1, 0xFFFFFF, 0); }},
        {"Tilt", [](Case& c) { c.image->Tilt(0.1, 0x03); }},
        {"Crop",
         [](Case& c) { c.image->Crop(0, 0, std::min(c.image->GetWidth(), 1), std::min(c.image->GetHeight(), 1)); }},
        {"EdgePreservingSmoothing", [](Case& c) { c.image->EdgePreservingSmoothing(); }},
        {"GetAverageColour",
         [](Case& c) {
             const DWORD average = c.image->GetAverageColour(-1, 0);
             if (c.NoPixels()) { EXPECT_EQ(average, 0u); }
         }},
        {"ClearSimilar", [](Case& c) { c.image->ClearSimilar(255, 255, 255, 30); }},
        {"Clear", [](Case& c) { c.image->Clear(10, 20, 30); }},
        {"BBAnalysis",
         [](Case& c) {
             // Preset to values a successful analysis would not leave, so the checks below can
             // tell outputs that were never written.
             RECT* rectangles = nullptr;
             int count = -1;
             const int result = c.image->BBAnalysis(&rectangles, &count, Whole(), 1);
             // Without pixel arrays there is nothing to analyse: refused.
             if (c.Is(PixelClass::BiLevel)) { EXPECT_EQ(result, c.NoPixels() ? 0 : 1); }
             if (c.NoPixels()) {
                 EXPECT_EQ(rectangles, nullptr);
                 EXPECT_EQ(count, -1);
             }
             // The caller owns the array. After a refusal the pointer is still null, and deleting
             // null does nothing.
             delete[] rectangles;
         }},
        {"GetNegative", [](Case& c) { c.image->GetNegative(); }},
        {"ReSample", [](Case& c) { EXPECT_EQ(c.image->ReSample(3, 2, 100), c.NoPixels() ? 0 : 1); }},
        {"RecalculateNumberOfPixels",
         [](Case& c) {
             c.image->RecalculateNumberOfPixels();
             if (c.NoCurrentMap()) {
                 // Without a current map every pixel counts, so the 9 x 7 samples give 63. The
                 // braces widen the first factor, so the product is computed as long.
                 EXPECT_EQ(c.image->GetNumberOfPixels(), long{c.image->GetWidth()} * c.image->GetHeight());
             }
         }},
        {"GetHistograms",
         [](Case& c) {
             // Starts at zero, so with no pixels to count, any other value afterwards would show a
             // read from missing arrays.
             std::vector<fuzz_drive::HistogramCounter> counts(256, 0);
             fuzz_drive::HistogramCounter* histograms[1] = {counts.data()};
             RECT all{0, 0, 0, 0};
             EXPECT_EQ(c.image->GetHistograms(histograms, 0x01, all, 0, -1, 0), 1);
             if (c.NoPixels()) {
                 for (auto n : counts) ASSERT_EQ(n, 0);
             }
         }},
        {"HistogramTransformation",
         [](Case& c) {
             std::vector<int> table(256);
             // Reverses the scale: 0 becomes 255, 100 becomes 155 and 255 becomes 0.
             for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = 255 - i;
             c.image->HistogramTransformation(table.data(), 0x7F);
         }},
        {"GetProjection",
         [](Case& c) {
             const int w = c.image->GetWidth(), h = c.image->GetHeight();
             // One entry more than the rows and columns, so an image of size 0 still passes
             // pointers to real elements.
             std::vector<fuzz_drive::ProjectionCounter> rows(static_cast<size_t>(h) + 1),
                 columns(static_cast<size_t>(w) + 1);
             c.image->GetProjection(0, 0, w, h, rows.data(), columns.data(), 0x01);
         }},
        {"ColorReduction", [](Case& c) { c.image->ColorReduction(); }},
        {"ApplyRankOrderFilter", [](Case& c) { c.image->ApplyRankOrderFilter(1, 3, 0); }},
        {"ApplyFilter",
         [](Case& c) {
             CImage::tagFilterStruct box = Box();
             c.image->ApplyFilter(&box);
         }},
        {"EdgeDetector", [](Case& c) { c.image->EdgeDetector(3); }},
        {"ApplyAdvancedTreshold",
         [](Case& c) {
             int parameters[13] = {0, 0, 200, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
             c.image->ApplyAdvancedTreshold(parameters);
         }},
        {"CCAnalysisFromMap", [](Case& c) { c.image->CCAnalysisFromMap(-1, 0, 1, 0, 1); }},
        {"CCAnalysis",
         [](Case& c) {
             // Read before the analysis, because without pixel arrays the number must come out
             // unchanged, whatever it was.
             const int before = c.image->GetMaxComponent();
             const int result = c.image->CCAnalysis(1);
             // The bi-level analysis refuses an image without pixel arrays;
             // the colour segmentation leaves it alone.
             if (c.Is(PixelClass::BiLevel)) { EXPECT_EQ(result, c.NoPixels() ? 0 : 1); }
             if (c.Is(PixelClass::HiColor)) { EXPECT_EQ(result, 1); }
             if (c.NoPixels()) { EXPECT_EQ(c.image->GetMaxComponent(), before); }
         }},
        {"ShowPhysicalStructure",
         [](Case& c) {
             // Named, so that it lives until the end of the lambda; an unnamed temporary would be
             // gone before the call.
             const ScreenDepth screen(32);
             c.image->ShowPhysicalStructure(nullptr);
         }},
        {"DrawComponents", [](Case& c) { c.image->DrawComponents(0x000000); }},
        {"ColorCC", [](Case& c) { c.image->ColorCC(1); }},
        {"ExColorCC", [](Case& c) { c.image->ExColorCC(0, 20.0); }},
        {"DiscardBackup", [](Case& c) { EXPECT_EQ(c.image->DiscardBackup(), 0); }},
        {"RestoreBackup", [](Case& c) { c.image->RestoreBackup(); }},
        {"CreateBackupThenRestore",
         [](Case& c) {
             c.image->CreateBackup();
             // Changes the image between backup and restore, so that the restore does not merely
             // meet an untouched image.
             c.image->GetNegative();
             c.image->RestoreBackup();
         }},
        {"CreateBackupThenDiscard",
         [](Case& c) {
             c.image->CreateBackup();
             c.image->DiscardBackup();
         }},
        {"FillBitmapInfo", [](Case& c) { c.image->FillBitmapInfo(); }},
        {"UpdateColourMap",
         [](Case& c) {
             const ScreenDepth screen(32);
             c.image->UpdateColourMap(0);
             // The count is the first index past the last map, so this call tests the upper bound;
             // with no maps at all, index 0 above is already outside.
             c.image->UpdateColourMap(c.image->GetImageMapCount());
         }},
        {"UpdateThumbnail", [](Case& c) { c.image->UpdateThumbnail(); }},
        {"UpdateNormal",
         [](Case& c) {
             // Not deleted here, unlike the bits from UpdateDimmed, which the caller owns.
             BYTE* bits = c.image->UpdateNormal();
             if (c.NoPixels()) { EXPECT_EQ(bits, nullptr); }
         }},
        {"UpdateDimmed",
         [](Case& c) {
             BYTE* bits = c.image->UpdateDimmed();
             // Narrower than the check in UpdateNormal: only HiColor and LoColor are held to an
             // empty answer here.
             if (c.NoPixels() && (c.Is(PixelClass::HiColor) || c.Is(PixelClass::LoColor))) {
                 EXPECT_EQ(bits, nullptr);
             }
             delete[] bits;
         }},
        {"GetTitle",
         [](Case& c) {
             // Indexed by the value of PixelClass, so the order must follow that enumeration. The
             // trailing blanks are part of the expected titles.
             const wchar_t* words[] = {L"BiLevel ", L"Unknown ", L"LoColor ", L"HiColor "};
             EXPECT_EQ(std::wstring(c.image->GetTitle(0x02)), words[static_cast<int>(c.pixelClass)]);
         }},
        {"SetReferenceImageNone", [](Case& c) { c.image->SetReferenceImage(nullptr); }},
        {"SetReferenceImage",
         [](Case& c) {
             const auto sample = c.Sample();
             c.image->SetReferenceImage(sample.get());
             // The sample ends with this lambda but the image would not, so the link is cleared
             // and the image dropped while the sample still exists.
             c.image->SetReferenceImage(nullptr);
             c.image.reset();
         }},
        {"GetRed", [](Case& c) { ReadChannel(c, &CImage::GetRed); }},
        {"GetGreen", [](Case& c) { ReadChannel(c, &CImage::GetGreen); }},
        {"GetBlue", [](Case& c) { ReadChannel(c, &CImage::GetBlue); }},
        {"GetRGBColor",
         [](Case& c) {
             if (!c.HasArea()) return;  // not checked in two classes
             const DWORD colour = c.image->GetRGBColor(0, 0);
             if (c.NoPixels()) { EXPECT_EQ(colour, 0u); }
         }},
        {"SetRed", [](Case& c) { WriteChannel(c, &CImage::SetRed); }},
        {"SetGreen", [](Case& c) { WriteChannel(c, &CImage::SetGreen); }},
        {"SetBlue", [](Case& c) { WriteChannel(c, &CImage::SetBlue); }},
        {"SetRGBColor",
         [](Case& c) {
             for (const CPoint p : {CPoint(0, 0), CPoint(-1, 0), CPoint(0, c.image->GetHeight())})
                 c.image->SetRGBColor(p.x, p.y, 0x204060);
         }},
        // Not virtual, but the way to the private display rebuild and to the
        // per-pixel label and component queries.
        {"GetBitmap",
         [](Case& c) {
             for (int depth : {1, 32}) {
                 const ScreenDepth screen(depth);
                 // Set again for each depth, so the second pass does not depend on the flags the
                 // first one left.
                 c.image->SetUpdateFlags(0x45 | UPDATE_SHOWCOMPONENTS | UPDATE_OVERLAY);
                 c.image->GetBitmap();
                 CBitmap copy;
                 // Both forms are called: the one without an argument, and the one that fills a
                 // bitmap supplied by the caller.
                 c.image->GetBitmap(&copy);
             }
         }},
        {"IsBackground",
         [](Case& c) {
             if (!c.HasArea()) return;  // the position is not checked
             const int background = c.image->IsBackground(0, 0);
             // With no current map nothing counts as background, so the two queries must give
             // opposite answers.
             if (c.NoCurrentMap()) {
                 EXPECT_EQ(background, 0);
                 EXPECT_EQ(c.image->IsForeground(0, 0), 1);
             }
         }},
        {"GetNeighbours",
         [](Case& c) {
             for (int i = 0; i < c.image->GetMaxComponent(); ++i) {
                 // Starts at -1, so the expected count of 0 below can come only from the call.
                 int count = -1;
                 int* indices = nullptr;
                 EXPECT_EQ(c.image->GetNeighbours(c.image->GetComponent(i), &count, &indices), 1);
                 if (c.state == State::ComponentsOutside) { EXPECT_EQ(count, 0) << "component " << i; }
                 // Each call hands over its own array, so it is freed within the pass.
                 delete[] indices;
             }
         }},
        {"ComponentColours",
         [](Case& c) {
             for (int i = 0; i < c.image->GetMaxComponent(); ++i) {
                 CComp* component = c.image->GetComponent(i);
                 // The component is tied to this image before its attributes are reset and its
                 // colours asked for. The colours are not compared; the queries only have to cope
                 // with missing arrays and with positions outside the image.
                 component->SetImageReference(c.image.get());
                 component->ResetAttributes();
                 component->GetColorRGB();
                 component->GetColorHLS();
             }
         }},
        {"ComponentFromPoint",
         [](Case& c) {
             // (12, 12) lies outside every image built here, the largest being 9 x 7, but inside
             // the 16 x 16 sample as it was before cropping, so it may still hit a component
             // there.
             for (const CPoint p : {CPoint(0, 0), CPoint(12, 12), CPoint(-1, -1)}) c.image->ComponentFromPoint(p);
         }},
        {"ApplyMorphologicalFilterToMap", [](Case& c) { c.image->ApplyMorphologicalFilterToMap(-1, 1, 3, 0, 0); }},
    };
    return operations;
}

// One class in one state through one operation.
struct Combination {
    PixelClass pixelClass;
    State state;
    // An index into Operations(), which keeps the test parameter small and easy to copy.
    size_t operation;
};

// Joins class, state and operation, as in a name ending in "_one_pixel_Crop". GoogleTest needs
// each name to be unique, which holds as long as the three parts are.
std::string NameOf(const Combination& c) {
    return std::string(fuzz_drive::NameOf(c.pixelClass)) + "_" + NameOf(c.state) + "_" +
           Operations()[c.operation].name;
}

// GoogleTest finds this by argument-dependent look-up and shows the readable name; without it, a
// failure would print the raw bytes of the structure.
void PrintTo(const Combination& c, std::ostream* out) { *out << NameOf(c); }

// The full product: each class contributes six states times the number of operations. It holds
// plain values only, because the images are built later, inside each test.
std::vector<Combination> Combinations() {
    std::vector<Combination> all;
    for (PixelClass pixelClass : fuzz_drive::kPixelClasses)
        for (State state : kStates)
            for (size_t operation = 0; operation < Operations().size(); ++operation)
                all.push_back({pixelClass, state, operation});
    return all;
}

// Adds nothing to the base class, since each test builds its own image and shares no state with
// the next.
class AbnormalStates : public ::testing::TestWithParam<Combination> {};

}  // namespace

TEST_P(AbnormalStates, OperationKeepsTheImageSound) {
    const Combination& combination = GetParam();
    // Declared before the case, so it is destroyed after it and still in force while the image is
    // freed.
    const fuzz_drive::QuietLibrary quiet;
    Case c{combination.pixelClass, combination.state, InState(combination.pixelClass, combination.state)};
    // InState gives null when a record loads as something other than an image; the operations
    // dereference the pointer without asking.
    ASSERT_TRUE(c.image);
    // An image the operation left in place is destroyed when the test returns, so its destructor
    // is tested in the resulting state too.
    Operations()[combination.operation].run(c);
}

// Uses NameOf for the suffix instead of a running number, so a filter can pick out one class,
// state or operation, and names survive when the table grows.
INSTANTIATE_TEST_SUITE_P(Table, AbnormalStates, ::testing::ValuesIn(Combinations()),
                         [](const ::testing::TestParamInfo<Combination>& info) { return NameOf(info.param); });
