// Rows of the main road: conversions, thresholds, histograms, run labelling,
// and the whole job of examples/analyse_page (read, grey, Niblack,
// components, labelling, write) with its peak memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "afx.h"
#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "peers.h"

extern char** environ;

namespace {
constexpr int kMainRoad = 1;
const char* const kSection = "Main road: A4 page at 300 dpi (2480 x 3508)";
constexpr int kRuns = 5;

// Leptonica's 1 bpp page: a set bit is a black (foreground) pixel.
struct PackedPage {
    PIX* pix;
    PackedPage() {
        const cv::Mat& grey = peers::GreyPage();
        pix = pixCreate(grey.cols, grey.rows, 1);
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x)
                if (grey.at<uchar>(y, x) < 128) pixSetPixel(pix, x, y, 1);
    }
    ~PackedPage() { pixDestroy(&pix); }
};
PIX* Packed() {
    static const PackedPage page;
    return page.pix;
}

double PeerComponents() {
    return peers::BestOf(kRuns, [] {
        BOXA* boxes = pixConnCompBB(Packed(), 8);
        boxaDestroy(&boxes);
    });
}

double PeerNiblack() {
    cv::Mat out;
    return peers::BestOf(kRuns, [&] {
        cv::ximgproc::niBlackThreshold(peers::GreyPage(), out, 255, cv::THRESH_BINARY, 31, -0.2,
                                       cv::ximgproc::BINARIZATION_NIBLACK);
    });
}

// Best time of op(page, target, whole page) on the grey page into a
// bi-level target; with clearMapFirst the page's "Standard" map is cleared,
// untimed, before each call.
template <class Op>
double IntoBiLevel(Op op, bool clearMapFirst = false) {
    CGreyScaleImage grey;
    peers::ToImage(peers::GreyPage(), grey);
    CBiLevelImage target;
    target.Create(grey.GetWidth(), grey.GetHeight(), 0xFFFFFF, L"binary");
    return peers::BestOf(
        kRuns,
        [&] {
            CRect whole(-1, -1, -1, -1);
            op(grey, target, whole);
        },
        // (Weszka-Rosenfeld's histogram skips what an earlier run marked.)
        [&] {
            if (clearMapFirst) grey.GetImageMap(PREDEFINED_STANDARD)->ClearMap(0);
        });
}

// --- The main job ---

struct Folder {
    std::filesystem::path path;
    Folder() {
        char name[] = "/tmp/peers-main-road-XXXXXX";
        if (!mkdtemp(name)) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        path = name;
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

const Folder& WorkFolder() {
    static const Folder folder;
    return folder;
}

// The grey page as an 8-bit TIFF, written once by this library.
const std::string& PageTiff() {
    static const std::string path = [] {
        const std::string p = (WorkFolder().path / "page.tif").string();
        CGreyScaleImage page;
        peers::ToImage(peers::GreyPage(), page);
        if (!page.ExportTIFF(Utf8ToWide(p).c_str())) {
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
            std::exit(2);
        }
        return p;
    }();
    return path;
}

struct Child {
    double milliseconds;
    double peakMegabytes;
};

// analyse_page on the page TIFF, as a child process: its wall time and its
// peak resident memory. The peak comes from GNU time, which forks the job
// from its own small process: a child spawned straight from this large one
// would report this process's peak as its own, since the kernel keeps the
// peak across the child's exec.
Child RunAnalysePage() {
    const std::string out = (WorkFolder().path / "out").string();
    const std::string peakFile = (WorkFolder().path / "peak.txt").string();
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", peakFile, ANALYSE_PAGE_PATH, PageTiff(), out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s (install GNU time)\n", argv[0]);
        std::exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    long kilobytes = 0;
    FILE* peak = std::fopen(peakFile.c_str(), "r");
    const bool read = peak && std::fscanf(peak, "%ld", &kilobytes) == 1;
    if (peak) std::fclose(peak);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read) {
        std::fprintf(stderr, "%s failed\n", ANALYSE_PAGE_PATH);
        std::exit(2);
    }
    return {std::chrono::duration<double, std::milli>(end - start).count(), kilobytes / 1024.0};
}

