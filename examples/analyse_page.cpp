// analyse_page: the library's main road on one page, and a picture of what
// it found.
//
//   analyse_page [--quiet] [page.tif | page.tiff | page.pmr] [output folder]
//
// Without a page it draws a synthetic grey page and writes it as page.tif
// into the output folder (default: the current folder) first. Then, one
// step at a time: load the page, convert it to grey, binarise it with
// Niblack's local threshold into a bi-level image, find the 8-connected
// components of the black pixels, label the components and a margin of two
// pixels around them "Text" in the "Korvale" map, and write
//   components.pmr  the bi-level image with its components and maps
//   binary.tif      the bi-level image
//   components.tif  the page in true colour with the "Text" regions in the
//                   colour of "Korvale" and the components in the colours
//                   of the library's display
// Each step prints its time, then a summary follows; --quiet prints the
// summary alone. A step that fails says so and why (the library's trace
// lines go to standard error as they come) and the program exits with 1;
// a wrong command line exits with 2.
#include <malloc.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "afx.h"
#include "bilevelimage.h"
#include "comp.h"
#include "greyscaleimage.h"
#include "imagemap.h"
#include "imgload.h"
#include "locolorimage.h"

namespace {

const char kUsage[] = "usage: analyse_page [--quiet] [page.tif | page.tiff | page.pmr] [output folder]\n";

// A step that cannot go on, and why.
struct StepFailure {
    std::string reason;
};

// Runs the steps in order, timing each; the name of the running step is
// what a failure names.
class Steps {
public:
    explicit Steps(bool quiet) : m_quiet(quiet) {}

