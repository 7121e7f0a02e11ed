// Reads arbitrary bytes as a TIFF file, from memory, into each pixel class
// that reads TIFF, and exports every image read to a temporary file, which
// must succeed. Every input must end in an image or in the readers' failure
// result, with nothing leaked.
#include <tiffio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

#include "afx.h"
#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "internal/tiff_io.h"

namespace {

struct Memory {
    const uint8_t* data;
    toff_t size;
    toff_t position;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t count) {
    auto* memory = static_cast<Memory*>(handle);
    if (count < 0 || memory->position >= memory->size) return 0;
    const toff_t n = std::min<toff_t>(static_cast<toff_t>(count), memory->size - memory->position);
    std::memcpy(buffer, memory->data + memory->position, static_cast<size_t>(n));
    memory->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeMemory(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* memory = static_cast<Memory*>(handle);
    const toff_t base = whence == SEEK_CUR ? memory->position : whence == SEEK_END ? memory->size : 0;
    memory->position = base + offset;
    return memory->position;
}

int closeMemory(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return static_cast<Memory*>(handle)->size; }

int mapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* memory = static_cast<Memory*>(handle);
    *base = const_cast<uint8_t*>(memory->data);
    *size = memory->size;
    return 1;
}

void unmapMemory(thandle_t, void*, toff_t) {}

// Large images that the readers accept only cost the fuzzer time and
// memory, so they are skipped; sizes beyond the readers' bound still go in,
// to be refused. The budget also caps libtiff's own allocations.
constexpr uint64_t kBudget = uint64_t{1} << 20;

bool withinBudgetOrRefused(TIFF* file) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height))
        return true;
    const uint64_t largest = uint64_t{height} * (uint64_t{width} * 4 + sizeof(BYTE*));
    const uint64_t smallest = uint64_t{height} * ((uint64_t{width} + 3) / 4 * 4 + sizeof(BYTE*));
    return largest <= kBudget || width > image_limits::kMaxSide || height > image_limits::kMaxSide ||
           smallest > tiff_io::kMaxImageBytes;
}

// The export's file, one per fuzzing process, removed at exit.
const std::wstring& exportPath() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pelmora_tiff_fuzz_" + std::to_string(getpid()) + ".tif");
    static const std::wstring wide = [] {
        std::atexit([] { std::filesystem::remove(path); });
        return Utf8ToWide(path.string());
    }();
    return wide;
}

// The library's options with its memory cap at the budget. Damaged files
// can make libtiff warn once a row; formatting those lines into the trace
// would take most of the fuzzer's time, so they are dropped unformatted.
tiff_io::Options fuzzOptions() {
    tiff_io::Options options = tiff_io::MakeOptions(static_cast<tmsize_t>(kBudget));
    auto drop = [](TIFF*, void*, const char*, const char*, va_list) { return 1; };
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), drop, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), drop, nullptr);
    return options;
}

template <class Image>
void readAndWrite(const uint8_t* data, size_t size) {
    Memory memory{data, size, 0};
    const tiff_io::Options options = fuzzOptions();
    const tiff_io::File file(TIFFClientOpenExt("fuzz", "r", &memory, readMemory, writeMemory, seekMemory,
                                               closeMemory, sizeOfMemory, mapMemory, unmapMemory, options.get()));
    if (!file || !withinBudgetOrRefused(file.get())) return;
    auto image = std::make_unique<Image>();
    if (image->CreateFromTIFF(file.get(), L"fuzz") == 1 && !image->ExportTIFF(exportPath().c_str())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetTraceSink([](const char*, int, const char*) {});
        return true;
    }();
    (void)quiet;
    try {
        readAndWrite<CBiLevelImage>(data, size);
        readAndWrite<CGreyScaleImage>(data, size);
        readAndWrite<CHiColorImage>(data, size);
    } catch (const std::bad_alloc&) {
        __builtin_trap();  // a bogus size must never reach the allocator
    }
    return 0;
}
