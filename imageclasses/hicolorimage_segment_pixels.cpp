// CHiColorImage: colour segmentation by pixels.
//
//   ExColorCC   region growing by CIELAB difference against a threshold
//   CCAnalysis  ExColorCC with the threshold 20.0
//
// The pixels are visited in raster order. Each one joins the neighbouring
// region (left, up-left, up, up-right, first wins a tie) whose truncated
// mean colour is closest to it when that difference is at most the
// threshold, or starts a region of its own; after a join, regions next to
// the pixel whose means differ from the grown region's by less than the
// threshold are merged into it. Every difference comes from the image's own
// virtual CheckLabSimilarity, so a derived class that overrides it changes
// the segmentation.
//
// Regions are numbered in order of creation and never renumbered. Instead of
// relabelling the two label rows at each merge, a merged region points to
// the region that took it (union-find), and instead of growing a component
// pixel by pixel and uniting components, each row keeps its stretches of
// pixels as numbered when they joined. At the end every stretch is resolved
// to its living region and neighbouring stretches of one region become one
// run: in raster order these are exactly the sorted maximal runs that adding
// the pixels and uniting the components one by one would leave, without the
// cost of inserting runs into the middle of a large component at each merge.
#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "comp.h"
#include "hicolorimage.h"
#include "internal/colour_difference.h"

namespace {

constexpr double kDefaultThreshold = 20.0;

struct Rgb {
    int r, g, b;
};

// A region's running mean colour and size. nParent is the region's own
// index while it lives; once merged away, the region that took it.
struct tagColorRegion {
    double dRed;
    double dGreen;
    double dBlue;
    int nPixels;
    int nParent;
};

// Pixels xl .. xr of a row that joined one region, numbered as it was then.
struct tagStretch {
    int xl;
    int xr;
    int nRegion;
};

class RegionGrowing {
public:
    RegionGrowing(int width, int height, double threshold)
        // A negative size holds no pixels, as the loops over it see it.
        : m_nWidth(std::max(width, 0)), m_nHeight(std::max(height, 0)), m_dThreshold(threshold),
          m_previous(static_cast<size_t>(m_nWidth), -1), m_current(static_cast<size_t>(m_nWidth), -1) {
        m_regions.reserve(500);
        m_rowStart.reserve(static_cast<size_t>(m_nHeight) + 1);
    }

    // colourOf(x, y) gives the pixel; differences.Pixel(x, y, region, mean)
    // its difference to a region's mean, differences.Regions(region1, mean1,
    // region2, mean2) that of two regions' means.
    template <class Colour, class Differences>
    void Grow(Colour colourOf, Differences& differences);

    // One component per living region, in region order, holding the
    // region's pixels as runs sorted by row and first column.
    std::vector<std::unique_ptr<CComp>> Components();

private:
    enum Candidate { kNone, kLeft, kUpLeft, kUp, kUpRight };

    int Find(int region);
    // The mean colour truncated toward zero, as the differences take it.
    Rgb Mean(int region) const {
        const tagColorRegion& r = m_regions[static_cast<size_t>(region)];
        return {static_cast<int>(r.dRed), static_cast<int>(r.dGreen), static_cast<int>(r.dBlue)};
    }
    int Start(const Rgb& pixel);
    void Join(int region, const Rgb& pixel);
    void Merge(int from, int into);
    void Record(int x, int region);
    template <class Differences>
    void TestMerges(Candidate chosen, int x, int y, int region, Differences& differences);
    // visit(slot, y, xl, xr) for each maximal run of each row, left to
    // right, with slot the component index of its region.
    template <class Visit>
    void ForEachRun(const std::vector<int>& slot, Visit visit) const;