    template <class Step>
    void Run(const char* name, Step step) {
        m_current = name;
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (!m_quiet) std::printf("%-20s %9.1f ms\n", name, took.count());
    }
    const char* Current() const { return m_current; }

private:
    bool m_quiet;
    const char* m_current = "start";
};

// A light page with dark blocks of "words" in lines.
void drawSyntheticPage(CGreyScaleImage& page) {
    page.Create(640, 400, RGB(0, 225, 0), L"synthetic page");
    for (int line = 0; line < 8; ++line)
        for (int word = 0; word < 9; ++word)
            for (int y = 40 + line * 42; y < 40 + line * 42 + 14; ++y)
                for (int x = 30 + word * 66; x < 30 + word * 66 + 44 + (line * 7 + word * 3) % 12; ++x)
                    page.SetRed(x, y, static_cast<BYTE>(40 + (x + y) % 25));
}

std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Why a TIFF file gave no image, or one without pixels: the file's own
// tags name the cases the readers refuse. libtiff's complaints were
// traced when the library opened the file, so they stay quiet here.
std::string whyTiffRefused(const std::string& path, const CImage* image) {
    const TIFFErrorHandler error = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler warning = TIFFSetWarningHandler(nullptr);
    TIFF* file = TIFFOpen(path.c_str(), "r");
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    if (!file) return "not a TIFF file that libtiff can open";
    uint16_t photometric = 0xFFFF;
    uint16_t planar = PLANARCONFIG_CONTIG;
    const bool hasPhotometric = TIFFGetField(file, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    TIFFGetFieldDefaulted(file, TIFFTAG_PLANARCONFIG, &planar);
    const bool tiled = TIFFIsTiled(file) != 0;
    TIFFClose(file);
    if (!hasPhotometric) return "no photometric interpretation";
    if (photometric == PHOTOMETRIC_PALETTE || (image && image->IsKindOf(RUNTIME_CLASS(CLoColorImage))))
        return "a palette file: the library reads no palette TIFF";
    if (photometric > PHOTOMETRIC_PALETTE)
        return "unsupported photometric interpretation " + std::to_string(photometric) +
               " (read are 0 and 1, grey or bi-level, and 2, RGB)";
    if (planar != PLANARCONFIG_CONTIG) return "separate planes: the readers take contiguous samples only";
    if (tiled && photometric != PHOTOMETRIC_RGB)
        return "a tiled file: the bi-level and grey-scale readers read scanlines only";
    return "a damaged file, or one too large to read";
}

std::unique_ptr<CImage> loadPage(const std::string& path) {
    const std::wstring wide = Utf8ToWide(path);
    std::unique_ptr<CImage> page;
    try {
        page.reset(ImgLoadFromFile(wide.c_str()));
    } catch (const CArchiveException& e) {
        throw StepFailure{path + ": " + e.what()};
    }  // a .pmr that cannot be opened raises the file exception, which names the file
    if (page && page->GetWidth() > 0 && page->GetHeight() > 0) return page;
    const std::string extension = lowerExtension(path);
    if (extension != ".tif" && extension != ".tiff" && extension != ".pmr")
        throw StepFailure{path + ": not a .tif, .tiff or .pmr file"};
    if (!std::filesystem::exists(path)) throw StepFailure{path + ": no such file"};
    if (extension == ".pmr") throw StepFailure{path + ": the archive holds no image"};
    throw StepFailure{path + ": " + whyTiffRefused(path, page.get())};
}

void storeArchive(const std::string& path, CImage& image) {
    const std::wstring wide = Utf8ToWide(path);
    CFile file(wide.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive archive(&file, CArchive::store);
    archive << static_cast<const CObject*>(&image);
    archive.Close();
    file.Close();
}

// Three samples of 8 bits, top row first, from a display bitmap of 24 or
// 32 bits per pixel (blue, green, red first in each pixel), read in place.
// The library's true-colour export would add the pixels' fourth byte as a
// fourth sample of no declared meaning, which viewers may take for
// transparency.
void writeRgbTiff(const std::string& path, const BITMAP& info) {
    TIFF* file = TIFFOpen(path.c_str(), "w");
    if (!file) throw StepFailure{"cannot create " + path};
    const auto width = static_cast<uint32_t>(info.bmWidth);
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(info.bmHeight));
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(file, 0));
    const size_t pixelBytes = info.bmBitsPixel / 8;
    std::vector<BYTE> row(3 * size_t{width});
    bool written = true;
    for (LONG y = 0; y < info.bmHeight && written; ++y) {
        const BYTE* source =
            static_cast<const BYTE*>(info.bmBits) + static_cast<size_t>(y) * static_cast<size_t>(info.bmWidthBytes);
        for (size_t x = 0; x < width; ++x, source += pixelBytes) {
            row[3 * x] = source[2];
            row[3 * x + 1] = source[1];
            row[3 * x + 2] = source[0];
        }
        written = TIFFWriteScanline(file, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    written = written && TIFFFlush(file);
    TIFFClose(file);
    if (!written) throw StepFailure{"cannot write " + path};
}

// The picture the library's display makes of the analysis: the page's own
// display bitmap, in true colour, with the visible labels of the analysis's
// maps painted over it (the "Text" regions of "Korvale"; "Standard" has
// none), then the components in the display's colour sequence. The page
// shows the bi-level image's maps while its display is rebuilt, and the
// bi-level image paints its components into that bitmap: nothing is copied.
// A screen of 24 bits (this program shows nothing else) makes the bitmap
// three bytes a pixel, as the file holds them.
void writeComponentsPicture(const std::string& path, CImage& page, CBiLevelImage& binary) {
    SetScreenBitsPerPixel(24);
    if (!page.SwapMapArrays(&binary)) throw StepFailure{"the page and its bi-level image differ in size"};
    page.SetUpdateFlags(UPDATE_NORMAL | UPDATE_COLOURMAP);
    CBitmap* picture = page.GetBitmap();
    page.SwapMapArrays(&binary);
    binary.ShowPhysicalStructure(picture);
    BITMAP info{};
    if (!picture->GetBitmap(&info) || info.bmBitsPixel != 24 || !info.bmBits || info.bmWidth != page.GetWidth() ||
        info.bmHeight != page.GetHeight())
        throw StepFailure{"the display gave no 24-bit picture of the page"};
    writeRgbTiff(path, info);
}

std::string describe(const CFileException& e) {
    static const char* const kCauses[] = {"no error",        "file error",        "file not found",
                                          "bad path",        "too many open files", "access denied",
                                          "invalid file",    "cannot remove the current folder",
                                          "folder full",     "bad seek",          "input or output error",
                                          "sharing violation", "lock violation",  "disk full",
                                          "unexpected end of file"};
    const std::string file = WideToUtf8(static_cast<const wchar_t*>(e.m_strFileName));
    const std::string cause = e.m_lOsError != 0 ? std::strerror(e.m_lOsError)
                              : (e.m_cause >= 0 && e.m_cause < static_cast<int>(std::size(kCauses)))
                                  ? kCauses[e.m_cause]
                                  : "file error";
    return file.empty() ? cause : file + ": " + cause;
}

struct Options {
    bool quiet = false;
    std::vector<std::string> arguments;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quiet" || argument == "-q")
            options.quiet = true;
        else if (argument.size() > 1 && argument[0] == '-')
            return false;
        else
            options.arguments.push_back(argument);
    }
    return options.arguments.size() <= 2;
}

// Restores the trace sink it replaced when it goes, so that lines written
// while the libraries unload do not reach a sink of this program.
class TraceToStandardError {
public:
    TraceToStandardError()
        : m_previous(SetTraceSink([](const char*, int, const char* text) {
              std::fprintf(stderr, "analyse_page: library: %s", text);
          })) {}
    ~TraceToStandardError() { SetTraceSink(m_previous); }
    TraceToStandardError(const TraceToStandardError&) = delete;
    TraceToStandardError& operator=(const TraceToStandardError&) = delete;

private:
    TraceSink m_previous;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Blocks of 256 KiB and more come from the system and go back to it
    // when freed. glibc would otherwise raise that bound to the largest
    // block freed (the page's, once one goes) and keep the page-sized
    // working blocks of later steps in its heap after they are freed.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    const TraceToStandardError trace;
    const std::string folder = options.arguments.size() > 1 ? options.arguments[1] : ".";
    std::vector<std::string> written;
    Steps steps(options.quiet);
    try {
        std::string input;
        if (!options.arguments.empty()) {
            input = options.arguments[0];
        } else {
            input = folder + "/page.tif";
            steps.Run("synthetic page", [&] {
                CGreyScaleImage synthetic;
                drawSyntheticPage(synthetic);
                if (!synthetic.ExportTIFF(Utf8ToWide(input).c_str())) throw StepFailure{"cannot create " + input};
                written.push_back(input);
            });
        }

        std::unique_ptr<CImage> page;
        steps.Run("load", [&] { page = loadPage(input); });

        auto grey = std::make_unique<CGreyScaleImage>();
        steps.Run("grey conversion", [&] { grey->CreateFromImage(page.get(), 0); });

        // The grey page serves the threshold only; the page stays for the
        // picture of the components.
        CBiLevelImage binary;
        steps.Run("binarisation", [&] {
            binary.Create(grey->GetWidth(), grey->GetHeight(), 0xFFFFFF, page->GetName());
            CRect whole(-1, -1, -1, -1);
            grey->Threshold_Niblack(15, whole, &binary, 0x02);
            grey.reset();
        });

        steps.Run("component analysis", [&] { binary.CCAnalysis(1); });

        steps.Run("labelling", [&] {
            CImageMap* regions = binary.SafeGetImageMap(PREDEFINED_KORVALE);
            const BYTE text = regions->GetPTByteLabel(L"Text");
            for (int i = 0; i < binary.GetMaxComponent(); ++i) {
                CComp* comp = binary.GetComponent(i);
                for (int r = 0; r < comp->GetMaxRun(); ++r) {
                    const CComp::tagCompRun* run = comp->GetRun(r);
                    for (int x = run->xl; x <= run->xr; ++x) regions->SetMapByte(x, run->y, text);
                }
            }
            // A text region holds the ink and the paper right around it.
            binary.ApplyMorphologicalFilterToMap(binary.GetImageMapIndex(PREDEFINED_KORVALE), 2, 5, text, 0);
        });

        steps.Run("writing", [&] {
            const std::string archive = folder + "/components.pmr";
            storeArchive(archive, binary);
            written.push_back(archive);
            const std::string bilevel = folder + "/binary.tif";
            if (!binary.ExportTIFF(Utf8ToWide(bilevel).c_str())) throw StepFailure{"cannot create " + bilevel};
            written.push_back(bilevel);
            const std::string picture = folder + "/components.tif";
            writeComponentsPicture(picture, *page, binary);
            written.push_back(picture);
        });

        int smallest = 0;
        int largest = 0;
        for (int i = 0; i < binary.GetMaxComponent(); ++i) {
            const int size = binary.GetComponent(i)->GetSize();
            smallest = i == 0 ? size : std::min(smallest, size);
            largest = std::max(largest, size);
        }
        std::printf("page: %s, %d x %d pixels\n", input.c_str(), binary.GetWidth(), binary.GetHeight());
        std::printf("components: %d, of %d to %d pixels\n", binary.GetMaxComponent(), smallest, largest);
        std::string paths;
        for (const std::string& path : written) paths += (paths.empty() ? "" : ", ") + path;
        std::printf("written: %s\n", paths.c_str());
        return 0;
    } catch (const StepFailure& failure) {
        std::fprintf(stderr, "analyse_page: %s failed: %s\n", steps.Current(), failure.reason.c_str());
    } catch (const CFileException& e) {
        std::fprintf(stderr, "analyse_page: %s failed: %s\n", steps.Current(), describe(e).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "analyse_page: %s failed: %s\n", steps.Current(), e.what());
    }
    return 1;
}
