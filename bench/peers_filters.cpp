// Rows of the rest of the pixel work: window filters, geometry, the colour
// conversions of Varnelt and the two colour segmentations.
//
// Operations that change their image run on a fresh duplicate of the page
// each time (made untimed). The per-pixel conversions run on a 1000 x 1000
// block of the colour page, one call per pixel, against OpenCV on the same
// block as floats. The segmentations have no peer doing the same job:
// mean-shift filtering is what a user would run instead to get colour
// regions.
#include <cmath>
#include <vector>

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "peers.h"
#include "varnelt.h"

namespace {

constexpr int kFilters = 2;
const char* const kSection = "Filters, geometry and colour: A4 page at 300 dpi, coffee.png 600 x 400";
constexpr int kRuns = 5;
constexpr int kBlock = 1000;

// Black below this grey, for the bi-level rows.
constexpr int kInk = 128;

// Times op on one reused image that is overwritten from page before every run, so no run sees the
// result of the one before. As op is a plain function pointer, callers pass lambdas without
// captures and name Image explicitly, since a lambda would not match the pointer type by
// deduction.
template <class Image>
double TimeOnCopies(Image& page, void (*op)(Image&)) {
    Image copy;
    return peers::BestOf(kRuns, [&] { op(copy); }, [&] { copy.CreateDuplicate(&page, 0); });
}

// Holds one page per image class, filled on first use; a width of 0 marks it as not yet filled.
// Rows share the object, so an operation that changes pixels has to go through TimeOnCopies or
// later rows would measure a different page.
template <class Image>
Image& Page() {
    static Image page;
    if (page.GetWidth() == 0) {
        if constexpr (std::is_same_v<Image, CGreyScaleImage>)
            peers::ToImage(peers::GreyPage(), page);
        else if constexpr (std::is_same_v<Image, CBiLevelImage>)
            peers::ToImage(peers::GreyPage(), kInk, page);
        else
            peers::ToImage(peers::ColourPage(), page);
    }
    return page;
}

CHiColorImage& CoffeeImage() {
    static CHiColorImage coffee;
    if (coffee.GetWidth() == 0) peers::ToImage(peers::Coffee(), coffee);
    return coffee;
}

// The bi-level page as OpenCV sees it: 0 black, 255 white.
const cv::Mat& BinaryPage() {
    static const cv::Mat page = [] {
        cv::Mat binary;
        // OpenCV turns values strictly above the threshold white, hence kInk - 1: 127 becomes 0
        // and 128 becomes 255, the same split as the test for grey below kInk used for the other
        // two bi-level pages.
        cv::threshold(peers::GreyPage(), binary, kInk - 1, 255, cv::THRESH_BINARY);
        return binary;
    }();
    return page;
}

// The bi-level page packed to one bit a pixel, black (ink) set.
PIX* PackedPage() {
    static PIX* page = [] {
        const cv::Mat& grey = peers::GreyPage();
        PIX* pix = pixCreate(grey.cols, grey.rows, 1);
        l_uint32* data = pixGetData(pix);
        // Leptonica stores each row in whole 32-bit words, so rows are stepped by this word count
        // and not by the width. The new picture starts with all bits clear, and only ink is set.
        const l_int32 wpl = pixGetWpl(pix);
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x)
                if (grey.at<uchar>(y, x) < kInk) SET_DATA_BIT(data + y * wpl, x);
        return pix;
    }();
    return page;
}

// The 1000 x 1000 block of the colour page at its centre: channels as
// floats 0..255 for this library, BGR 0..1 for OpenCV.
struct Block {
    std::vector<float> red, green, blue;
    cv::Mat bgr;
};

const Block& ColourBlock() {
    static const Block block = [] {
        const cv::Mat& page = peers::ColourPage();
        // Centring puts the corner at (740, 1254) on the 2480 x 3508 page.
        const cv::Rect area((page.cols - kBlock) / 2, (page.rows - kBlock) / 2, kBlock, kBlock);
        Block b;
        // OpenCV's colour conversions expect floating-point channels in 0..1, so the bytes are
        // scaled here, while the vectors below keep 0..255.
        page(area).convertTo(b.bgr, CV_32FC3, 1.0 / 255.0);
        const cv::Mat bytes = page(area);
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x) {
                const cv::Vec3b p = bytes.at<cv::Vec3b>(y, x);
                // Appending row by row puts pixel (x, y) at index y * 1000 + x in all three
                // vectors, so a single index walks the block.
                b.blue.push_back(p[0]);
                b.green.push_back(p[1]);
                b.red.push_back(p[2]);
            }
        return b;
    }();
    return block;
}