    int m_nWidth;
    int m_nHeight;
    double m_dThreshold;
    std::vector<tagColorRegion> m_regions;
    // Region of each pixel of the previous and of the current row.
    std::vector<int> m_previous;
    std::vector<int> m_current;
    std::vector<tagStretch> m_stretches;
    // First stretch of each row, and the end of the last.
    std::vector<size_t> m_rowStart;
};

int RegionGrowing::Find(int region) {
    // Path halving keeps the chains short however merges come.
    while (m_regions[static_cast<size_t>(region)].nParent != region) {
        tagColorRegion& r = m_regions[static_cast<size_t>(region)];
        r.nParent = m_regions[static_cast<size_t>(r.nParent)].nParent;
        region = r.nParent;
    }
    return region;
}

int RegionGrowing::Start(const Rgb& pixel) {
    const int index = static_cast<int>(m_regions.size());
    m_regions.push_back(tagColorRegion{static_cast<double>(pixel.r), static_cast<double>(pixel.g),
                                       static_cast<double>(pixel.b), 1, index});
    return index;
}

void RegionGrowing::Join(int region, const Rgb& pixel) {
    tagColorRegion& r = m_regions[static_cast<size_t>(region)];
    // The running mean is recomputed from the mean, not kept as a sum: its
    // rounding at each pixel decides later joins and merges.
    const int n = r.nPixels;
    r.dRed = (n * r.dRed + pixel.r) / (n + 1);
    r.dGreen = (n * r.dGreen + pixel.g) / (n + 1);
    r.dBlue = (n * r.dBlue + pixel.b) / (n + 1);
    r.nPixels = n + 1;
}

void RegionGrowing::Merge(int from, int into) {
    tagColorRegion& o = m_regions[static_cast<size_t>(from)];
    tagColorRegion& r = m_regions[static_cast<size_t>(into)];
    const int total = r.nPixels + o.nPixels;
    r.dRed = (o.nPixels * o.dRed + r.nPixels * r.dRed) / total;
    r.dGreen = (o.nPixels * o.dGreen + r.nPixels * r.dGreen) / total;
    r.dBlue = (o.nPixels * o.dBlue + r.nPixels * r.dBlue) / total;
    r.nPixels = total;
    o.nParent = into;
}

void RegionGrowing::Record(int x, int region) {
    if (m_stretches.size() > m_rowStart.back() && m_stretches.back().nRegion == region)
        m_stretches.back().xr = x;
    else
        m_stretches.push_back(tagStretch{x, x, region});
}

template <class Differences>
void RegionGrowing::TestMerges(Candidate chosen, int x, int y, int region, Differences& differences) {
    // Labels are read afresh at each test: the first merge may have taken
    // the region of the second label.
    auto test = [&](int label) {
        const int other = Find(label);
        if (other != region && differences.Regions(region, Mean(region), other, Mean(other)) < m_dThreshold)
            Merge(other, region);
    };
    switch (chosen) {
    case kLeft:
    case kUpLeft:
        if (y > 0 && x < m_nWidth - 1) test(m_previous[static_cast<size_t>(x) + 1]);
        break;
    case kUpRight:
        if (x > 0) {
            test(m_previous[static_cast<size_t>(x) - 1]);
            test(m_current[static_cast<size_t>(x) - 1]);
        }
        break;
    default:
        break;
    }
}

template <class Colour, class Differences>
void RegionGrowing::Grow(Colour colourOf, Differences& differences) {
    for (int y = 0; y < m_nHeight; ++y) {
        m_rowStart.push_back(m_stretches.size());
        for (int x = 0; x < m_nWidth; ++x) {
            const Rgb pixel = colourOf(x, y);
            // A difference that is not a number never passes d < best.
            double best = m_dThreshold + 1.0;
            Candidate chosen = kNone;
            int region = -1;
            auto consider = [&](Candidate candidate, int label) {
                const int r = Find(label);
                const double d = differences.Pixel(x, y, r, Mean(r));
                if (d < best) {
                    best = d;
                    chosen = candidate;
                    region = r;
                }
            };
            const size_t at = static_cast<size_t>(x);
            if (x > 0) consider(kLeft, m_current[at - 1]);
            if (x > 0 && y > 0) consider(kUpLeft, m_previous[at - 1]);
            if (y > 0) consider(kUp, m_previous[at]);
            if (y > 0 && x < m_nWidth - 1) consider(kUpRight, m_previous[at + 1]);

            if (chosen != kNone && best <= m_dThreshold) {
                Join(region, pixel);
                m_current[at] = region;
                Record(x, region);
                TestMerges(chosen, x, y, region, differences);
            } else {
                const int started = Start(pixel);
                m_current[at] = started;
                Record(x, started);
            }
        }
        // Every entry of the row is written before it is read again.
        std::swap(m_previous, m_current);
    }
    m_rowStart.push_back(m_stretches.size());
}

template <class Visit>
void RegionGrowing::ForEachRun(const std::vector<int>& slot, Visit visit) const {
    for (int y = 0; y < m_nHeight; ++y) {
        const size_t end = m_rowStart[static_cast<size_t>(y) + 1];
        for (size_t i = m_rowStart[static_cast<size_t>(y)]; i < end;) {
            const int s = slot[static_cast<size_t>(m_stretches[i].nRegion)];
            const int xl = m_stretches[i].xl;
            int xr = m_stretches[i].xr;
            for (++i; i < end && slot[static_cast<size_t>(m_stretches[i].nRegion)] == s; ++i) xr = m_stretches[i].xr;
            visit(s, y, xl, xr);
        }
    }
}

std::vector<std::unique_ptr<CComp>> RegionGrowing::Components() {
    // Living regions take the component indices in region order; every
    // merged one takes the index of the region that holds it now.
    const size_t count = m_regions.size();
    std::vector<int> slot(count, -1);
    int live = 0;
    for (size_t i = 0; i < count; ++i)
        if (m_regions[i].nParent == static_cast<int>(i)) slot[i] = live++;
    for (size_t i = 0; i < count; ++i) slot[i] = slot[static_cast<size_t>(Find(static_cast<int>(i)))];

    std::vector<int> runs(static_cast<size_t>(live), 0);
    ForEachRun(slot, [&](int s, int, int, int) { ++runs[static_cast<size_t>(s)]; });
    std::vector<std::unique_ptr<CComp::tagCompRun[]>> arrays(static_cast<size_t>(live));
    for (size_t k = 0; k < arrays.size(); ++k) arrays[k].reset(new CComp::tagCompRun[static_cast<size_t>(runs[k])]);
    std::vector<int> filled(static_cast<size_t>(live), 0);
    ForEachRun(slot, [&](int s, int y, int xl, int xr) {
        arrays[static_cast<size_t>(s)][static_cast<size_t>(filled[static_cast<size_t>(s)]++)] = {y, xl, xr};
    });
    std::vector<tagStretch>().swap(m_stretches);

    std::vector<std::unique_ptr<CComp>> components;
    components.reserve(static_cast<size_t>(live));
    for (size_t k = 0; k < arrays.size(); ++k) {
        auto comp = std::make_unique<CComp>();
        // Already in row and column order: nothing to sort.
        comp->AttachRuns(arrays[k].release(), runs[k]);
        components.push_back(std::move(comp));
    }
    return components;
}

// The differences of two functions: pixel(x, y, mean) and regions(mean1,
// mean2).
template <class PixelDifference, class RegionDifference>
struct Differences {
    PixelDifference pixel;
    RegionDifference regions;
    double Pixel(int x, int y, int, const Rgb& mean) { return pixel(x, y, mean); }
    double Regions(int, const Rgb& one, int, const Rgb& two) { return regions(one, two); }
};
template <class PixelDifference, class RegionDifference>
Differences(PixelDifference, RegionDifference) -> Differences<PixelDifference, RegionDifference>;

// The same differences as this class's CheckLabSimilarity gives them, from
// CIELAB values held per pixel of the current row and per region (for the
// mean it had when last asked): the root, in double, of the
// single-precision squared difference, the pixel or the first region as
// colour 1.
template <class Colour>
class DirectDifferences {
public:
    DirectDifferences(Colour colourOf, int width, colour_difference::LabCache& labs)
        : m_colourOf(colourOf), m_row(static_cast<size_t>(std::max(width, 0))), m_labs(labs) {}

