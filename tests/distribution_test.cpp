/*
 * Checks CDistribution, an array of values with cached extrema and average, for int and long
 * elements alike. Profiles are written as Ints, loaded through Fill and read back through Values,
 * Maxima and Minima, so one table of expectations serves both element types. Fixed cases pin down
 * single rules, while random profiles are compared with the independent Reference functions.
 * Because Create resets the plateau treatment and the caches outlive many changes, the order of
 * calls within a test is often the very thing being tested. Random generators have fixed seeds, so
 * a failing trial can be repeated.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "distribution.h"

namespace {
using Ints = std::vector<int>;

template <typename T>
void Fill(CDistribution<T>& d, const Ints& values) {
    // The values are converted to T first because Create takes an array of the element type, and v
    // only has to live until Create returns: the tests go on using d afterwards.
    std::vector<T> v(values.begin(), values.end());
    d.Create(v.data(), static_cast<int>(v.size()));
}

template <typename T>
Ints Values(CDistribution<T>& d) {
    return Ints(d.GetPointArray(), d.GetPointArray() + d.GetCount());
}

template <typename T>
Ints Maxima(CDistribution<T>& d) {
    // Asking for the positions or their count builds the lists if none are cached; otherwise the
    // cached ones come back, even if the values or the treatment have changed since.
    return Ints(d.GetMaximaPositions(), d.GetMaximaPositions() + d.GetMaximaCount());
}

template <typename T>
Ints Minima(CDistribution<T>& d) {
    return Ints(d.GetMinimaPositions(), d.GetMinimaPositions() + d.GetMinimaCount());
}

// Collects the trace lines written while it lives.
struct TraceCapture {
    std::vector<std::string> lines;
    // The sink holds a pointer to this object, so it must be removed before the object dies. The
    // destructor installs no sink rather than the earlier one, so two captures must not overlap.
    TraceCapture() { SetTraceSink([this](const char*, int, const char* text) { lines.emplace_back(text); }); }
    ~TraceCapture() { SetTraceSink(nullptr); }
};

std::filesystem::path TempFile(const std::string& name) {
    // The process id keeps test processes running at the same time from writing to each other's
    // files.
    return std::filesystem::temp_directory_path() / ("pelmora_" + std::to_string(::getpid()) + "_" + name);
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Extrema from the runs of equal values rather than from a scan: interior
// runs higher (lower) than both neighbours are maxima (minima); the first run
// is a maximum when the profile falls from it and gives the minimum at its end
// when it rises; the last run is a minimum when the profile falls into it, and
// both a maximum and a minimum when it rises into it.
void RecordRun(Ints& list, int s, int e, int treatment, bool maximum) {
    // A run of one value is recorded under every treatment; the treatment matters only for
    // plateaus, and 0 and 4 match no branch below, so they drop them.
    if (s == e) {
        list.push_back(s);
    } else if (treatment == 3 || (treatment == 1 && maximum)) {
        // The middle is rounded down: a run over positions 4 to 5 is recorded as 4, one over 1 to
        // 3 as 2.
        list.push_back((s + e) / 2);
    } else if (treatment == 2 || treatment == 1) {
        // Treatment 1 gets here only for a minimum, so it keeps the middle of a high plateau but
        // both ends of a low one.
        list.insert(list.end(), {s, e});
    }
}

void ReferenceExtrema(const Ints& a, int treatment, Ints* maxima, Ints* minima) {
    struct Run {
        int s, e, v;
    };
    std::vector<Run> runs;
    for (int i = 0; i < static_cast<int>(a.size()); ++i) {
        // A new run starts at each change of value, so neighbouring runs always differ, and the
        // comparisons below can rely on one of the two being higher.
        if (runs.empty() || runs.back().v != a[i]) runs.push_back({i, i, a[i]});
        runs.back().e = i;
    }
    maxima->clear();
    minima->clear();
    const int m = static_cast<int>(runs.size());
    // A constant profile has a single run and an empty one has none; both skip the loop and get
    // the default position 0 further down.
    for (int k = 0; k < m && m > 1; ++k) {
        const Run& r = runs[k];
        const bool higherThanLeft = k > 0 && runs[k - 1].v < r.v;
        const bool lowerThanLeft = k > 0 && runs[k - 1].v > r.v;
        const bool higherThanRight = k < m - 1 && runs[k + 1].v < r.v;
        const bool lowerThanRight = k < m - 1 && runs[k + 1].v > r.v;
        if (k == 0) {
            // A rising start is recorded by its last position alone, whatever the treatment: {1,
            // 1, 2} gives the minimum 1 even where plateaus are dropped.
            if (lowerThanRight) minima->push_back(r.e);
            else RecordRun(*maxima, r.s, r.e, treatment, true);
        } else if (k == m - 1) {
            // With {1, 2, 2} and treatment 1 the last run covers 1 to 2: it adds the maximum 1 and
            // the minima 1 and 2, which join the minimum 0 from the first run.
            if (higherThanLeft) RecordRun(*maxima, r.s, r.e, treatment, true);
            RecordRun(*minima, r.s, r.e, treatment, false);
        } else if (higherThanLeft && higherThanRight) {
            RecordRun(*maxima, r.s, r.e, treatment, true);
        } else if (lowerThanLeft && lowerThanRight) {
            RecordRun(*minima, r.s, r.e, treatment, false);
        }
    }
    // Neither list is ever left empty. {1, 2, 2, 2, 1} with treatment 0 loses its only plateau and
    // so reports the maximum 0.
    if (maxima->empty()) maxima->push_back(0);
    if (minima->empty()) minima->push_back(0);
}

// The smoothing as written: weights r + 1 - d, centre 1, in 64 bits.
Ints ReferenceMovingAverage(const Ints& a, int r) {
    Ints out = a;
    const int n = static_cast<int>(a.size());
    // Only positions with r neighbours on both sides are smoothed, so the first and last r values
    // stay, and with n <= 2r nothing changes. Reading from a and writing to out keeps smoothed
    // values out of later sums.
    for (int i = r; i < n - r; ++i) {
        int64_t sum = a[i];
        for (int d = 1; d <= r; ++d) sum += int64_t{r + 1 - d} * (int64_t{a[i - d]} + a[i + d]);
        // The divisor is the sum of the weights, 1 + 2 * (1 + ... + r) = 1 + r(r + 1), which is 7
        // for r = 2. The division truncates toward zero.
        out[i] = static_cast<int>(sum / (1 + int64_t{r} * (r + 1)));
    }
    return out;
}

Ints RandomValues(std::mt19937& rng, int n, int lo, int hi) {
    std::uniform_int_distribution<int> value(lo, hi);
    Ints v(n);
    for (int& x : v) x = value(rng);
    return v;
}

template <typename T>
class DistributionTest : public ::testing::Test {};
using ValueTypes = ::testing::Types<int, long>;
TYPED_TEST_SUITE(DistributionTest, ValueTypes);
}  // namespace

TYPED_TEST(DistributionTest, ExtremaOfTypicalProfiles) {
    struct Case {
        Ints values;
        int treatment;
        Ints maxima, minima;
    };
    // In {3, 3, 1, 1, 4, 4, 2} the runs are 0-1, 2-3, 4-5 and 6. Treatment 1 gives the maxima 0
    // and 4 as rounded middles and the minima 2, 3 and 6; treatment 3 reduces the low plateau to
    // its middle, 2.
    const Case cases[] = {
        {{1, 3, 2}, 1, {1}, {0, 2}},
        {{0, 1, 2}, 1, {2}, {0, 2}},
        {{2, 1, 0}, 1, {0}, {2}},
        {{1, 2, 2, 2, 1}, 1, {2}, {0, 4}},
        {{1, 2, 2, 2, 1}, 2, {1, 3}, {0, 4}},
        {{1, 2, 2, 2, 1}, 0, {0}, {0, 4}},
        {{1, 2, 2, 2, 1}, 4, {0}, {0, 4}},
        {{1, 2, 2, 2, 3}, 1, {4}, {0, 4}},
        {{3, 3, 1, 1, 4, 4, 2}, 1, {0, 4}, {2, 3, 6}},
        {{3, 3, 1, 1, 4, 4, 2}, 3, {0, 4}, {2, 6}},
        {{1, 2, 2}, 1, {1}, {0, 1, 2}},  // a flat top at the end is also a minimum plateau
        {{5, 5, 5}, 1, {0}, {0}},
        {{7}, 1, {0}, {0}},
        {{}, 1, {0}, {0}},
    };
    for (const Case& c : cases) {
        CDistribution<TypeParam> d;
        Fill(d, c.values);
        // This has to follow Fill, since Create puts the treatment back to 1, and precede the
        // first request for extrema, which would cache lists built with the old one.
        d.SetPlateuTreatment(static_cast<BYTE>(c.treatment));
        EXPECT_EQ(Maxima(d), c.maxima) << ::testing::PrintToString(c.values) << " treatment " << c.treatment;
        EXPECT_EQ(Minima(d), c.minima) << ::testing::PrintToString(c.values) << " treatment " << c.treatment;
    }
}

TYPED_TEST(DistributionTest, ExtremaMatchRunReferenceOnRandomProfiles) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 2000; ++trial) {
        // Lengths run from 0 to 24, so empty and single-value profiles take part too.
        const Ints values = RandomValues(rng, trial % 25, 0, 3);  // few levels: many plateaus and shelves
        const int treatment = trial % 5;
        CDistribution<TypeParam> d;
        Fill(d, values);
        d.SetPlateuTreatment(static_cast<BYTE>(treatment));
        Ints maxima, minima;
        ReferenceExtrema(values, treatment, &maxima, &minima);
        ASSERT_EQ(Maxima(d), maxima) << ::testing::PrintToString(values) << " treatment " << treatment;
        ASSERT_EQ(Minima(d), minima) << ::testing::PrintToString(values) << " treatment " << treatment;
    }
}

TYPED_TEST(DistributionTest, LargestMaximumAndSmallestMinimumKeepTheFirstOfEquals) {
    CDistribution<TypeParam> d;
    Fill(d, {1, 5, 1, 5, 0, 2, 0});
    EXPECT_EQ(d.GetMaximumPos(), 1);
    EXPECT_EQ(d.GetMaximum(), 5);
    EXPECT_EQ(d.GetMinimumPos(), 4);
    EXPECT_EQ(d.GetMinimum(), 0);
    CDistribution<TypeParam> empty;
    EXPECT_EQ(empty.GetMaximum(), 0);
    EXPECT_EQ(empty.GetMinimum(), 0);
    // Positions outside the values read as 0, on an empty object as well as just before and just
    // past the seven values of d.
    EXPECT_EQ(empty.GetAt(0), 0);
    EXPECT_EQ(d.GetAt(-1), 0);
    EXPECT_EQ(d.GetAt(7), 0);
}

TYPED_TEST(DistributionTest, LocalExtremaAndPeaks) {
    CDistribution<TypeParam> d;
    Fill(d, {1, 3, 2, 5, 4, 6, 0});  // maxima {1, 3, 5}, minima {0, 2, 4, 6}
    struct Case {
        bool maximum;
        int pos, direction, mode, expected;
    };
    // The search leaves out the start itself: from the maximum 3, direction 1 finds 5 and
    // direction 0 finds 1. When no extremum is left, mode 2 answers -1 and mode 1 the end of the
    // profile, 6 or 0. The two cases with direction 2 have the results of a backward search.
    const Case cases[] = {
        {true, 3, 1, 2, 5},  {true, 5, 1, 2, -1}, {true, 5, 1, 1, 6}, {true, 3, 0, 1, 1}, {true, 4, 0, 1, 3},
        {true, 1, 0, 2, -1}, {true, 1, 0, 1, 0},  {true, 0, 2, 2, -1}, {false, 2, 2, 1, 0}, {false, 6, 1, 2, -1},
    };
    for (const Case& c : cases) {
        const BYTE direction = static_cast<BYTE>(c.direction), mode = static_cast<BYTE>(c.mode);
        const int got =
            c.maximum ? d.GetLocalMaximumPos(c.pos, direction, mode) : d.GetLocalMinimumPos(c.pos, direction, mode);
        EXPECT_EQ(got, c.expected) << (c.maximum ? "max " : "min ") << c.pos << " " << c.direction << " " << c.mode;
    }

    struct PeakCase {
        int pos, start, top;
    };
    // The start is the minimum at or before the position and the top the maximum at or after it,
    // so 2 and 3 share one peak. No maximum follows 6, and the top is then 6 itself.
    for (const PeakCase& c : {PeakCase{2, 2, 3}, PeakCase{3, 2, 3}, PeakCase{6, 6, 6}, PeakCase{0, 0, 1}}) {
        typename CDistribution<TypeParam>::_Peak peak{-5, 77, -5};
        EXPECT_EQ(d.GetPeak(c.pos, &peak), 1);
        EXPECT_EQ(peak.nStart, c.start) << c.pos;
        EXPECT_EQ(peak.nTop, c.top) << c.pos;
        // The preset 77 must survive, since GetPeak is expected to leave nSecond alone; the -5
        // presets show that the other two fields are really written.
        EXPECT_EQ(peak.nSecond, 77);
    }
}

TYPED_TEST(DistributionTest, MovingAverageMatchesReferenceWithoutOverflow) {
    CDistribution<TypeParam> ten;
    const Ints a = {4, 9, 1, 7, 3, 8, 2, 6, 5, 0};
    Fill(ten, a);
    ten.MovingAverage(2);
    const Ints got = Values(ten);
    // With the numbers filled in this is (1 + 2 * (9 + 7) + (4 + 3)) / 7 = 40 / 7, truncated to 5.
    EXPECT_EQ(got[2], (a[2] + 2 * (a[1] + a[3]) + (a[0] + a[4])) / 7);
    for (int i : {0, 1, 8, 9}) EXPECT_EQ(got[i], a[i]);

    // Full 32-bit values: the weighted sums need 64 bits.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 500; ++trial) {
        const int r = trial % 8;
        const Ints values = RandomValues(rng, trial % 40, INT32_MIN, INT32_MAX);
        CDistribution<TypeParam> d;
        Fill(d, values);
        d.MovingAverage(r);
        ASSERT_EQ(Values(d), ReferenceMovingAverage(values, r)) << "r " << r << " n " << values.size();
    }
}

TYPED_TEST(DistributionTest, MovingAverageWithoutPositiveRadiusKeepsValuesAndDropsCaches) {
    for (int r : {0, -1, -5}) {
        CDistribution<TypeParam> d;
        Fill(d, {1, 4, 2, 8});
        // The call is needed for its side effect: it caches 15 / 4 = 3, without which the later
        // check could not tell a dropped cache from one never filled.
        ASSERT_EQ(d.GetAverage(), 3);
        d.GetPointArray()[0] = 13;  // not seen by the cached average
        d.MovingAverage(r);
        EXPECT_EQ(Values(d), (Ints{13, 4, 2, 8}));
        // The new sum is 27, and 27 / 4 gives 6; a result of 3 would mean that the early way out
        // for a radius of 0 or less had kept the old average.
        EXPECT_EQ(d.GetAverage(), 6);
    }
}

TYPED_TEST(DistributionTest, AverageTruncatesTowardZero) {
    struct Case {
        Ints values;
        int average;
    };
    // The negative pair sets truncation apart from rounding down: -3 / 2 must give -1, not -2.
    const Case cases[] = {
        {{}, 0},  // no division by zero
        {{1, 2}, 1},
        {{-1, -2}, -1},
        {Ints(6000, 1000000), 1000000},  // sum 6e9: beyond 32 bits
        {Ints(3, INT32_MIN), INT32_MIN},
    };
    for (const Case& c : cases) {
        CDistribution<TypeParam> d;
        Fill(d, c.values);
        EXPECT_EQ(d.GetAverage(), c.average) << c.values.size();
    }
}

TYPED_TEST(DistributionTest, LineFit) {
    // a[i] = 3i + 2; with 50000 values i * a[i] and i * i exceed 32 bits.
    for (int n : {2, 10, 50000}) {
        Ints values(n);
        for (int i = 0; i < n; ++i) values[i] = 3 * i + 2;
        CDistribution<TypeParam> d;
        Fill(d, values);
        // Starting both results at -1 shows that they are written even for profiles too short to
        // fit.
        double slope = -1, intercept = -1;
        EXPECT_EQ(d.LinearLSFitting(&slope, &intercept), 0.0);
        EXPECT_NEAR(slope, 3.0, 1e-9) << n;
        EXPECT_NEAR(intercept, 2.0, 1e-6) << n;
    }
    struct Short {
        Ints values;
        double intercept;
    };
    // Fewer than two points define no line, so the slope is 0 and the intercept is the single
    // value, or 0 when there is none.
    for (const Short& c : {Short{{}, 0.0}, Short{{7}, 7.0}}) {
        CDistribution<TypeParam> d;
        Fill(d, c.values);
        double slope = -1, intercept = -1;
        EXPECT_EQ(d.LinearLSFitting(&slope, &intercept), 0.0);
        EXPECT_EQ(slope, 0.0);
        EXPECT_EQ(intercept, c.intercept);
    }
}

TYPED_TEST(DistributionTest, DistanceAnalysisFindsThePeriodAndVotes) {
    CDistribution<TypeParam> d;
    Fill(d, {0, 10, 20, 35, 40, 50, 60});
    Ints votes(7, -1);
    TraceCapture trace;
    // The steps are 10, 10, 15, 5, 10, 10, so 10 occurs four times and becomes the period. Six
    // positions lie a whole number of periods from the five others and get 5 votes; 35 fits none
    // of them and gets 0.
    EXPECT_EQ(d.DistanceAnalysis(votes.data(), 0), 10);
    EXPECT_EQ(votes, (Ints{5, 5, 5, 0, 5, 5, 5}));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"\tGood Result Based on High Maximum(4)!\n"}));

    struct Case {
        Ints positions;
        int minDistance, period;
        std::string trace;
    };
    // The first steps are 10, 11, 12, 7 with average 40 / 4 = 10; a minimum of 20 rejects them all
    // and becomes the period itself. In the third case 3, 4, 5, 6 and 7 occur once each, leaving
    // the average 25 / 5 = 5.
    const Case cases[] = {
        {{0, 10, 21, 33, 40}, 0, 10, "\tVery Few Distances (4): using average or threshold (if zero)\n"},
        {{0, 10, 21, 33, 40}, 20, 20, "\tVery Few Distances (0): using average or threshold (if zero)\n"},
        {{0, 3, 7, 12, 18, 25}, 0, 5, "\tNo Good Maximum (1): using average\n"},
        // Unsorted, with a negative minDistance: negative distances have no
        // histogram counter (and all negative, no histogram at all).
        {{10, 5, 3, 4, 5, 6, 7}, -6, 1, "\tGood Result Based on High Maximum(4)!\n"},
        {{50, 40, 30, 20, 10, 0}, -20, -10, "\tNo Good Maximum (0): using average\n"},
    };
    for (const Case& c : cases) {
        CDistribution<TypeParam> p;
        Fill(p, c.positions);
        // One capture serves all the cases, and each must compare only its own line.
        trace.lines.clear();
        Ints unused(c.positions.size());
        EXPECT_EQ(p.DistanceAnalysis(unused.data(), c.minDistance), c.period) << c.trace;
        EXPECT_EQ(trace.lines, std::vector<std::string>{c.trace});
    }

    // Positions a full 32 bits apart: the distances 2^31 and 2^31 - 1 count
    // as INT_MAX each, and the differences of the votes are exact, 2^31,
    // 2^32 - 1 and 2^31 - 1, all within one of a whole number of periods.
    CDistribution<TypeParam> wide;
    Fill(wide, {INT32_MIN, 0, INT32_MAX});
    Ints wideVotes(3, -1);
    EXPECT_EQ(wide.DistanceAnalysis(wideVotes.data(), 0), INT32_MAX);
    // The outer two positions are 2^32 - 1 apart, which is twice the period INT_MAX plus 1, so
    // that pair agrees as well and each position collects two votes.
    EXPECT_EQ(wideVotes, (Ints{2, 2, 2}));
}

TYPED_TEST(DistributionTest, TraceFile) {
    const auto path = TempFile("distribution.csv");
    CDistribution<TypeParam> d;
    Fill(d, {5, 7, 3});
    d.TracePointsToFile(path.wstring().c_str(), 7);  // lists not computed yet
    EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"X,Y,Minima,Maxima", "0, 5.000, 0, 0", "1, 7.000, 0, 0",
                                                         "2, 3.000, 0, 0"}));
    // Asking for the maxima count builds both lists, which is why the minima column below is
    // marked at 0 and 2 as well as the maxima column at 1.
    d.GetMaximaCount();
    d.TracePointsToFile(path.wstring().c_str(), 7);
    EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"X,Y,Minima,Maxima", "0, 5.000, 65, 0", "1, 7.000, 0, 65",
                                                         "2, 3.000, 65, 0"}));
    // The last argument selects the columns: 7 writes all of them, 4 only the maxima beside X.
    d.TracePointsToFile(path.wstring().c_str(), 4);
    EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"X,Maxima", "0, 0", "1, 65", "2, 0"}));
    std::filesystem::remove(path);

    TraceCapture trace;
    // The parent directory does not exist, so opening fails, and the failure is expected as a
    // trace line.
    d.TracePointsToFile((path.wstring() + L".missing/x.csv").c_str(), 7);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"Could Not Open File\n"});
}

TYPED_TEST(DistributionTest, CopiesAreDeepAndSurviveSelfAssignment) {
    CDistribution<TypeParam> d;
    Fill(d, {1, 3, 2, 4, 0});
    d.SetPlateuTreatment(2);
    // This fills the caches before copying, so that the copies have to duplicate the extrema lists
    // as well as the values.
    d.GetMaximumPos();
    CDistribution<TypeParam> copy(d);
    CDistribution<TypeParam> assigned;
    Fill(assigned, {9, 9});
    assigned = d;
    Fill(d, {8});  // frees the original arrays
    for (CDistribution<TypeParam>* c : {&copy, &assigned}) {
        EXPECT_EQ(Values(*c), (Ints{1, 3, 2, 4, 0}));
        EXPECT_EQ(Maxima(*c), (Ints{1, 3}));
        EXPECT_EQ(Minima(*c), (Ints{0, 2, 4}));
        EXPECT_EQ(c->GetMaximumPos(), 3);
    }
    CDistribution<TypeParam>& same = copy;
    // An assignment that released its own arrays before reading the source would lose the values
    // here, as source and target are one object.
    copy = same;
    EXPECT_EQ(Values(copy), (Ints{1, 3, 2, 4, 0}));
    EXPECT_EQ(Maxima(copy), (Ints{1, 3}));
}

TYPED_TEST(DistributionTest, CachesLiveUntilReset) {
    CDistribution<TypeParam> d;
    d.SetPlateuTreatment(2);
    Fill(d, {1, 2, 2, 2, 1});  // Create restores treatment 1
    EXPECT_EQ(Maxima(d), Ints{2});

    d.SetPlateuTreatment(2);  // kept lists until they are rebuilt
    EXPECT_EQ(Maxima(d), Ints{2});
    d.SetCount(7);  // stale lists are kept on purpose
    EXPECT_EQ(Values(d), (Ints{1, 2, 2, 2, 1, 0, 0}));
    EXPECT_EQ(Maxima(d), Ints{2});
    // Only now are the lists rebuilt, from the current values and treatment 2, so the plateau from
    // 1 to 3 appears as its two ends.
    d.ResetProperties();
    EXPECT_EQ(Maxima(d), (Ints{1, 3}));

    CDistribution<TypeParam> base;
    Fill(base, {3, 5, 4, 6});
    EXPECT_EQ(base.GetAverage(), 4);
    // The smallest value, 3, is subtracted from each. The new values would average 6 / 4 = 1, so
    // the 4 expected below can only come from the cache.
    base.RemoveSubbase();
    EXPECT_EQ(Values(base), (Ints{0, 2, 1, 3}));
    EXPECT_EQ(base.GetAverage(), 4);  // still the cached one

    // Created from its own array: the values stay, the caches go.
    base.GetPointArray()[3] = 9;
    // The source is the object's own buffer, so Create must not release it before the values are
    // taken. The average 12 / 4 = 3 then shows that the cache was dropped.
    base.Create(base.GetPointArray(), base.GetCount());
    EXPECT_EQ(Values(base), (Ints{0, 2, 1, 9}));
    EXPECT_EQ(base.GetAverage(), 3);
    EXPECT_EQ(Maxima(base), (Ints{1, 3}));

    base.Reset();
    EXPECT_EQ(base.GetCount(), 0);
    EXPECT_EQ(base.GetPointArray(), nullptr);
    EXPECT_EQ(Maxima(base), Ints{0});
}

TYPED_TEST(DistributionTest, ZeroAndConstant) {
    struct Case {
        Ints values;
        int zero, constant;
    };
    // An empty profile counts as both zero and constant.
    for (const Case& c : {Case{{}, 1, 1}, Case{{0, 0}, 1, 1}, Case{{4, 4}, 0, 1}, Case{{0, 1}, 0, 0}}) {
        CDistribution<TypeParam> d;
        Fill(d, c.values);
        EXPECT_EQ(d.IsZero(), c.zero);
        EXPECT_EQ(d.IsConstant(), c.constant);
    }
}

TEST(DistributionIntAndLong, GiveTheSameResultsOnRandomProfiles) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 200; ++trial) {
        // Halving both limits keeps the difference of two values within 32 bits, at most 2^31 - 1,
        // so the int version has no wrap that long would lack.
        const Ints values = RandomValues(rng, 1 + trial % 300, trial % 2 ? INT32_MIN / 2 : 0, INT32_MAX / 2);
        CDistribution<int> i32;
        CDistribution<long> i64;
        Fill(i32, values);
        Fill(i64, values);
        const int r = trial % 6;
        i32.MovingAverage(r);
        i64.MovingAverage(r);
        ASSERT_EQ(Values(i32), Values(i64));
        ASSERT_EQ(i32.GetAverage(), i64.GetAverage());
        ASSERT_EQ(Maxima(i32), Maxima(i64));
        ASSERT_EQ(Minima(i32), Minima(i64));
        double s32, c32, s64, c64;
        i32.LinearLSFitting(&s32, &c32);
        i64.LinearLSFitting(&s64, &c64);
        // The doubles are compared exactly, so both element types must go through the same
        // arithmetic, down to the rounding.
        ASSERT_EQ(s32, s64);
        ASSERT_EQ(c32, c64);
    }
}

TYPED_TEST(DistributionTest, ValuesAtTheEndsOfTheirRange) {
    // A range wider than the type: the subtraction wraps as the processor's.
    CDistribution<TypeParam> wide;
    Fill(wide, {INT32_MIN, INT32_MAX});
    wide.RemoveSubbase();
    // The difference is 2^32 - 1: it wraps to -1 in a 32-bit type and fits unchanged in a 64-bit
    // one.
    EXPECT_EQ(wide.GetPointArray()[1], static_cast<TypeParam>(sizeof(TypeParam) == 4 ? -1 : 0xFFFFFFFFLL));

    // A radius of 2^20: the weights times the values need more than 64 bits.
    const int r = 1 << 20;
    CDistribution<TypeParam> d;
    Fill(d, Ints(2 * r + 1, INT32_MAX));
    d.MovingAverage(r);
    // With 2r + 1 values only the middle one has a full window. Its weights add up to about 2^40,
    // and times nearly 2^31 that makes a sum of about 2^71.
    EXPECT_EQ(d.GetPointArray()[r], INT32_MAX);
}

TEST(DistributionLong, SixtyFourBitValuesDoNotOverflowTheSums) {
    const long top = INT64_MAX, bottom = INT64_MIN;
    std::vector<long> values(5, top);
    CDistribution<long> d;
    d.Create(values.data(), 5);
    EXPECT_EQ(d.GetAverage(), top);
    double slope = -1, intercept = -1;
    d.LinearLSFitting(&slope, &intercept);
    // Doubles near 2^63 lie about a thousand apart, so the slope of a constant profile gets a wide
    // absolute tolerance.
    EXPECT_NEAR(slope, 0.0, 1e6);
    EXPECT_DOUBLE_EQ(intercept, static_cast<double>(top));
    d.MovingAverage(1);
    // Radius 1 gives three weights of 1, so the sum is three times the largest long before the
    // division by 3 brings it back.
    EXPECT_EQ(d.GetPointArray()[2], top);

    // Steps wider than 64 bits count as the widest int distance.
    std::vector<long> apart = {bottom, top, bottom, top};
    CDistribution<long> far;
    far.Create(apart.data(), 4);
    int votes[4];
    // The steps are 2^64 - 1, its negative, and 2^64 - 1 again. The minimum distance 0 excludes
    // the negative one, and the other two count as INT_MAX each, which is then the period.
    EXPECT_EQ(far.DistanceAnalysis(votes, 0), INT_MAX);
}
