// The fuzz targets' work on each input (see drive_image.h): the readers from
// memory, the drive of a loaded image, component or map, and the sample
// images of the seed corpus.
//
// The drive runs the loaded image itself through the operations in an order
// that keeps what was loaded for as long as possible: first the queries
// (its components as they came, possibly outside the image), the display
// and the histograms; then conversions and duplicates, which leave it as it
// is; then what changes it (map operations, filters, thresholds, geometry,
// a crop that leaves components outside, segmentations that replace the
// component list), with the queries and the display again on the result;
// and last the store and reload. Arguments stay within what the interface
// documents (positions that are not checked are taken inside the image).
#include "drive_image.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "imgload.h"
#include "internal/image_limits.h"
#include "internal/tiff_io.h"
#include "locolorimage.h"

namespace fuzz_drive {
namespace {

// Images of more pixels skip the conversions, the display, histograms, map
// operations and the export; of more than kDearPixels also the filters,
// thresholds, segmentations, geometry and the larger map windows.
constexpr int64_t kCheapPixels = int64_t{1} << 16;
constexpr int64_t kDearPixels = int64_t{1} << 10;
// Components driven one by one, and the largest whose pixel lists (internal
// border, connections, boundary, thinning) are built.
constexpr int kComponentsDriven = 16;
constexpr int kComponentPixels = 1 << 12;
constexpr int kComponentRuns = 256;
// The largest whose colour and external border are computed.
constexpr int kBorderPixels = 1 << 16;
constexpr int kBorderRuns = 1 << 12;

int64_t PixelsOf(const CImage& image) { return int64_t{image.GetWidth()} * image.GetHeight(); }

// The corners and the centre; none for an image without pixels.
std::vector<CPoint> InsidePoints(const CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    if (w <= 0 || h <= 0) return {};
    return {CPoint(0, 0), CPoint(w - 1, 0), CPoint(0, h - 1), CPoint(w - 1, h - 1), CPoint(w / 2, h / 2)};
}

// Inside points and the points just outside each edge.
std::vector<CPoint> AnyPoints(const CImage& image) {
    std::vector<CPoint> points = InsidePoints(image);
    const int w = image.GetWidth(), h = image.GetHeight();
    for (const CPoint p : {CPoint(-1, 0), CPoint(0, -1), CPoint(w, h - 1), CPoint(w - 1, h), CPoint(-5, h / 2)})
        points.push_back(p);
    return points;
}

// Runs display work on a screen of the given depth, then puts the depth
// back (also when the work throws).
template <class Work>
void AtScreenDepth(int bits, Work work) {
    const int previous = SetScreenBitsPerPixel(bits);
    try {
        work();
    } catch (...) {
        SetScreenBitsPerPixel(previous);
        throw;
    }
    SetScreenBitsPerPixel(previous);
}

// A file of the process's own in the temporary folder, removed at exit.
const std::wstring& TemporaryTiff() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pelmora_drive_" + std::to_string(getpid()) + ".tif");
    static const std::wstring wide = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        });
        return Utf8ToWide(path.string());
    }();
    return wide;
}

std::unique_ptr<CImage> NewLike(CImage& image) {
    return std::unique_ptr<CImage>(static_cast<CImage*>(image.GetRuntimeClass()->CreateObject()));
}

// --- Components ---

// The pixels of the runs, counted in 64 bits, which a loaded component may
// need.
int64_t RunPixels(CComp& component) {
    int64_t pixels = 0;
    for (int r = 0; r < component.GetMaxRun(); ++r) {
        const CComp::tagCompRun* run = component.GetRun(r);
        if (run->xr >= run->xl) pixels += int64_t{run->xr} - run->xl + 1;
    }
    return pixels;
}

void ComponentQueries(CImage& image) {
    const int n = image.GetMaxComponent();
    // Each neighbour query marks every run of every component in a grid of
    // the image's size.
    int64_t runPixels = 0;
    for (int i = 0; i < n; ++i) runPixels += RunPixels(*image.GetComponent(i));
    const bool neighbours = PixelsOf(image) <= kCheapPixels && runPixels <= kCheapPixels;
    for (int i = 0; i < std::min(n, kComponentsDriven); ++i) {
        CComp* component = image.GetComponent(i);
        component->SetImageReference(&image);
        DriveComponent(*component);
        if (i < 4 && neighbours) {
            int count = 0;
            int* indices = nullptr;
            if (image.GetNeighbours(component, &count, &indices)) delete[] indices;
            CComp** neighbours = nullptr;
            if (image.GetNeighbours(component, &count, &neighbours)) delete[] neighbours;
        }
        for (WORD mode : {0x01, 0x02, 0x04}) {
            image.SelectComponent(i, mode);
            image.IsComponentSelected(i);
        }
    }
    for (WORD mode : {0x10, 0x20, 0x40, 0x80}) image.SelectComponent(0, mode);
    image.IsComponentSelected(n);
    for (const CPoint p : AnyPoints(image)) image.ComponentFromPoint(p);
    int count = 0;
    int* none = nullptr;
    image.GetNeighbours(nullptr, &count, &none);
}

