// Writes the seeds of the fuzz corpus that reach the drive's paths into
// <corpus>/archive_fuzz and <corpus>/tiff_fuzz (the folder given, by default
// fuzz/corpus): for each pixel class an archive of a sample image with
// components and two maps, one whose arrays are borrowed (stored without
// pixels), one cropped so that components lie outside it, one without maps
// and one without a current map; a grey image whose histogram the
// Weszka-Rosenfeld smoothing never settles; a lone component and a lone
// map; and the TIFF files the classes export. Run it after a change of the
// sample images or the record formats:
//   build/release/fuzz/make_fuzz_seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comp.h"
#include "drive_image.h"
#include "greyscaleimage.h"
#include "imagemap.h"

namespace {

namespace fs = std::filesystem;
using fuzz_drive::PixelClass;

void Write(const fs::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
}

void ArchiveSeeds(const fs::path& folder) {
    for (PixelClass pixelClass : fuzz_drive::kPixelClasses) {
        const std::string name = fuzz_drive::NameOf(pixelClass);
        const auto sample = fuzz_drive::MakeSample(pixelClass, 21, 14);
        Write(folder / (name + "_sample"), fuzz_drive::Store(*sample));

        const auto borrower = fuzz_drive::NewImage(pixelClass);
        borrower->CreateDuplicate(sample.get(), 1);
        Write(folder / (name + "_borrowed"), fuzz_drive::Store(*borrower));

        const auto cropped = fuzz_drive::MakeSample(pixelClass, 21, 14);
        cropped->Crop(2, 1, 8, 6);
        Write(folder / (name + "_cropped"), fuzz_drive::Store(*cropped));

        Write(folder / (name + "_without_maps"), fuzz_drive::StoreWithoutMaps(*sample));
        Write(folder / (name + "_no_current_map"), fuzz_drive::StoreWithCurrentMap(*sample, -1));
    }
    // A grey image whose histogram keeps the smoothing of the
    // Weszka-Rosenfeld threshold changing its number of maxima.
    CGreyScaleImage cycling;
    cycling.Create(6, 103, 0, L"cycling");
    int next = 0;
    for (const auto& [grey, count] : {std::pair{0, 193}, std::pair{20, 211}, std::pair{235, 202}, std::pair{255, 12}})
        for (int i = 0; i < count; ++i, ++next) cycling.SetRed(next % 6, next / 6, static_cast<BYTE>(grey));
    Write(folder / "greyscale_cycling_histogram", fuzz_drive::Store(cycling));

    const auto sample = fuzz_drive::MakeSample(PixelClass::BiLevel, 21, 14);
    Write(folder / "sample_component", fuzz_drive::Store(*sample->GetComponent(0)));
    // A map stored on its own has no owner image (one would be stored with it).
    CImageMap* labels = sample->GetImageMap(1);
    CImageMap map;
    map.CreateDuplicate(labels, nullptr);
    map.SetImage(nullptr);
    Write(folder / "sample_map", fuzz_drive::Store(map));
}

std::vector<BYTE> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TiffSeeds(const fs::path& folder) {
    for (PixelClass pixelClass : {PixelClass::BiLevel, PixelClass::GreyScale, PixelClass::HiColor}) {
        const auto sample = fuzz_drive::MakeSample(pixelClass, 21, 14);
        const fs::path path = folder / (std::string(fuzz_drive::NameOf(pixelClass)) + "_export.tif");
        if (!sample->ExportTIFF(Utf8ToWide(path.string()).c_str()))
            throw std::runtime_error("cannot export " + path.string());
        Write(path, ReadAll(path));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path corpus = argc > 1 ? argv[1] : "fuzz/corpus";
    try {
        fs::create_directories(corpus / "archive_fuzz");
        fs::create_directories(corpus / "tiff_fuzz");
        const fuzz_drive::QuietLibrary quiet;
        ArchiveSeeds(corpus / "archive_fuzz");
        TiffSeeds(corpus / "tiff_fuzz");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