using Conversion = void (*)(float, float, float, float*, float*, float*, unsigned char);

// The block is fetched and the three result arrays are allocated before timing starts, so the runs
// measure the calls through the pointer and the memory traffic of a million pixels.
double TimeConversion(Conversion convert, unsigned char flags) {
    const Block& block = ColourBlock();
    const size_t n = block.red.size();
    std::vector<float> one(n), two(n), three(n);
    return peers::BestOf(kRuns, [&] {
        for (size_t i = 0; i < n; ++i)
            convert(block.red[i], block.green[i], block.blue[i], &one[i], &two[i], &three[i], flags);
    });
}

double TimeCvtColor(int code) {
    // Declared outside the timed call so that its buffer is allocated in the first run and reused
    // afterwards; the best time then leaves the allocation out.
    cv::Mat out;
    return peers::BestOf(kRuns, [&] { cv::cvtColor(ColourBlock().bgr, out, code); });
}

double TimeMeanShift() {
    cv::Mat out;
    // Uses 3 runs in place of kRuns. The arguments 10 and 20 are the spatial and the colour
    // radius.
    return peers::BestOf(3, [&] { cv::pyrMeanShiftFiltering(peers::Coffee(), out, 10, 20); });
}

// Describes a plain mean: nine weights of 1 with the divisor 9, so nine pixels of 90 sum to 810
// and give 90 again. The whole kernel array is filled, and nSize states the window in use.
CImage::tagFilterStruct BoxFilter() {
    CImage::tagFilterStruct filter{};
    for (auto& column : filter.nKernel)
        for (int& weight : column) weight = 1;
    filter.nDivisor = 9;
    filter.nSize = 3;
    return filter;
}

}  // namespace