// Merges and removals, which change the list.
void ComponentEdits(CImage& image) {
    image.CombineComponents(0, 0);
    image.CombineComponents(-1, image.GetMaxComponent());
    if (image.GetMaxComponent() >= 2) image.CombineComponents(image.GetMaxComponent() - 1, 0);
    if (image.GetMaxComponent() >= 3) {
        int indices[] = {2, 0, 1};
        image.CombineComponents(indices, 3);
    }
    if (image.GetMaxComponent() >= 2) {
        int indices[] = {image.GetMaxComponent() - 1, 0};
        image.RemoveComponent(indices, 2);
    }
    image.RemoveComponent(image.GetMaxComponent());
    if (image.GetMaxComponent() > 0) image.RemoveComponent(image.GetMaxComponent() - 1);
}

// --- Display ---

void Display(CImage& image) {
    int indices[] = {0, 1, -1, image.GetMaxComponent()};
    // The thumbnail costs the same at every size: drawn once per depth.
    const WORD settings[][2] = {
        {1, UPDATE_NORMAL | UPDATE_THUMBNAIL | UPDATE_SHOWCOMPONENTS},
        {32, UPDATE_NORMAL | UPDATE_THUMBNAIL | UPDATE_COLOURMAP | UPDATE_SHOWCOMPONENTS | UPDATE_OVERLAY},
        {32, UPDATE_DIMMED | UPDATE_SHOWCOMPONENTS | UPDATE_SHOWBW | UPDATE_COLOURMAP},
    };
    for (const auto& [depth, flags] : settings) {
        AtScreenDepth(depth, [&, flags = flags] {
            image.SetUpdateFlags(flags);
            image.GetBitmap();
            CBitmap copy;
            image.GetBitmap(&copy);
            image.ShowPhysicalStructure(&copy);
            image.OverlayComponent(indices, 4, &copy, 0x0F);
            image.OverlayComponent(0, nullptr, 0x03);
            image.ShowPhysicalStructure(nullptr);
            image.UpdateColourMap(0);
            image.UpdateColourMap(image.GetImageMapCount());
            image.UpdateColourMap(L"korvale");
        });
    }
    image.SetUpdateFlags(0x45);
    image.UpdateNormal();
    delete[] image.UpdateDimmed();
    image.FillBitmapInfo();
    image.GetTitle(0x03);
}

// --- Pixels, histograms, maps ---

void PixelQueries(CImage& image) {
    for (const CPoint p : InsidePoints(image)) {
        image.GetRed(p.x, p.y);
        image.GetGreen(p.x, p.y);
        image.GetBlue(p.x, p.y);
        image.GetRGBColor(p.x, p.y);
        image.IsBackground(p.x, p.y);
        image.IsForeground(p.x, p.y);
    }
    image.RecalculateNumberOfPixels();
    image.GetTitle(0x03);
}

void PixelWrites(CImage& image) {
    for (const CPoint p : InsidePoints(image)) {
        image.SetRed(p.x, p.y, 0x30);
        image.SetGreen(p.x, p.y, 0xC0);
        image.SetBlue(p.x, p.y, 0x01);
        image.SetRGBColor(p.x, p.y, 0x804020);
    }
}

