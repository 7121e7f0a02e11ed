/*
 * Checks a Hough transform for lines: for each angle cell u, a point adds its weight to the
 * distance cell that holds r = x cos u + y sin u, unless r falls outside the range. Points and
 * ranges go into the object first; the transform then votes and hands back its rows and both
 * sizes, indexed as [angle][distance]. Small traced cases cover borders, rounding and degenerate
 * ranges, and one test compares the whole grid with a direct computation. The comparisons are
 * exact, so the order and precision of the float arithmetic matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "houghtransform2d.h"

namespace {
// The sizes start at -1 so that a transform which leaves them unset fails the size checks instead
// of passing for an empty grid.
struct Accumulator {
    float** cells = nullptr;
    int nU = -1;
    int nR = -1;
};

Accumulator Transform(CHoughTransform2D& h) {
    Accumulator a;
    h.LineHoughTransform(&a.cells, &a.nU, &a.nR);
    return a;
}

// Total weight in the accumulator.
double Votes(const Accumulator& a) {
    double sum = 0;
    for (int i = 0; i < a.nU; ++i)
        for (int j = 0; j < a.nR; ++j) sum += a.cells[i][j];
    return sum;
}

struct Point {
    float x, y, w;
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();
}  // namespace

TEST(HoughTransform2D, DefaultGrid) {
    CHoughTransform2D h;
    const Accumulator a = Transform(h);
    EXPECT_EQ(a.nU, 90);
    EXPECT_EQ(a.nR, 20);
    EXPECT_EQ(h.GetUFromCellX(0), 0.0f);
    EXPECT_EQ(h.GetUFromCellX(1), 0.034906585f);
    EXPECT_EQ(h.GetUFromCellX(45), 1.5707964f);
    EXPECT_EQ(h.GetRFromCellY(0), -10.0f);
    EXPECT_EQ(h.GetRFromCellY(13), 3.0f);
    EXPECT_EQ(Votes(a), 0.0);
}

TEST(HoughTransform2D, VotesOfOnePoint) {
    CHoughTransform2D h;
    EXPECT_FALSE(h.IsInCell(3, 0, 0, 13));  // no accumulator yet
    EXPECT_EQ(h.AddPoint(3, 0, 1), 1);
    const Accumulator a = Transform(h);
    // Cell 45 is a quarter turn in single precision: r is about -1.3e-7,
    // just below the border of cell 10.
    struct Case {
        int i, j;
    };
    // At angle 0, r = 3 and (3 - -10) / 1 gives cell 13. Cell 44 is 88 degrees, where r = 3 * cos
    // u is about 0.105, so 10.105 truncates to cell 10.
    for (const Case& c : {Case{0, 13}, Case{45, 9}, Case{44, 10}}) {
        EXPECT_EQ(a.cells[c.i][c.j], 1.0f) << c.i;
        EXPECT_TRUE(h.IsInCell(3, 0, c.i, c.j)) << c.i;
        EXPECT_FALSE(h.IsInCell(3, 0, c.i, c.j + 1)) << c.i;
    }
    EXPECT_EQ(Votes(a), 90.0);  // |r| <= 3: every angle votes
    EXPECT_FALSE(h.IsInCell(3, 0, 90, 0));
    EXPECT_FALSE(h.IsInCell(3, 0, -1, 0));
    EXPECT_FALSE(h.IsInCell(3, 0, 0, 20));
}

TEST(HoughTransform2D, DistanceRangeBorders) {
    // At angle 0, r = x. Less than a step below the range still truncates to
    // cell 0; the upper end of the range is outside.
    struct Case {
        float x;
        int cell;  // -1: dropped
    };
    // (-10.5 + 10) / 1 = -0.5 truncates to 0, while -11 gives exactly -1 and is dropped; 9.99
    // gives 19.99, cell 19, and 10 gives 20, one past the last cell.
    for (const Case& c : {Case{-10.5f, 0}, Case{-10.0f, 0}, Case{-11.0f, -1}, Case{9.99f, 19}, Case{10.0f, -1}}) {
        CHoughTransform2D h;
        h.SetU(0, 0.5f, 0.5f);  // one angle cell, u = 0
        h.AddPoint(c.x, 0, 2.5f);
        const Accumulator a = Transform(h);
        ASSERT_EQ(a.nU, 1);
        EXPECT_EQ(Votes(a), c.cell < 0 ? 0.0 : 2.5) << c.x;
        if (c.cell >= 0) {
            EXPECT_EQ(a.cells[0][c.cell], 2.5f) << c.x;
        }
    }
}

TEST(HoughTransform2D, AccumulatorMatchesDirectVotesOnRandomPoints) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coordinate(-12.0f, 12.0f), weight(0.1f, 2.0f);
    CHoughTransform2D h;
    h.SetR(-15, 15, 0.75f);
    // 3.5 / 0.0625 makes 56 angle cells and 30 / 0.75 makes 40 distance cells. Points can lie
    // almost 17 from the origin, so votes beyond 15 have to be dropped.
    h.SetU(-0.5f, 3.0f, 0.0625f);
    std::vector<Point> points(300);
    for (Point& p : points) {
        p = {coordinate(rng), coordinate(rng), weight(rng)};
        h.AddPoint(p.x, p.y, p.w);
    }
    const Accumulator a = Transform(h);
    ASSERT_EQ(a.nU, 56);
    ASSERT_EQ(a.nR, 40);
    std::vector<std::vector<float>> expected(a.nU, std::vector<float>(a.nR, 0.0f));
    for (const Point& p : points)
        for (int i = 0; i < a.nU; ++i) {
            const float u = static_cast<float>(i) * 0.0625f + -0.5f;
            // Each product is rounded to float before the float addition. The exact comparison
            // below depends on this rounding, since a slightly different r near a border moves the
            // vote to another cell.
            const float r = static_cast<float>(std::cos(double{u}) * p.x) + static_cast<float>(std::sin(double{u}) * p.y);
            const double cell = (double{r} - -15.0) / 0.75;
            const int j = static_cast<int>(cell);
            // The lower bound is tested on the double because the cast turns -0.4 into 0, just as
            // it does 0.4.
            if (cell > -1.0 && j < a.nR) expected[i][j] += p.w;
        }
    for (int i = 0; i < a.nU; ++i)
        for (int j = 0; j < a.nR; ++j) ASSERT_EQ(a.cells[i][j], expected[i][j]) << i << "," << j;

    // Voting again from zero gives the same values.
    const std::vector<float> row5(a.cells[5], a.cells[5] + a.nR);
    const Accumulator again = Transform(h);
    EXPECT_EQ(std::vector<float>(again.cells[5], again.cells[5] + again.nR), row5);
}

TEST(HoughTransform2D, EmptyOrInvertedRangesGiveNoCells) {
    struct Case {
        float rMin, rMax, rStep, uMin, uMax, uStep;
        int nU, nR;
    };
    const Case cases[] = {
        {-10, 10, 0, 0, 3.1415927f, 0.034906585f, 90, 0},
        {-10, 10, -1, 0, 3.1415927f, 0.034906585f, 90, 0},
        {10, -10, 1, 0, 3.1415927f, 0.034906585f, 90, 0},
        {-10, 10, 1, 0, 3.1415927f, 0, 0, 20},
        {-10, 10, 1, 1, 1, 0.1f, 0, 20},
        {-10, 10, 1, 2, 1, 0.1f, 0, 20},
        // More cells than an int counts.
        {0, 1e10f, 1e-3f, 0, 3.1415927f, 0.034906585f, 90, 0},
        {-10, 10, 1, 0, 1e10f, 1e-3f, 0, 20},
        {-kInfinity, kInfinity, 1, 0, 3.1415927f, 0.034906585f, 90, 0},
        {-10, 10, 1, 0, 3.1415927f, std::numeric_limits<float>::denorm_min(), 0, 20},
        // A range shorter than its step: distances just below it have no
        // cell 0 to go to.
        {1.5f, 1.9f, 1, 0, 3.1415927f, 0.034906585f, 90, 0},
    };
    for (const Case& c : cases) {
        CHoughTransform2D h;
        // The point goes in before the ranges are set, so the ranges must apply to points already
        // stored. A degenerate range empties only its own dimension; the other keeps its default
        // count.
        h.AddPoint(1, 1, 1);
        h.SetR(c.rMin, c.rMax, c.rStep);
        h.SetU(c.uMin, c.uMax, c.uStep);
        const Accumulator a = Transform(h);
        EXPECT_EQ(a.nU, c.nU);
        EXPECT_EQ(a.nR, c.nR);
        EXPECT_EQ(Votes(a), 0.0);
        EXPECT_FALSE(h.IsInCell(1, 1, 0, 0));
    }
}

TEST(HoughTransform2D, ResetRestoresDefaults) {
    CHoughTransform2D h;
    for (int k = 0; k < 25; ++k) h.AddPoint(1, 2, 1);  // grows three times
    h.SetR(0, 5, 0.5f);
    h.SetU(0, 1, 0.1f);
    Transform(h);
    h.Reset();
    EXPECT_FALSE(h.IsInCell(1, 2, 0, 0));
    EXPECT_EQ(h.AddPoint(0, 0, 1), 1);
    const Accumulator a = Transform(h);
    EXPECT_EQ(a.nU, 90);
    EXPECT_EQ(a.nR, 20);
    // The origin has r = 0 at every angle and so votes 90 times; an earlier point that survived
    // Reset would raise the total.
    EXPECT_EQ(Votes(a), 90.0);

    // New ranges count for the cell queries at once, before the next transform.
    h.SetR(0, 40, 2);
    EXPECT_EQ(h.GetRFromCellY(3), 6.0f);
    // (13 - 0) / 2 = 6.5 truncates to cell 6; the default range, which ends at 10, would refuse
    // this point.
    EXPECT_TRUE(h.IsInCell(13, 0, 0, 6));
}