// Each row pairs two closures that main calls later, this library's first and then the peer's. The
// number between them and the names is the highest accepted ratio, so 2.0 allows twice the peer's
// time.
PEER_ROWS(FilterRows) {
    auto add = [](peers::Row row) { peers::AddRow(kFilters, kSection, std::move(row)); };

    add({"CHiColorImage::ApplyRankOrderFilter(8, 3, 0), median 3x3", "OpenCV medianBlur 3, BGR", 2.0,
         [] {
             return TimeOnCopies<CHiColorImage>(Page<CHiColorImage>(),
                                                [](CHiColorImage& im) { im.ApplyRankOrderFilter(8, 3, 0); });
         },
         [] {
             cv::Mat out;
             return peers::BestOf(kRuns, [&] { cv::medianBlur(peers::ColourPage(), out, 3); });
         }});

    add({"CGreyScaleImage::ApplyFilter, 3x3 ones, divisor 9", "OpenCV blur 3x3", 2.0,
         [] {
             return TimeOnCopies<CGreyScaleImage>(Page<CGreyScaleImage>(), [](CGreyScaleImage& im) {
                 // Built inside the operation because the lambda cannot capture; the few
                 // assignments are timed but vanish beside the filtering of a whole page.
                 CImage::tagFilterStruct filter = BoxFilter();
                 im.ApplyFilter(&filter);
             });
         },
         [] {
             cv::Mat out;
             return peers::BestOf(kRuns, [&] { cv::blur(peers::GreyPage(), out, cv::Size(3, 3)); });
         }});

    add({"CBiLevelImage::ApplyRankOrderFilter(1, 3, 0)", "Leptonica pixDilateBrick 3x3 (packed 1 bpp)", 8.0,
         [] {
             return TimeOnCopies<CBiLevelImage>(Page<CBiLevelImage>(),
                                                [](CBiLevelImage& im) { im.ApplyRankOrderFilter(1, 3, 0); });
         },
         [] {
             // The destination is made once, with the size and depth of the source, so the
             // dilation writes into existing memory and the source page stays unchanged for the
             // other runs.
             PIX* out = pixCreateTemplate(PackedPage());
             const double ms = peers::BestOf(kRuns, [&] { pixDilateBrick(out, PackedPage(), 3, 3); });
             pixDestroy(&out);
             return ms;
         }});

    add({"CBiLevelImage::SaltPepperRemoval(3)", "OpenCV medianBlur 3 on the 8-bit binary page", 2.0,
         [] {
             return TimeOnCopies<CBiLevelImage>(Page<CBiLevelImage>(),
                                                [](CBiLevelImage& im) { im.SaltPepperRemoval(3); });
         },
         [] {
             cv::Mat out;
             // On values of 0 and 255 alone, a 3 x 3 median is a majority vote: a pixel turns
             // black when at least five of the nine are black.
             return peers::BestOf(kRuns, [&] { cv::medianBlur(BinaryPage(), out, 3); });
         }});

    add({"CGreyScaleImage::Rotate(5 deg, fill, keep size)", "OpenCV warpAffine nearest", 1.0,
         [] {
             return TimeOnCopies<CGreyScaleImage>(Page<CGreyScaleImage>(), [](CGreyScaleImage& im) {
                 // The angle is in radians, about 0.087 here, whereas OpenCV's matrix below takes
                 // degrees.
                 im.Rotate(5.0 * M_PI / 180.0, 0xFFFFFF, 1);
             });
         },
         [] {
             const cv::Mat& page = peers::GreyPage();
             // OpenCV counts positive angles as counter-clockwise, so -5 turns the page clockwise
             // about its centre. The matrix is computed once, outside the timing.
             const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(page.cols / 2.0f, page.rows / 2.0f), -5.0, 1.0);
             cv::Mat out;
             return peers::BestOf(kRuns, [&] {
                 cv::warpAffine(page, out, m, page.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(255));
             });
         }});

    add({"CGreyScaleImage::ReSample to half size", "OpenCV resize INTER_AREA", 2.0,
         [] {
             return TimeOnCopies<CGreyScaleImage>(Page<CGreyScaleImage>(), [](CGreyScaleImage& im) {
                 im.ReSample(im.GetWidth() / 2, im.GetHeight() / 2, 150);
             });
         },
         [] {
             const cv::Mat& page = peers::GreyPage();
             cv::Mat out;
             return peers::BestOf(kRuns, [&] {
                 // The explicit size, 1240 x 1754, makes OpenCV derive the scale factors itself,
                 // which is why both are passed as 0.
                 cv::resize(page, out, cv::Size(page.cols / 2, page.rows / 2), 0, 0, cv::INTER_AREA);
             });
         }});

    add({"CHiColorImage::EdgePreservingSmoothing, coffee", "OpenCV bilateralFilter d = 5", 2.0,
         [] {
             return TimeOnCopies<CHiColorImage>(CoffeeImage(),
                                                [](CHiColorImage& im) { im.EdgePreservingSmoothing(); });
         },
         [] {
             cv::Mat out;
             return peers::BestOf(kRuns, [&] { cv::bilateralFilter(peers::Coffee(), out, 5, 50, 50); });
         }});

    add({"VT_sRGB2Lab per pixel, 1 MP (flags 0x10)", "OpenCV cvtColor BGR2Lab on float", 3.0,
         [] { return TimeConversion(VT_sRGB2Lab, CONV_IN_RANGE); }, [] { return TimeCvtColor(cv::COLOR_BGR2Lab); }});

    add({"VT_RGB2HLS per pixel, 1 MP (flags 0x24)", "OpenCV cvtColor BGR2HLS on float", 2.0,
         [] { return TimeConversion(VT_RGB2HLS, CONV_IN_BYTE | CONV_OUT_BYTE); },
         [] { return TimeCvtColor(cv::COLOR_BGR2HLS); }});

    // Here and in the next row no setup is passed, so all runs segment the shared coffee image
    // itself, not a duplicate. The peer does a different and heavier job, hence the small goal: if
    // it takes 1000 ms, 0.03 allows 30 ms.
    add({"CHiColorImage::ColorCC(1), coffee", "OpenCV pyrMeanShiftFiltering 10, 20", 0.03,
         [] {
             CHiColorImage& coffee = CoffeeImage();
             return peers::BestOf(kRuns, [&] { coffee.ColorCC(1); });
         },
         TimeMeanShift});

    add({"CHiColorImage::ExColorCC(0, 20.0), coffee", "OpenCV pyrMeanShiftFiltering 10, 20", 0.1,
         [] {
             CHiColorImage& coffee = CoffeeImage();
             return peers::BestOf(kRuns, [&] { coffee.ExColorCC(0, 20.0); });
         },
         TimeMeanShift});
}