void Histograms(CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    std::vector<HistogramCounter> counters(32 * 256);
    std::array<HistogramCounter*, 32> histograms;
    for (size_t i = 0; i < histograms.size(); ++i) histograms[i] = counters.data() + 256 * i;
    struct Query {
        DWORD channels;
        RECT area;
        BYTE mode;
        int map;
        BYTE type;
    };
    const Query queries[] = {
        {0x01, {0, 0, 0, 0}, 0, -1, 0},         {0x7F, {0, 0, 0, 0}, 1, -1, 0},
        {0xFFFFFFFF, {w / 4, h / 4, w, h}, 2, 0, 1}, {0x0E, {w, h, 0, 0}, 3, 1, 2},
        {0x01, {-3, -3, w + 3, h + 3}, 2, 7, 1},
    };
    for (Query q : queries) image.GetHistograms(histograms.data(), q.channels, q.area, q.mode, q.map, q.type);
    for (const auto& [map, label] : {std::pair{-1, 0}, std::pair{0, 1}, std::pair{1, 0xFF}, std::pair{9, 1}})
        image.GetAverageColour(map, static_cast<BYTE>(label));
}

void Projections(CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    std::vector<ProjectionCounter> rows(static_cast<size_t>(h) + 1), columns(static_cast<size_t>(w) + 1);
    for (BYTE flags : {BYTE{0x01}, BYTE{0x02}, BYTE{0x11}, BYTE{0x12}}) {
        image.GetProjection(0, 0, w, h, rows.data(), columns.data(), flags);
        image.GetProjection(w / 4, h / 4, w / 2, h / 2, nullptr, columns.data(), flags);
    }
}

void MapOperations(CImage& image) {
    image.AddImageMap(PREDEFINED_KORVALE);
    image.SafeGetImageMap(L"Drive", MAP_KIND_LABELS);
    image.GetImageMapIndex(L"STANDARD");
    image.GetImageMapIndex(PREDEFINED_KORVALE);
    image.ApplyMorphologicalFilterToMap(-1, 1, 3, 0, 0);
    image.ApplyMorphologicalFilterToMap(image.GetImageMapCount(), 1, 3, 1, 0);
    if (PixelsOf(image) <= kDearPixels) {
        image.ApplyMorphologicalFilterToMap(0, 2, 5, 1, 1);
        image.ApplyMorphologicalFilterToMap(1, 1, 7, 0x0A, 0);
    }
    for (int i = 0; i < std::min(image.GetImageMapCount(), 4); ++i)
        if (CImageMap* map = image.GetImageMap(i)) DriveMap(*map);
    image.InvertMap();
    image.RecalculateNumberOfPixels();
    auto other = NewLike(image);
    if (other->CreateDuplicate(&image, 0)) {
        image.SwapMapArrays(other.get());
        image.CopyMapArrays(other.get());
        image.SwapMapArrays(other.get());
    }
    image.CopyMapArrays(&image);
    image.FreeMemory();
}

// --- Conversions and duplicates ---

void Thresholds(CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    CBiLevelImage target;
    target.CreateFromImage(&image, 0);
    CRect whole(-1, -1, -1, -1);
    CRect inner(1, 1, w - 1, h - 1);
    CRect beyond(-5, -5, w + 5, h + 5);
    // Weszka-Rosenfeld first, while the histogram is the one loaded (the
    // others mark background, which leaves the histogram), and once: some
    // histograms make its smoothing run to its bound of passes.
    image.Threshold_WeszkaRosenfeld(beyond, &target);
    image.Threshold(128, whole, &target);
    image.Threshold(-1, inner, nullptr);
    image.Threshold_Niblack(2, beyond, &target, 0x03);
    image.Threshold_Niblack(1, whole, nullptr, 0x01);
    RECT all{0, 0, 0, 0};
    image.HistogramEqualization(all);
    RECT reversed{w, h, 0, 0};
    image.HistogramEqualization(reversed);
}

// Each class made from the image; the grey form is thresholded.
void Conversions(CImage& image) {
    for (PixelClass pixelClass : kPixelClasses) {
        for (BYTE channels : {BYTE{0}, BYTE{0x02}}) {
            auto converted = NewImage(pixelClass);
            converted->CreateFromImage(&image, channels);
            PixelQueries(*converted);
            // The grey form with the loaded pixels; the image itself is
            // thresholded later, after the filters.
            if (pixelClass == PixelClass::GreyScale && channels == 0 && PixelsOf(*converted) <= kDearPixels)
                Thresholds(*converted);
        }
    }
}

void Duplicates(CImage& image) {
    auto copy = NewLike(image);
    copy->CreateDuplicate(&image, 0);
    PixelQueries(*copy);
    auto borrower = NewLike(image);
    if (borrower->CreateDuplicate(&image, 1)) {
        PixelQueries(*borrower);
        AtScreenDepth(32, [&] { borrower->GetBitmap(); });
        borrower->SetReferenceImage(nullptr);  // takes a copy of its own
        PixelWrites(*borrower);
    }
    copy->SetReferenceImage(&image);
    PixelQueries(*copy);
    copy->SetReferenceImage(nullptr);
    PixelQueries(*copy);
    auto again = NewLike(image);
    again->CreateDuplicate(copy.get(), 0);
    again->CreateDuplicate(again.get(), 0);
    again->CreateFromImage(again.get(), 0);
}

