// Rows of the main road: conversions, thresholds, histograms, run labelling.
#include <opencv2/imgproc.hpp>

#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "peers.h"

namespace {
constexpr int kMainRoad = 1;
const char* const kSection = "Main road: A4 page at 300 dpi (2480 x 3508)";
}  // namespace

PEER_ROWS(MainRoadRows) {
    peers::AddRow(kMainRoad, kSection,
                  {"CGreyScaleImage::CreateFromImage of a true-colour page", "OpenCV cvtColor BGR2GRAY", 2.0,
                   [] {
                       CHiColorImage colour;
                       peers::ToImage(peers::ColourPage(), colour);
                       CGreyScaleImage grey;
                       return peers::BestOf(5, [&] { grey.CreateFromImage(&colour, 0); });
                   },
                   [] {
                       cv::Mat grey;
                       return peers::BestOf(5, [&] { cv::cvtColor(peers::ColourPage(), grey, cv::COLOR_BGR2GRAY); });
                   }});
}