// Best of several runs of the job; the peak memory is that of every run
// alike (the largest is kept).
const Child& AnalysePage() {
    static const Child best = [] {
        Child b{1e300, 0};
        for (int i = 0; i < kRuns; ++i) {
            const Child c = RunAnalysePage();
            b.milliseconds = std::min(b.milliseconds, c.milliseconds);
            b.peakMegabytes = std::max(b.peakMegabytes, c.peakMegabytes);
        }
        return b;
    }();
    return best;
}

// The colours of the library's component drawing, one a component in turn.
std::vector<cv::Vec3b> ComponentColours(int count) {
    std::vector<cv::Vec3b> colours(static_cast<size_t>(count) + 1, cv::Vec3b(0, 0, 0));
    int red = 0, green = 0, blue = 0;
    for (int i = 1; i <= count; ++i) {
        colours[static_cast<size_t>(i)] = cv::Vec3b(static_cast<uchar>(blue), static_cast<uchar>(green),
                                                    static_cast<uchar>(red));
        red += 30;
        if (red > 255) red = 100, green += 50;
        if (green > 255) green = 100, blue += 50;
        if (blue > 255) blue = 100;
    }
    return colours;
}

// What a user of the peers does for the steps of the same job, each timed
// on its own: read the TIFF; take the grey page (it already is one: a
// copy); Niblack; the components' boxes (Leptonica); the text regions, the
// ink grown by 2 pixels (a 5 x 5 dilation); the components picture (label
// the components, the page in colour, the text regions in the map's green,
// each component's pixels in a colour of a table, written as an RGB TIFF
// without compression, as ours is); the binary page written. The archive
// of components and maps has no peer: nothing stands for it in the sum.
double PeerJob() {
    cv::Mat page, grey, binary, ink, text, labels, picture;
    const double read = peers::BestOf(kRuns, [&] { page = cv::imread(PageTiff(), cv::IMREAD_UNCHANGED); });
    const double copy = peers::BestOf(kRuns, [&] { page.copyTo(grey); });
    const double niblack = peers::BestOf(kRuns, [&] {
        cv::ximgproc::niBlackThreshold(grey, binary, 255, cv::THRESH_BINARY, 31, -0.2,
                                       cv::ximgproc::BINARIZATION_NIBLACK);
    });
    const double components = PeerComponents();
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    const double labelling = peers::BestOf(kRuns, [&] {
        cv::compare(binary, 0, ink, cv::CMP_EQ);
        cv::dilate(ink, text, square);
    });
    int count = 0;
    std::vector<cv::Vec3b> colours;
    const std::string pictureFile = (WorkFolder().path / "peer-components.tif").string();
    const std::vector<int> uncompressed = {cv::IMWRITE_TIFF_COMPRESSION, 1};
    const double paint = peers::BestOf(kRuns, [&] {
        count = cv::connectedComponents(ink, labels, 8, CV_32S) - 1;
        if (colours.size() != static_cast<size_t>(count) + 1) colours = ComponentColours(count);
        cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGR);
        picture.setTo(cv::Scalar(0, 192, 0), text);
        for (int y = 0; y < labels.rows; ++y) {
            const int* label = labels.ptr<int>(y);
            cv::Vec3b* pixel = picture.ptr<cv::Vec3b>(y);
            for (int x = 0; x < labels.cols; ++x)
                if (label[x] > 0) pixel[x] = colours[static_cast<size_t>(label[x])];
        }
        cv::imwrite(pictureFile, picture, uncompressed);
    });
    const std::string binaryFile = (WorkFolder().path / "peer-binary.tif").string();
    const double write = peers::BestOf(kRuns, [&] { cv::imwrite(binaryFile, binary); });
    std::fprintf(stderr, "  (peer steps, ms: read %.1f, copy %.1f, niBlack %.1f, boxes %.1f, text regions %.1f, "
                "picture %.1f, binary written %.1f)\n",
                read, copy, niblack, components, labelling, paint, write);
    return read + copy + niblack + components + labelling + paint + write;
}
}  // namespace