// --- Changes of the pixels ---

void Filters(CImage& image) {
    CImage::tagFilterStruct box{};
    for (int i = 2; i <= 4; ++i)
        for (int j = 2; j <= 4; ++j) box.nKernel[i][j] = 1;
    box.nDivisor = 9;
    box.nSize = 3;
    CImage::tagFilterStruct edge{};
    edge.nKernel[3][3] = 8;
    for (int i = 2; i <= 4; ++i) edge.nKernel[i][2] = edge.nKernel[i][4] = -1;
    edge.nKernel[2][3] = edge.nKernel[4][3] = -1;
    edge.nDivisor = 1;
    edge.nSize = 5;
    image.ApplyFilter(&box);
    image.ApplyFilter(&edge);
    struct Rank {
        BYTE type;
        int size;
        BYTE channel;
    };
    for (Rank r : {Rank{1, 3, 0}, Rank{2, 5, 1}, Rank{4, 7, 2}, Rank{8, 3, 4}, Rank{3, 4, 0}})
        image.ApplyRankOrderFilter(r.type, r.size, r.channel);
    if (auto* bilevel = dynamic_cast<CBiLevelImage*>(&image)) bilevel->SaltPepperRemoval(3);
    int parameters[13] = {0, 0, 200, 0, 255, 10, 255, 0, 255, 0, 255, 0, 255};
    for (int mode : {0, 1, 2, 3}) {
        parameters[0] = mode;
        image.ApplyAdvancedTreshold(parameters);
    }
    std::array<int, 256> table;
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = 255 - i + (i % 7 == 0 ? 300 : 0);
    for (DWORD channels : {0x01u, 0x0Eu, 0x70u}) image.HistogramTransformation(table.data(), channels);
    image.EdgeDetector(3);
    image.EdgeDetector(0);
    image.EdgePreservingSmoothing();
    image.ColorReduction();
    image.GetNegative();
    image.ClearSimilar(200, 200, 200, 40);
    image.CreateBackup();
    image.GetNegative();
    image.RestoreBackup();
    image.CreateBackup();
    image.DiscardBackup();
}

void Segmentations(CImage& image) {
    image.ColorCC(0);
    ComponentQueries(image);
    image.ColorCC(1);
    image.ExColorCC(0, 20.0);
    ComponentQueries(image);
    image.CCAnalysis(0);
    image.CCAnalysis(1);
    ComponentQueries(image);
    image.CCAnalysisFromMap(-1, 0, 2, 1, 1);
    image.CCAnalysisFromMap(0, 1, 1, 0, 0);
    image.CCAnalysisFromMap(image.GetImageMapCount(), 1, 1, 0, 0);
    RECT* rectangles = nullptr;
    int count = 0;
    const int w = image.GetWidth(), h = image.GetHeight();
    for (CRect area : {CRect(-1, -1, -1, -1), CRect(1, 1, w / 2, h), CRect(-4, -4, w + 4, h + 4)}) {
        if (image.BBAnalysis(&rectangles, &count, area, 1)) delete[] rectangles;
        rectangles = nullptr;
    }
}

// Rotations and shears of a copy, which grow it; the area rotation and the
// crop on the image itself, whose components keep their old places.
void Geometry(CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    auto copy = NewLike(image);
    if (copy->CreateDuplicate(&image, 0)) {
        copy->Rotate(0.05, 0xFFFFFF, 0);
        copy->Rotate(-0.03, 0x102030, 1);
        copy->Tilt(0.05, 0x01);
        copy->Tilt(-0.04, 0x02);
        copy->ReSample(w / 2 + 1, h / 3 + 1, 150);
        copy->ReSample(w + 3, h * 2, 300);
        PixelQueries(*copy);
    }
    image.Rotate(CRect(w / 4, h / 4, w - w / 4, h - h / 4), 0.05, 0xFFFFFF, 0);
    image.Rotate(CRect(-2, -2, w + 2, h + 2), -0.05, 0xFFFFFFFF, 1);
}

