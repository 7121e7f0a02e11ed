// Every pixel class through the public operations that take sizes,
// positions, rectangles, counts and angles, with each of them at the ends of
// its range (INT_MIN, INT_MAX and their neighbours, 0, -1, 2^20, huge and
// non-finite angles): nothing may break under the sanitisers, the image keeps
// a sound geometry and its display can still be made.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "display_util.h"
#include "drive_image.h"

namespace {

using fuzz_drive::PixelClass;

// Calls the image operations with extreme arguments and checks afterwards that the size is not
// negative and a bitmap can be made. Each test pairs one pixel class with one entry of kFamilies,
// or with the angles, and gives every pair of values or every angle and mode a fresh sample.
// Results of the operations are ignored: refusing an argument is as good as handling it, and a
// crash or a sanitiser report is the failure.
constexpr int kExtremes[] = {INT_MIN, INT_MIN + 1, -1000000, -2, -1, 0, 1, 2, 3, 7, 8, 1 << 20, INT_MAX - 1, INT_MAX};

// A length no larger than 40, so that arrays of it can be given.
int Short(int v) { return std::llabs(v) < 40 ? v : 40; }

// Operations over two extreme values a and b.
struct Family {
    const char* name;
    std::function<void(CImage&, int, int)> run;
};

void Rectangles(CImage& image, int a, int b) {
    // For a = -1 and b = 8, crossed is (-1, 8, 8, -1), inverted in height only, while straight is
    // an ordinary rectangle. With a and b exchanged straight is inverted both ways, and with equal
    // values both are empty.
    CRect crossed(a, b, b, a), straight(a, a, b, b);
    image.Threshold(b, crossed, nullptr);
    const auto target = fuzz_drive::MakeSample(PixelClass::BiLevel, 12, 9);
    image.Threshold(a, straight, target.get());
    image.Threshold_WeszkaRosenfeld(crossed, target.get());
    image.Threshold_Niblack(Short(a), straight, target.get(), static_cast<BYTE>(b));
    // A copy, so that whatever the call does to its rectangle, straight stays the same for
    // BBAnalysis below.
    RECT equalised = straight;
    image.HistogramEqualization(equalised);
    // Static to keep 8192 counters off the stack. Counts carry over from call to call, which does
    // no harm as they are not examined.
    static LONG counts[32][256];
    LONG* histograms[32];
    for (int i = 0; i < 32; ++i) histograms[i] = counts[i];
    RECT area = crossed;
    image.GetHistograms(histograms, 0xFFFFFFFFu, area, static_cast<BYTE>(a), b, static_cast<BYTE>(b));
    // Starts as null, so that delete[] is valid even if the analysis refuses its arguments and
    // sets nothing.
    RECT* boxes = nullptr;
    int count = 0;
    image.BBAnalysis(&boxes, &count, straight, a);
    delete[] boxes;
    image.Rotate(crossed, 0.3, 0x123456, a);
    // Short caps lengths at 40, so 64 entries suffice. Small negative values pass through
    // unchanged, while INT_MIN becomes 40; llabs widens first because abs(INT_MIN) would overflow.
    long rows[64] = {}, columns[64] = {};
    image.GetProjection(a, b, Short(a), Short(b), rows, columns, static_cast<BYTE>(a));
}

// All calls share one image, so the later ones also meet the state that the earlier ones left
// behind.
void Scalars(CImage& image, int a, int b) {
    image.GetAverageColour(a, static_cast<BYTE>(b));
    image.ClearSimilar(1, 2, 3, a);
    image.ApplyRankOrderFilter(static_cast<BYTE>(a), b, static_cast<BYTE>(b));
    image.EdgeDetector(a);
    image.CCAnalysisFromMap(a, static_cast<BYTE>(b), static_cast<WORD>(a), b, a);
    image.ApplyMorphologicalFilterToMap(a, static_cast<BYTE>(b), b, static_cast<BYTE>(a), static_cast<BYTE>(b));
    image.UpdateColourMap(a);
    image.GetRed(a, b);
    image.GetGreen(b, a);
    image.SetRed(a, b, 1);
    image.SetRGBColor(b, a, 0);
    image.IsBackground(a, b);
    image.GetComponent(a);
    image.SelectComponent(a, static_cast<WORD>(b));
    image.IsComponentSelected(b);
    image.ComponentFromPoint(CPoint(a, b));
    image.OverlayComponent(a, nullptr, static_cast<BYTE>(b));
    image.CombineComponents(a, b);
    image.RemoveComponent(a);
    image.GetImageMap(a);
    CImage::tagFilterStruct filter{};
    for (auto& column : filter.nKernel)
        for (int& weight : column) weight = a;
    // b is also 0, so a zero divisor is among the cases.
    filter.nDivisor = b;
    // Gives an odd size from 1 to 7 for any a, such as 3 for 2, 7 for -1 and 1 for INT_MIN.
    filter.nSize = (a & 7) | 1;
    image.ApplyFilter(&filter);
    int table[256];
    for (int i = 0; i < 256; ++i) table[i] = (i & 1) ? a : b;
    image.HistogramTransformation(table, 0xFFFFFFFFu);
    int parameters[13];
    // Index 0, the mode, gets b. After it the lower bounds get a and the upper ones b, so the
    // ranges hold nothing when a is greater than b.
    for (int i = 0; i < 13; ++i) parameters[i] = (i & 1) ? a : b;
    image.ApplyAdvancedTreshold(parameters);
    image.Clear(a, b, a);
    image.ExColorCC(a, b);
    image.ColorCC(a);
    image.CCAnalysis(a);
}

const Family kFamilies[] = {
    {"Crop",
     [](CImage& image, int a, int b) {
         // The three calls follow each other on one image: a rectangle inverted in one direction,
         // one from the origin, and one whose far corner lies inside the 12 by 9 sample.
         image.Crop(a, b, b, a);
         image.Crop(0, 0, a, b);
         image.Crop(a, a, 5, 5);
     }},
    {"ReSample",
     [](CImage& image, int a, int b) {
         // Sizes of up to a million pixels are made; larger ones are refused.
         if (static_cast<double>(std::llabs(a)) * std::llabs(b) < 1e6 || a > 1 << 20 || b > 1 << 20)
             image.ReSample(a, b, a);
     }},
    {"Rectangles", Rectangles},
    {"Scalars", Scalars},
};

// Covers no turn, an almost vanishing one, ordinary angles, a great many turns, and infinity and
// NaN, for which range comparisons and conversions to int need care.
const double kAngles[] = {0.0,  1e-300, 0.5,    3.14159,
                          -7.0, 1e9,    1e300,  -1e300,
                          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};

void ExpectSound(CImage& image) {
    EXPECT_GE(image.GetWidth(), 0);
    EXPECT_GE(image.GetHeight(), 0);
    for (int depth : {1, 32}) {
        // The object has to live until GetBitmap has run. The bitmap itself is not compared;
        // making it without trouble is the test.
        const ScreenDepth screen(depth);
        image.SetUpdateFlags(0x45 | UPDATE_SHOWCOMPONENTS);
        image.GetBitmap();
    }
}

struct Combination {
    PixelClass pixelClass;
    int family;  // an index into kFamilies, or -1 for the angles
};

std::string NameOf(const Combination& c) {
    // The angles have index -1, which must not reach kFamilies.
    return std::string(fuzz_drive::NameOf(c.pixelClass)) + "_" + (c.family < 0 ? "Angles" : kFamilies[c.family].name);
}

std::vector<Combination> Combinations() {
    std::vector<Combination> all;
    // Starting at -1 gives each pixel class five tests, the angles and the four families.
    for (PixelClass pixelClass : fuzz_drive::kPixelClasses)
        for (int family = -1; family < static_cast<int>(std::size(kFamilies)); ++family)
            all.push_back({pixelClass, family});
    return all;
}

class ArgumentExtremes : public ::testing::TestWithParam<Combination> {};

TEST_P(ArgumentExtremes, NothingBreaksAndTheImageStaysSound) {
    const Combination c = GetParam();
    if (c.family < 0) {
        for (double angle : kAngles)
            for (int mode : {0, 1, 2, 255, -1}) {
                // A new sample for each angle and mode, so a size changed by one rotation does not
                // add up over the fifty combinations.
                auto image = fuzz_drive::MakeSample(c.pixelClass, 12, 9);
                image->Rotate(angle, 0xABCDEF, mode);
                // As a byte -1 equals 255, so Tilt sees the same mode twice, while Rotate gets two
                // different ints.
                image->Tilt(angle, static_cast<BYTE>(mode));
                image->Rotate(CRect(1, 1, 8, 7), angle, 0, mode);
                image->ExColorCC(0, angle);
                ExpectSound(*image);
            }
        return;
    }
    // All 196 ordered pairs are run, equal values included.
    for (int a : kExtremes)
        for (int b : kExtremes) {
            // Adds the two values to a failure message, since one test covers all the pairs.
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
            auto image = fuzz_drive::MakeSample(c.pixelClass, 12, 9);
            kFamilies[c.family].run(*image, a, b);
            ExpectSound(*image);
        }
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentExtremes, ::testing::ValuesIn(Combinations()),
                         [](const ::testing::TestParamInfo<Combination>& info) { return NameOf(info.param); });

}  // namespace