    double Pixel(int x, int y, int region, const Rgb& mean) {
        if (y != m_y) {
            for (size_t i = 0; i < m_row.size(); ++i) {
                const Rgb c = m_colourOf(static_cast<int>(i), y);
                m_row[i] = m_labs.Of(c.r, c.g, c.b);
            }
            m_y = y;
        }
        return Root(m_row[static_cast<size_t>(x)], RegionLab(region, mean));
    }
    double Regions(int one, const Rgb& oneMean, int two, const Rgb& twoMean) {
        const colour_difference::Lab first = RegionLab(one, oneMean);
        return Root(first, RegionLab(two, twoMean));
    }

private:
    struct Held {
        Rgb mean;
        colour_difference::Lab lab;
        bool valid;
    };

    static double Root(const colour_difference::Lab& one, const colour_difference::Lab& two) {
        return std::sqrt(static_cast<double>(colour_difference::SquaredDistance(one, two)));
    }

    const colour_difference::Lab& RegionLab(int region, const Rgb& mean) {
        if (static_cast<size_t>(region) >= m_regions.size()) m_regions.resize(static_cast<size_t>(region) + 1);
        Held& held = m_regions[static_cast<size_t>(region)];
        if (!held.valid || held.mean.r != mean.r || held.mean.g != mean.g || held.mean.b != mean.b)
            held = Held{mean, m_labs.Of(mean.r, mean.g, mean.b), true};
        return held.lab;
    }