void CropAndQuery(CImage& image) {
    image.Crop(1, 0, image.GetWidth() / 2, image.GetHeight() / 2 + 1);
    ComponentQueries(image);
    if (PixelsOf(image) <= kCheapPixels) {
        Display(image);
        image.DrawComponents(0x000000);
        image.DrawComponents(0xFFFFFF);
    }
}

// --- Files ---

void ExportAndLoad(CImage& image) {
    const std::wstring& path = TemporaryTiff();
    if (!image.ExportTIFF(path.c_str())) return;
    std::unique_ptr<CImage> back(ImgLoadFromFile(path.c_str()));
    if (!back || back->GetWidth() != image.GetWidth() || back->GetHeight() != image.GetHeight())
        throw Broken("an exported TIFF file does not load again");
    PixelQueries(*back);
}

void StoreAndLoad(CImage& image) {
    const std::vector<BYTE> bytes = Store(image);
    std::unique_ptr<CObject> object;
    try {
        object = Load(bytes);
    } catch (const CArchiveException&) {
        throw Broken("a stored image does not load again");
    }
    auto* back = dynamic_cast<CImage*>(object.get());
    if (!back || back->GetRuntimeClass() != image.GetRuntimeClass() || back->GetWidth() != image.GetWidth() ||
        back->GetHeight() != image.GetHeight() || back->GetMaxComponent() != image.GetMaxComponent() ||
        back->GetImageMapCount() != image.GetImageMapCount())
        throw Broken("a stored image loads as another");
    PixelQueries(*back);
}

// --- TIFF from memory ---

struct Memory {
    const uint8_t* data;
    toff_t size;
    toff_t position;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t count) {
    auto* memory = static_cast<Memory*>(handle);
    if (count < 0 || memory->position >= memory->size) return 0;
    const toff_t n = std::min<toff_t>(static_cast<toff_t>(count), memory->size - memory->position);
    std::memcpy(buffer, memory->data + memory->position, static_cast<size_t>(n));
    memory->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteMemory(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* memory = static_cast<Memory*>(handle);
    const toff_t base = whence == SEEK_CUR ? memory->position : whence == SEEK_END ? memory->size : 0;
    memory->position = base + offset;
    return memory->position;
}

int CloseMemory(thandle_t) { return 0; }
toff_t SizeOfMemory(thandle_t handle) { return static_cast<Memory*>(handle)->size; }

int MapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* memory = static_cast<Memory*>(handle);
    *base = const_cast<uint8_t*>(memory->data);
    *size = memory->size;
    return 1;
}

void UnmapMemory(thandle_t, void*, toff_t) {}

// Large images that the readers accept only cost time and memory, so they
// are skipped; sizes beyond the readers' bound still go in, to be refused.
// The budget also caps libtiff's own allocations.
constexpr uint64_t kTiffBudget = uint64_t{1} << 20;

bool WithinBudgetOrRefused(TIFF* file) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height))
        return true;
    const uint64_t largest = uint64_t{height} * (uint64_t{width} * 4 + sizeof(BYTE*));
    const uint64_t smallest = uint64_t{height} * ((uint64_t{width} + 3) / 4 * 4 + sizeof(BYTE*));
    return largest <= kTiffBudget || width > image_limits::kMaxSide || height > image_limits::kMaxSide ||
           smallest > tiff_io::kMaxImageBytes;
}

// The library's options with its memory cap at the budget. Damaged files
// can make libtiff warn once a row; formatting those lines into the trace
// would take most of the time, so they are dropped unformatted.
tiff_io::Options QuietOptions() {
    tiff_io::Options options = tiff_io::MakeOptions(static_cast<tmsize_t>(kTiffBudget));
    auto drop = [](TIFF*, void*, const char*, const char*, va_list) { return 1; };
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), drop, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), drop, nullptr);
    return options;
}

template <class Image>
void ReadTiffAs(const uint8_t* data, size_t size) {
    Memory memory{data, size, 0};
    const tiff_io::Options options = QuietOptions();
    const tiff_io::File file(TIFFClientOpenExt("fuzz", "r", &memory, ReadMemory, WriteMemory, SeekMemory,
                                               CloseMemory, SizeOfMemory, MapMemory, UnmapMemory, options.get()));
    if (!file || !WithinBudgetOrRefused(file.get())) return;
    Image image;
    if (image.CreateFromTIFF(file.get(), L"fuzz") != 1) return;
    if (!image.ExportTIFF(TemporaryTiff().c_str())) throw Broken("an image read from a TIFF file does not export");
    DriveImage(image);
}