PEER_ROWS(MainRoadRows) {
    peers::AddRow(kMainRoad, kSection,
                  {"CGreyScaleImage::CreateFromImage of a true-colour page", "OpenCV cvtColor BGR2GRAY", 2.0,
                   [] {
                       CHiColorImage colour;
                       peers::ToImage(peers::ColourPage(), colour);
                       CGreyScaleImage grey;
                       return peers::BestOf(kRuns, [&] { grey.CreateFromImage(&colour, 0); });
                   },
                   [] {
                       cv::Mat grey;
                       return peers::BestOf(kRuns,
                                            [&] { cv::cvtColor(peers::ColourPage(), grey, cv::COLOR_BGR2GRAY); });
                   }});
    peers::AddRow(kMainRoad, kSection,
                  {"Threshold(128) into a bi-level target", "OpenCV threshold", 4.0,
                   [] {
                       return IntoBiLevel([](CGreyScaleImage& grey, CBiLevelImage& target, CRect& whole) {
                           grey.Threshold(128, whole, &target);
                       });
                   },
                   [] {
                       cv::Mat out;
                       return peers::BestOf(kRuns, [&] {
                           cv::threshold(peers::GreyPage(), out, 128, 255, cv::THRESH_BINARY);
                       });
                   }});
    peers::AddRow(kMainRoad, kSection,
                  {"Threshold_Niblack(15) into a bi-level target, flags 3", "OpenCV contrib niBlackThreshold window 31",
                   0.3,
                   [] {
                       return IntoBiLevel([](CGreyScaleImage& grey, CBiLevelImage& target, CRect& whole) {
                           grey.Threshold_Niblack(15, whole, &target, 0x03);
                       });
                   },
                   PeerNiblack});
    peers::AddRow(kMainRoad, kSection,
                  {"Threshold_WeszkaRosenfeld into a bi-level target", "OpenCV threshold with Otsu", 5.0,
                   [] {
                       return IntoBiLevel(
                           [](CGreyScaleImage& grey, CBiLevelImage& target, CRect& whole) {
                               grey.Threshold_WeszkaRosenfeld(whole, &target);
                           },
                           true);
                   },
                   [] {
                       cv::Mat out;
                       return peers::BestOf(kRuns, [&] {
                           cv::threshold(peers::GreyPage(), out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
                       });
                   }});
    peers::AddRow(kMainRoad, kSection,
                  {"GetHistograms of the grey page, mode 1", "OpenCV calcHist", 1.0,
                   [] {
                       CGreyScaleImage grey;
                       peers::ToImage(peers::GreyPage(), grey);
                       LONG counts[256];
                       LONG* histograms[1] = {counts};
                       return peers::BestOf(kRuns, [&] {
                           RECT whole = {0, 0, 0, 0};
                           grey.GetHistograms(histograms, 0x01, whole, 1, -1, 0);
                       });
                   },
                   [] {
                       cv::Mat hist;
                       const int channels[] = {0};
                       const int size[] = {256};
                       const float range[] = {0, 256};
                       const float* ranges[] = {range};
                       return peers::BestOf(kRuns, [&] {
                           cv::calcHist(&peers::GreyPage(), 1, channels, cv::Mat(), hist, 1, size, ranges);
                       });
                   }});
    peers::AddRow(kMainRoad, kSection,
                  {"CBiLevelImage::CCAnalysis(1)", "Leptonica pixConnCompBB 8 (1 bpp page)", 1.0,
                   [] {
                       CBiLevelImage page;
                       peers::ToImage(peers::GreyPage(), 128, page);
                       return peers::BestOf(kRuns, [&] { page.CCAnalysis(1); });
                   },
                   PeerComponents});
    peers::AddRow(kMainRoad, kSection,
                  {"CBiLevelImage::BBAnalysis(whole page, 8)", "Leptonica pixConnCompBB 8 (1 bpp page)", 0.5,
                   [] {
                       CBiLevelImage page;
                       peers::ToImage(peers::GreyPage(), 128, page);
                       return peers::BestOf(kRuns, [&] {
                           RECT* boxes = nullptr;
                           int count = 0;
                           page.BBAnalysis(&boxes, &count, CRect(-1, -1, -1, -1), 1);
                           delete[] static_cast<CRect*>(boxes);
                       });
                   },
                   PeerComponents});
    peers::AddRow(kMainRoad, kSection,
                  {"analyse_page on the page as an 8-bit TIFF (process)",
                   "sum: read, copy, niBlack, BB, dilate, picture, write", 1.0,
                   [] { return AnalysePage().milliseconds; }, PeerJob});
    peers::AddRow(kMainRoad, kSection,
                  {"analyse_page peak memory", "8 x the grey page", 1.0, [] { return AnalysePage().peakMegabytes; },
                   [] {
                       const cv::Mat& grey = peers::GreyPage();
                       return 8.0 * grey.cols * grey.rows / (1024.0 * 1024.0);
                   },
                   "MiB"});
}
