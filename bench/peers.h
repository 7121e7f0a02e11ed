// Side-by-side timing of this library and the libraries a user would pick
// instead (OpenCV, Leptonica), all in one process on the same pages.
//
// Each source of the program adds its rows with PEER_ROWS; the program runs
// every row and prints this library's time, the peer's time and their ratio
// against the row's goal. OpenCV runs on one thread: this library is
// single-threaded.
#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>

class CGreyScaleImage;
class CHiColorImage;
class CBiLevelImage;

namespace peers {

// The pages, built once. The grey page is an A4 page at 300 dpi (2480 x
// 3508) tiled from the scanned page that scikit-image ships (page.png); the
// colour page is the same page on slightly yellow paper (blue 90 %, green
// 97 % of the grey value); coffee is scikit-image's coffee.png (600 x 400).
// All cv::Mat pages are 8-bit, colour ones in OpenCV's BGR order.
const cv::Mat& GreyPage();
const cv::Mat& ColourPage();
const cv::Mat& Coffee();

// The pages as this library's images (each call fills a fresh copy).
void ToImage(const cv::Mat& grey, CGreyScaleImage& image);
void ToImage(const cv::Mat& bgr, CHiColorImage& image);
// Black (0) where grey is below threshold, else white (1).
void ToImage(const cv::Mat& grey, int threshold, CBiLevelImage& image);

// Best wall-clock time in milliseconds of runs calls of op, each after an
// untimed call of setup (when given).
double BestOf(int runs, const std::function<void()>& op, const std::function<void()>& setup = {});

struct Row {
    std::string ours;                // the operation of this library
    std::string peer;                // what the peer does for the same job
    double goal;                     // the ratio ours / peer to meet (at most)
    std::function<double()> timeOurs;  // best time in ms (or in unit)
    std::function<double()> timePeer;  // best time in ms; empty: no peer
    std::string unit = "ms";         // what the two values measure
};

// Adds a row to the section named section; sections print in the order of
// their numbers, rows in the order they were added.
void AddRow(int section, const std::string& sectionName, Row row);

struct RowsRegistration {
    explicit RowsRegistration(void (*addRows)());
};

}  // namespace peers

// PEER_ROWS(name) { peers::AddRow(...); ... } in any source of the program.
#define PEER_ROWS(name)                                                  \
    static void name();                                                  \
    static const peers::RowsRegistration name##_registration(&name);     \
    static void name()