// --- Samples ---

// Dark strokes on a light ground: a row three quarters down, a column a
// third across, and a small square patch of another kind.
enum Stroke { kGround, kLine, kPatch };

Stroke StrokeAt(int x, int y, int w, int h) {
    if (y == h * 3 / 4 && x >= 1 && x <= w - 2) return kLine;
    if (x == w / 3 && y >= 1 && y <= h / 2) return kLine;
    const int px = w * 2 / 3, py = h / 4;
    if (x >= px && x < px + 3 && y >= py && y < py + 3 && px + 3 <= w && py + 3 <= h) return kPatch;
    return kGround;
}

void AddStrokeComponents(CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    auto add = [&image](const std::vector<CComp::tagCompRun>& runs) {
        CComp* component = image.CreateNewComponent();
        component->SetImageReference(&image);
        for (const CComp::tagCompRun& run : runs) component->AddRun(run.y, run.xl, run.xr, 1);
    };
    if (w >= 3) add({{h * 3 / 4, 1, w - 2}});
    std::vector<CComp::tagCompRun> column, patch;
    for (int y = 1; y <= h / 2; ++y) column.push_back({y, w / 3, w / 3});
    add(column);
    const int px = w * 2 / 3, py = h / 4;
    if (px + 3 <= w && py + 3 <= h)
        for (int y = py; y < py + 3; ++y) patch.push_back({y, px, px + 2});
    add(patch);
}

void Paint(CImage& image, PixelClass pixelClass) {
    const int w = image.GetWidth(), h = image.GetHeight();
    const bool colour = pixelClass == PixelClass::HiColor;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Stroke s = StrokeAt(x, y, w, h);
            if (s == kLine) image.SetRGBColor(x, y, colour ? 0x402010 : 0x000000);
            if (s == kPatch) image.SetRGBColor(x, y, colour ? 0x2020C0 : 0x000000);
            if (colour && s == kGround && (x + y) % 5 == 0) image.SetRGBColor(x, y, 0xD8E8E0);
        }
}

void Label(CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
    CImageMap* korvale = image.SafeGetImageMap(PREDEFINED_KORVALE);
    if (!standard || !korvale) return;
    const BYTE background = standard->GetPTByteLabel(L"Background");
    const BYTE text = korvale->GetPTByteLabel(L"Text"), photo = korvale->GetPTByteLabel(L"Photo");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Stroke s = StrokeAt(x, y, w, h);
            if (y == 0) standard->SetMapByte(x, y, background);
            if (s != kGround) korvale->SetMapByte(x, y, s == kLine ? text : photo);
        }
}

// The record of a nameless copy of image, the offset of its map count and
// the length of its pixel tail. The tail is what the record holds beyond
// that of a borrower of the copy, whose common part is the same but for the
// by-reference flag.
struct Record {
    std::vector<BYTE> bytes;
    size_t mapCount;
    size_t tail;
};

int32_t Int32At(const std::vector<BYTE>& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t{bytes.at(at + i)} << (8 * i);
    return static_cast<int32_t>(v);
}

void PutInt32(std::vector<BYTE>& bytes, size_t at, int32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<BYTE>(static_cast<uint32_t>(value) >> (8 * i));
}

Record NamelessRecord(CImage& image) {
    auto copy = NewLike(image);
    auto borrower = NewLike(image);
    if (!copy->CreateDuplicate(&image, 0) || !borrower->CreateDuplicate(copy.get(), 1))
        throw std::logic_error("no copy of the image");
    copy->SetName(nullptr);
    borrower->SetName(nullptr);
    Record record{Store(*copy), 0, 0};
    const std::vector<BYTE> borrowed = Store(*borrower);
    // Framing: new-class tag, schema, class name length and name; then the
    // fields up to the map count (no name, no components).
    const size_t start = 6 + (record.bytes.at(4) | (size_t{record.bytes.at(5)} << 8));
    record.mapCount = start + 62;
    if (borrowed.size() > record.bytes.size() || Int32At(record.bytes, record.mapCount - 4) != 0 ||
        !std::equal(borrowed.begin() + long(start) + 4, borrowed.end(), record.bytes.begin() + long(start) + 4))
        throw std::logic_error("unexpected image record");
    record.tail = record.bytes.size() - borrowed.size();
    return record;
}

}  // namespace

// --- Public ---