    Colour m_colourOf;
    std::vector<colour_difference::Lab> m_row;
    int m_y = -1;
    std::vector<Held> m_regions;
    colour_difference::LabCache& m_labs;
};

}  // namespace

int CHiColorImage::CCAnalysis(int eight) {
    ExColorCC(eight, kDefaultThreshold);
    return 1;
}

void CHiColorImage::ExColorCC(int, double threshold) {
    // An image loaded without its borrowed pixel arrays has no pixels to
    // read; like the other pixel operations it is left as it is.
    if (!m_ppLines) return;
    // The differences meet the same pixel and mean colours again and again;
    // their CIELAB values are converted once. An image of this class itself
    // has this class's CheckLabSimilarity, whose values are then formed
    // here; a derived class's own tests are asked through the virtual
    // table, every call as it comes.
    colour_difference::LabCache labs;
    const colour_difference::LabCache::Scope scope(labs);
    const auto colourOf = [this](int x, int y) { return Rgb{PrivateGetR(x, y), PrivateGetG(x, y), PrivateGetB(x, y)}; };
    RegionGrowing regions(m_nWidth, m_nHeight, threshold);
    if (typeid(*this) == typeid(CHiColorImage)) {
        DirectDifferences<decltype(colourOf)> differences(colourOf, m_nWidth, labs);
        regions.Grow(colourOf, differences);
    } else {
        Differences differences{
            [this](int x, int y, const Rgb& mean) { return CheckLabSimilarity(x, y, mean.r, mean.g, mean.b); },
            [this](const Rgb& one, const Rgb& two) {
                return CheckLabSimilarity(one.r, one.g, one.b, two.r, two.g, two.b);
            }};
        regions.Grow(colourOf, differences);
    }
    std::vector<std::unique_ptr<CComp>> components = regions.Components();
    for (auto& comp : components) comp->SetImageReference(this);

    // The whole list at once, replacing the old one only when it is built.
    std::unique_ptr<CComp*[]> list(new CComp*[components.size()]);
    FreeComponents();
    for (size_t k = 0; k < components.size(); ++k) list[k] = components[k].release();
    m_ppComponents = list.release();
    m_nComponentCount = static_cast<int>(components.size());
    if (GetShowComponents()) SetDirty();
}
