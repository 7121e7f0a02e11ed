// What the fuzz targets do with each input, shared with the test suite,
// which replays the seed corpus through the same functions without a fuzzer.
//
// An input is read as an archive or as a TIFF file. Whatever loads is then
// driven through the operations that read its pixels, label maps and
// component runs: component queries and colours, display at screen depths 1
// and 32, histograms, thresholds, window filters, segmentations,
// conversions to every pixel class, duplicates and borrowing, geometry, map
// operations, TIFF export and archive storage, each followed by a reload.
// The work is capped by the image's size so that one input takes
// milliseconds: the costly steps are skipped for larger images.
//
// Beyond the sanitisers' findings, an input fails when the library reports
// success for something it cannot honour: an image that exports a TIFF
// that does not load again, or stores a record that does not load again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

#include "afx.h"
#include "image.h"

class CComp;
class CImageMap;

namespace fuzz_drive {

// A result that no input may cause (see above).
class Broken : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// One input of the archive target: one object of any of the library's
// classes. Damaged archives end in the framework's exceptions, which are
// caught here.
void RunArchiveInput(const uint8_t* data, size_t size);
// One input of the TIFF target, read from memory into each pixel class that
// reads TIFF; every image read must export again.
void RunTiffInput(const uint8_t* data, size_t size);

// The fuzz targets' entry: one input, quietly, through run; a Broken result,
// and an allocation the library should have refused, stop the process with
// a trap for the fuzzer to report. Returns 0.
int FuzzOne(void (*run)(const uint8_t*, size_t), const uint8_t* data, size_t size);

// Drops the library's trace lines and message boxes while it lives.
class QuietLibrary {
public:
    QuietLibrary();
    ~QuietLibrary();
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

private:
    TraceSink m_trace;
    MessageBoxHandler m_messages;
};

// The operations on a loaded object.
void DriveImage(CImage& image);
void DriveComponent(CComp& component);
void DriveMap(CImageMap& map);

// The four pixel classes.
enum class PixelClass { BiLevel, GreyScale, LoColor, HiColor };
constexpr PixelClass kPixelClasses[] = {PixelClass::BiLevel, PixelClass::GreyScale, PixelClass::LoColor,
                                        PixelClass::HiColor};
const char* NameOf(PixelClass pixelClass);
std::unique_ptr<CImage> NewImage(PixelClass pixelClass);

// A created image of the class with a pattern of dark strokes on a light
// ground, a few colours for the colour classes, the components of its
// strokes (with their image reference) and a second map, "Korvale", with
// some labels set. Palette images are converted from the bi-level pattern.
std::unique_ptr<CImage> MakeSample(PixelClass pixelClass, int width, int height);

// The object stored into archive bytes, and one object read back from them
// (the framework's exceptions pass through).
std::vector<BYTE> Store(const CObject& object);
std::unique_ptr<CObject> Load(const std::vector<BYTE>& bytes);

// Records that the interface cannot make but files can hold: a copy of
// image (without name and components) stored with no label maps at all, or
// with its maps and the current map index replaced.
std::vector<BYTE> StoreWithoutMaps(CImage& image);
std::vector<BYTE> StoreWithCurrentMap(CImage& image, int32_t currentMap);

// The type of argument N of a member function, so that callers size the
// counters of the histogram and projection interfaces as the library
// declares them.
template <class F, size_t N>
struct Argument;
template <class R, class C, class... A, size_t N>
struct Argument<R (C::*)(A...), N> {
    using type = std::tuple_element_t<N, std::tuple<A...>>;
};
using HistogramCounter =
    std::remove_pointer_t<std::remove_pointer_t<typename Argument<decltype(&CImage::GetHistograms), 0>::type>>;
using ProjectionCounter =
    std::remove_pointer_t<typename Argument<decltype(&CImage::GetProjection), 4>::type>;

}  // namespace fuzz_drive