QuietLibrary::QuietLibrary()
    : m_trace(SetTraceSink([](const char*, int, const char*) {})),
      m_messages(SetMessageBoxHandler([](HWND, LPCWSTR, LPCWSTR, UINT) { return IDOK; })) {}

QuietLibrary::~QuietLibrary() {
    SetTraceSink(m_trace);
    SetMessageBoxHandler(m_messages);
}

std::vector<BYTE> StoreWithoutMaps(CImage& image) {
    const Record record = NamelessRecord(image);
    std::vector<BYTE> bytes(record.bytes.begin(), record.bytes.begin() + long(record.mapCount) + 8);
    PutInt32(bytes, record.mapCount, 0);
    PutInt32(bytes, record.mapCount + 4, -1);
    bytes.insert(bytes.end(), record.bytes.end() - long(record.tail), record.bytes.end());
    return bytes;
}

std::vector<BYTE> StoreWithCurrentMap(CImage& image, int32_t currentMap) {
    Record record = NamelessRecord(image);
    PutInt32(record.bytes, record.mapCount + 4, currentMap);
    return std::move(record.bytes);
}

void DriveComponent(CComp& component) {
    component.GetSize();
    component.GetBoundingRect();
    component.GetWidth();
    component.GetHeight();
    component.IsSelected();
    CRgn region;
    component.RequestRgn(&region, 1.5f);
    if (const CComp::tagCompRun* first = component.GetRun(0)) {
        component.PtInComponent(first->xl, first->y);
        component.PtInComponent(first->xr + 1, first->y);
    }
    // The centre, the colour and the external border visit every pixel; the
    // pixel lists below sort them.
    const int64_t pixels = RunPixels(component);
    if (pixels > kBorderPixels || component.GetMaxRun() > kBorderRuns) return;
    component.GetCenterX();
    component.GetCenterY();
    component.GetColorRGB();
    component.ResetAttributes();
    component.GetColorRGB();
    component.GetColorHLS();
    component.GetMaxExternalBorder();
    if (pixels > kComponentPixels || component.GetMaxRun() > kComponentRuns) return;
    component.TraceInfo();
    component.GetMaxInternalBorder();
    component.GetExternalConnections();
    component.GetInternalConnections();
    // The trace builds a grid of the bounding rectangle, which a few pixels
    // far apart make as large as they like.
    const CRect box = component.GetBoundingRect();
    if ((int64_t{box.right} - box.left + 1) * (int64_t{box.bottom} - box.top + 1) <= kBorderPixels) {
        component.GetBoundary(1);
        component.GetMaxBoundary();
    }
    CComp thin(component);
    thin.Thin();
    component.ComputeConnections(thin);
    component.ComputeOverlapping(thin);
    component.ComputeEuclidianDistance(thin);
    CComp sum = component + thin;
    sum -= thin;
    sum &= component;
    sum |= thin;
    sum.Merge(component);
    sum.GetVexed()->AddPoint(CPoint(-1, -1));
    sum.GetSize();
    sum.SortRuns();
    if (const CComp::tagCompRun* first = sum.GetRun(0)) sum.RemovePoint(first->xl, first->y);
    sum.RemoveRun(RUN_LAST, 1);
    sum.GetBoundingRect();
}

void DriveMap(CImageMap& map) {
    const int w = map.GetWidth(), h = map.GetHeight();
    for (int i = 0; i < std::min(map.GetPTCount(), 16); ++i) {
        map.GetPTName(i);
        map.GetPTVisible(i);
    }
    map.GetNextFreeLabel();
    map.IsPreDefinedMap(PREDEFINED_STANDARD);
    for (const CPoint p : {CPoint(0, 0), CPoint(w - 1, h - 1), CPoint(w / 2, h / 2), CPoint(-1, 0), CPoint(w, h)}) {
        const BYTE label = map.GetMapByte(p.x, p.y);
        BYTE r = 0, g = 0, b = 0;
        map.GetMapColour(label, &r, &g, &b);
        map.GetPTName(label);
        map.MapByteAddAttribute(p.x, p.y, 0x02);
    }
    if (int64_t{w} * h > kCheapPixels) return;
    std::vector<ProjectionCounter> rows(static_cast<size_t>(h) + 1), columns(static_cast<size_t>(w) + 1);
    for (BYTE mode : {BYTE{0x08}, BYTE{0x04}})
        for (int invert : {0, 1}) map.GetProjection(1, 0, 0, w, h, rows.data(), columns.data(), invert, mode);
    map.CreateBackup();
    map.ApplyMorphologicalFilterToMap(1, 3, 1, 0);
    map.RestoreBackup();
    map.DiscardBackup();
    if (int64_t{w} * h <= kDearPixels) map.ApplyMorphologicalFilterToMap(2, 5, 0x02, 1);
}

