// The peer comparison program: builds the pages, runs every row and prints
// the table. An argument limits the run to rows whose operation contains it.
#include "peers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"

namespace peers {
namespace {

constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;

// PEERS_DATA, when set, replaces the default folder entirely; there is no fallback to the default
// if a file is absent from it.
std::string DataFile(const char* name) {
    const char* folder = std::getenv("PEERS_DATA");
    return std::string(folder ? folder : "/usr/lib/python3/dist-packages/skimage/data") + "/" + name;
}

// imread reports failure by returning an empty matrix, so that is tested here and ends the program
// with status 2; callers can rely on a filled image.
cv::Mat Load(const char* name, int flags) {
    cv::Mat image = cv::imread(DataFile(name), flags);
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s (install python3-skimage or set PEERS_DATA)\n", DataFile(name).c_str());
        std::exit(2);
    }
    return image;
}

struct Section {
    std::string name;
    std::vector<Row> rows;
};

// Keyed by section number, so iterating over the map yields the printing order whatever order the
// rows arrive in.
std::map<int, Section>& Sections() {
    static std::map<int, Section> sections;
    return sections;
}

// A function-local static is built on first call, so the registration objects of other sources can
// add to it during static initialisation, whose order between sources is not fixed.
std::vector<void (*)()>& Registrations() {
    static std::vector<void (*)()> registrations;
    return registrations;
}

}  // namespace

const cv::Mat& GreyPage() {
    static const cv::Mat page = [] {
        const cv::Mat tile = Load("page.png", cv::IMREAD_GRAYSCALE);
        cv::Mat tiled;
        // The division rounds down, so one more copy is added to cover the page: a tile of 500
        // rows would be repeated 3508 / 500 + 1 = 8 times, giving 4000 rows. The clone then keeps
        // just the page area and lets the larger tiling go.
        cv::repeat(tile, kPageHeight / tile.rows + 1, kPageWidth / tile.cols + 1, tiled);
        return tiled(cv::Rect(0, 0, kPageWidth, kPageHeight)).clone();
    }();
    return page;
}

const cv::Mat& ColourPage() {
    static const cv::Mat page = [] {
        const cv::Mat& grey = GreyPage();
        cv::Mat bgr(grey.size(), CV_8UC3);
        for (int y = 0; y < grey.rows; ++y) {
            for (int x = 0; x < grey.cols; ++x) {
                const int g = grey.at<uchar>(y, x);
                // Channels are in the order blue, green, red, and the integer division truncates:
                // a grey of 255 becomes 229, 247, 255.
                bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(g * 90 / 100), static_cast<uchar>(g * 97 / 100),
                                                    static_cast<uchar>(g));
            }
        }
        return bgr;
    }();
    return page;
}

const cv::Mat& Coffee() {
    static const cv::Mat coffee = Load("coffee.png", cv::IMREAD_COLOR);
    return coffee;
}

void ToImage(const cv::Mat& grey, CGreyScaleImage& image) {
    image.Create(grey.cols, grey.rows, 0, L"page");
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) image.SetRed(x, y, grey.at<uchar>(y, x));
}

void ToImage(const cv::Mat& bgr, CHiColorImage& image) {
    image.Create(bgr.cols, bgr.rows, 0, L"page");
    for (int y = 0; y < bgr.rows; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            // The source pixel is in BGR order, so the indices are reversed for RGB.
            image.SetRGBColor(x, y, RGB(p[2], p[1], p[0]));
        }
    }
}

void ToImage(const cv::Mat& grey, int threshold, CBiLevelImage& image) {
    // The image starts out white, so only the pixels below the threshold need writing.
    image.Create(grey.cols, grey.rows, 0xFFFFFF, L"page");
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            if (grey.at<uchar>(y, x) < threshold) image.SetRGBColor(x, y, 0);
}

// Takes the minimum, not the mean, so that disturbance from other processes and first-call costs
// such as building a page drop out when a later run is quicker. With runs at 0 the result stays
// 1e300.
double BestOf(int runs, const std::function<void()>& op, const std::function<void()>& setup) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        if (setup) setup();
        const auto start = std::chrono::steady_clock::now();
        op();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

// The first row of a section creates it; each later row sets the name again, so rows sharing a
// number should pass the same name.
void AddRow(int section, const std::string& sectionName, Row row) {
    Section& s = Sections()[section];
    s.name = sectionName;
    s.rows.push_back(std::move(row));
}

RowsRegistration::RowsRegistration(void (*addRows)()) { Registrations().push_back(addRows); }

}  // namespace peers

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    const std::string only = argc > 1 ? argv[1] : "";
    // The registered functions only describe rows here; the timing closures run in the loop below,
    // after the filter.
    for (auto addRows : peers::Registrations()) addRows();
    int missed = 0;
    for (auto& [number, section] : peers::Sections()) {
        std::printf("\n%s\n", section.name.c_str());
        std::printf("| %-58s | %13s | %-52s | %13s | %7s | %6s |\n", "operation (this library)", "this library",
                    "peer", "peer", "ratio", "goal");
        std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(60, '-').c_str(), std::string(15, '-').c_str(),
                    std::string(54, '-').c_str(), std::string(15, '-').c_str(), std::string(9, '-').c_str(),
                    std::string(8, '-').c_str());
        for (const peers::Row& row : section.rows) {
            if (!only.empty() && row.ours.find(only) == std::string::npos) continue;
            const double ours = row.timeOurs();
            // A row without a peer gets 0, which also makes its ratio 0 and keeps it out of the
            // missed count. With a peer, 6 ms against 4 ms is a ratio of 1.5 and meets a goal of
            // 2.0.
            const double peer = row.timePeer ? row.timePeer() : 0.0;
            const double ratio = peer > 0.0 ? ours / peer : 0.0;
            const bool met = peer > 0.0 && ratio <= row.goal;
            if (peer > 0.0 && !met) ++missed;
            std::printf("| %-58s | %9.2f %-3s | %-52s | %9.2f %-3s | %6.2fx | %5.2fx%s|\n", row.ours.c_str(), ours,
                        row.unit.c_str(), row.peer.c_str(), peer, row.unit.c_str(), ratio, row.goal,
                        peer > 0.0 ? (met ? " " : "!") : " ");
            // Rows can take long to measure, so each is shown as soon as it is finished.
            std::fflush(stdout);
        }
    }
    std::printf("\n%d row(s) above their goal (marked !)\n", missed);
    return 0;
}