void DriveImage(CImage& image) {
    StoreAndLoad(image);
    PixelQueries(image);
    ComponentQueries(image);
    if (PixelsOf(image) <= kCheapPixels) {
        Display(image);
        Histograms(image);
        Projections(image);
        Conversions(image);
        Duplicates(image);
        ExportAndLoad(image);
    }
    ComponentEdits(image);
    if (PixelsOf(image) <= kCheapPixels) MapOperations(image);
    if (PixelsOf(image) <= kDearPixels) {
        Filters(image);
        Thresholds(image);
        PixelWrites(image);
        Geometry(image);
    }
    CropAndQuery(image);
    if (PixelsOf(image) <= kDearPixels) {
        Segmentations(image);
        ComponentQueries(image);
    }
    StoreAndLoad(image);
    image.Clear(10, 200, 30);
    image.FreeMemory();
    PixelQueries(image);
}

int FuzzOne(void (*run)(const uint8_t*, size_t), const uint8_t* data, size_t size) {
    static const QuietLibrary quiet;
    try {
        run(data, size);
    } catch (const Broken&) {
        __builtin_trap();
    } catch (const std::bad_alloc&) {
        __builtin_trap();  // a bogus count or size must never reach the allocator
    } catch (const CMemoryException&) {
        __builtin_trap();
    }
    return 0;
}

void RunArchiveInput(const uint8_t* data, size_t size) {
    std::unique_ptr<CObject> object;
    try {
        CMemFile file(data, static_cast<UINT>(size));
        CArchive archive(&file, CArchive::load);
        object.reset(archive.ReadObject(nullptr));
    } catch (const CException&) {
        return;
    }
    if (auto* image = dynamic_cast<CImage*>(object.get())) DriveImage(*image);
    if (auto* component = dynamic_cast<CComp*>(object.get())) DriveComponent(*component);
    if (auto* map = dynamic_cast<CImageMap*>(object.get())) DriveMap(*map);
}

void RunTiffInput(const uint8_t* data, size_t size) {
    ReadTiffAs<CBiLevelImage>(data, size);
    ReadTiffAs<CGreyScaleImage>(data, size);
    ReadTiffAs<CHiColorImage>(data, size);
}

const char* NameOf(PixelClass pixelClass) {
    switch (pixelClass) {
        case PixelClass::BiLevel:
            return "bilevel";
        case PixelClass::GreyScale:
            return "greyscale";
        case PixelClass::LoColor:
            return "locolor";
        case PixelClass::HiColor:
            break;
    }
    return "hicolor";
}

std::unique_ptr<CImage> NewImage(PixelClass pixelClass) {
    switch (pixelClass) {
        case PixelClass::BiLevel:
            return std::make_unique<CBiLevelImage>();
        case PixelClass::GreyScale:
            return std::make_unique<CGreyScaleImage>();
        case PixelClass::LoColor:
            return std::make_unique<CLoColorImage>();
        case PixelClass::HiColor:
            break;
    }
    return std::make_unique<CHiColorImage>();
}

std::unique_ptr<CImage> MakeSample(PixelClass pixelClass, int width, int height) {
    std::unique_ptr<CImage> image = NewImage(pixelClass);
    if (pixelClass == PixelClass::LoColor) {
        const std::unique_ptr<CImage> pattern = MakeSample(PixelClass::BiLevel, width, height);
        image->CreateFromImage(pattern.get(), 0);
    } else {
        image->Create(width, height, pixelClass == PixelClass::HiColor ? 0xE0F0F0 : 0xFFFFFF, L"sample");
        Paint(*image, pixelClass);
    }
    AddStrokeComponents(*image);
    Label(*image);
    return image;
}

std::vector<BYTE> Store(const CObject& object) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        archive << &object;
        archive.Close();
    }
    return file.Data();
}

std::unique_ptr<CObject> Load(const std::vector<BYTE>& bytes) {
    CMemFile file(bytes);
    CArchive archive(&file, CArchive::load);
    return std::unique_ptr<CObject>(archive.ReadObject(nullptr));
}

}  // namespace fuzz_drive
