// CHiColorImage: colour segmentation by runs.
//
//   ColorCC   the component list becomes one CComp per region of visually
//             similar colour
//
// One pass, row by row. A run grows while each next pixel is visually
// similar (CheckVisualSimilarity, mode 100) to the run's mean colour; the
// last pixel of a row joins the open run untested. A closed run is compared
// with the touching runs of the row above: the first similar one gives it its
// block, every later similar one of another block merges that block into
// it, and a run with no similar neighbour opens a new block. Blocks keep the
// number of their creation and become the components in that order, each
// taking its runs through AddRun with the attributes kept up to date, in the
// order the block collected them (the incremental mean colour depends on it).
//
// The work tables come from the C heap and are all released before the call
// returns. When the block table cannot grow the message goes to standard
// output and the component list stays as it was; any other shortage of the
// work tables stops the same way, silently.
//
// Faster than the plain scheme, with the same results and the same calls of
// the similarity test in the same order:
//   - the open run's channel sums are kept running: the same single-precision
//     additions in the same column order as a sum taken afresh;
//   - the previous row is walked from its first run that can still touch,
//     since the runs of a row lie left to right;
//   - a merged block forwards to the block it went into, in place of
//     relabelling the runs of both rows;
//   - a block's runs are a chain of chunks, so a merge appends a whole block
//     without copying it, and the collection order stays the plain one;
//   - a component gets its block's runs at once, which leaves it as AddRun
//     of each in that order leaves it (CComp::AddRunsKept), and an image of
//     the class itself hands over the channel sums of each run from its
//     bytes, which its accessors give;
//   - an image of the class itself makes its own visual test on hue,
//     lightness and saturation: a run's mean is converted once, when it is
//     tested at its closing, and kept with the run for the row below, and
//     the conversions of pixel colours are kept by colour.
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "comp.h"
#include "hicolorimage.h"
#include "internal/colour_difference.h"
#include "internal/comp_upkeep.h"

namespace {

struct Colour {
    float fRed;
    float fGreen;
    float fBlue;
};

// A run of the current or the previous row. Mean is the form of the mean
// colour that the visual test takes (the colour, or its hue, lightness and
// saturation).
template <class Mean>
struct tagColorRun {
    int x0;
    int x1;  // inclusive
    int y;
    Mean mean;  // of its pixels when it was closed
    int nBlock;
};

// Block index of a run that has not been linked yet.
constexpr int kNotLinked = -2;

// A piece of a block's run list; the runs follow the header in the same
// allocation.
struct RunChunk {
    RunChunk* pNext;
    int nCount;
    int nCapacity;
    CComp::tagCompRun* Runs() { return reinterpret_cast<CComp::tagCompRun*>(this + 1); }
};

struct tagColorBlock {
    int bActive;
    int nRuns;
    RunChunk* pFirst;
    RunChunk* pLast;
    int nInto;  // itself while active, else the block it was merged into
};

constexpr int kBlockStep = 50;
constexpr int kFirstChunk = 8;

// The work tables of one segmentation and the linking of its runs.
template <class Mean>
class ColourRunLinker {
public:
    using Run = tagColorRun<Mean>;

    explicit ColourRunLinker(int tolerance) : m_k(tolerance) {}
    ~ColourRunLinker() {
        FreeRows();
        for (int b = 0; b < m_nBlocks; ++b) FreeRuns(b);
        std::free(m_pBlocks);
    }
    ColourRunLinker(const ColourRunLinker&) = delete;
    ColourRunLinker& operator=(const ColourRunLinker&) = delete;

    // Both row arrays (width + 1 records, zero-filled) and an empty block
    // table of 50; false when memory is short.
    bool Start(int width) {
        const size_t records = static_cast<size_t>(width > 0 ? width : 0) + 1;
        m_pPrevious = static_cast<Run*>(std::calloc(records, sizeof(Run)));
        m_pCurrent = static_cast<Run*>(std::calloc(records, sizeof(Run)));
        m_pBlocks = static_cast<tagColorBlock*>(std::malloc(sizeof(tagColorBlock) * kBlockStep));
        m_nCapacity = kBlockStep;
        return m_pPrevious && m_pCurrent && m_pBlocks;
    }

    void StartRow() {
        m_nCurrent = 0;
        m_nFirst = 0;
    }

    // Links the closed run to the row above and records it in the current
    // row. test.Similar(mean1, mean2) is the visual test. False to stop: the
    // block table could not grow (reported) or a run list could not.
    template <class Test>
    bool Close(Run run, Test& test) {
        while (m_nFirst < m_nPrevious && m_pPrevious[m_nFirst].x1 + m_k < run.x0) ++m_nFirst;
        int links = 0;
        for (int i = m_nFirst; i < m_nPrevious && m_pPrevious[i].x0 - m_k <= run.x1; ++i) {
            const Run& p = m_pPrevious[i];
            if (!test.Similar(run.mean, p.mean)) continue;
            const int block = Owner(p.nBlock);
            if (links == 0) {
                run.nBlock = block;
                if (!Append(block, CComp::tagCompRun{run.y, run.x0, run.x1})) return false;
            } else if (block != run.nBlock) {
                Merge(run.nBlock, block);
            }
            ++links;
        }
        if (links == 0 && !Open(run)) return false;
        m_pCurrent[m_nCurrent++] = run;
        return true;
    }

    // The current row's runs become the previous row's.
    void EndRow() {
        std::swap(m_pPrevious, m_pCurrent);
        m_nPrevious = m_nCurrent;
        m_nCurrent = 0;
    }

    void FreeRows() {
        std::free(m_pPrevious);
        std::free(m_pCurrent);
        m_pPrevious = m_pCurrent = nullptr;
        m_nPrevious = m_nCurrent = 0;
    }

    int BlockCount() const { return m_nBlocks; }
    int ActiveCount() const {
        int n = 0;
        for (int b = 0; b < m_nBlocks; ++b) n += m_pBlocks[b].bActive;
        return n;
    }
    bool IsActive(int block) const { return m_pBlocks[block].bActive != 0; }

    // The block's runs in the order it collected them.
    template <class Visit>
    void ForEachRun(int block, Visit visit) const {
        for (RunChunk* c = m_pBlocks[block].pFirst; c; c = c->pNext)
            for (int i = 0; i < c->nCount; ++i) visit(c->Runs()[i]);
    }

    void FreeRuns(int block) {
        tagColorBlock& b = m_pBlocks[block];
        for (RunChunk* c = b.pFirst; c;) {
            RunChunk* next = c->pNext;
            std::free(c);
            c = next;
        }
        b.pFirst = b.pLast = nullptr;
    }

private:
    // The live block that a block's runs belong to now. The forwarding
    // chains are shortened on the way, so that each lookup stays short.
    int Owner(int block) {
        int root = block;
        while (m_pBlocks[root].nInto != root) root = m_pBlocks[root].nInto;
        while (m_pBlocks[block].nInto != root) {
            const int next = m_pBlocks[block].nInto;
            m_pBlocks[block].nInto = root;
            block = next;
        }
        return root;
    }

    // One run more at the end of the block's list. Chunks grow with the
    // block, so appending one by one stays linear.
    bool Append(int block, const CComp::tagCompRun& r) {
        tagColorBlock& b = m_pBlocks[block];
        RunChunk* last = b.pLast;
        if (!last || last->nCount == last->nCapacity) {
            const int capacity = b.nRuns > kFirstChunk ? b.nRuns : kFirstChunk;
            void* memory = std::malloc(sizeof(RunChunk) + sizeof(CComp::tagCompRun) * static_cast<size_t>(capacity));
            if (!memory) return false;
            RunChunk* chunk = new (memory) RunChunk{nullptr, 0, capacity};
            if (last)
                last->pNext = chunk;
            else
                b.pFirst = chunk;
            b.pLast = last = chunk;
        }
        last->Runs()[last->nCount++] = r;
        ++b.nRuns;
        return true;
    }

    // The runs of from go after those of into; from stays behind inactive.
    void Merge(int into, int from) {
        tagColorBlock& to = m_pBlocks[into];
        tagColorBlock& gone = m_pBlocks[from];
        to.pLast->pNext = gone.pFirst;
        to.pLast = gone.pLast;
        to.nRuns += gone.nRuns;
        gone.pFirst = gone.pLast = nullptr;
        gone.nRuns = 0;
        gone.bActive = 0;
        gone.nInto = into;
    }

    // A new block holding the run, at the next index; the table grows by 50
    // blocks once the count reaches its capacity.
    bool Open(Run& run) {
        const int index = m_nBlocks;
        m_pBlocks[index] = tagColorBlock{1, 0, nullptr, nullptr, index};
        if (!Append(index, CComp::tagCompRun{run.y, run.x0, run.x1})) return false;
        run.nBlock = index;
        if (++m_nBlocks == m_nCapacity) return Grow();
        return true;
    }

    // On failure the table stays as it was, so that every block's runs are
    // still released.
    bool Grow() {
        const long long wanted = static_cast<long long>(m_nCapacity) + kBlockStep;
        void* grown = wanted <= INT_MAX
                          ? std::realloc(m_pBlocks, sizeof(tagColorBlock) * static_cast<size_t>(wanted))
                          : nullptr;
        if (!grown) {
            std::printf("Error: cannot increase allocation to  %lld component blocks\n", wanted);
            return false;
        }
        m_pBlocks = static_cast<tagColorBlock*>(grown);
        m_nCapacity = static_cast<int>(wanted);
        return true;
    }

    const int m_k;  // 1: runs that meet at a corner touch
    Run* m_pPrevious = nullptr;
    Run* m_pCurrent = nullptr;
    int m_nPrevious = 0;
    int m_nCurrent = 0;
    int m_nFirst = 0;  // no previous run before it touches the runs still to come
    tagColorBlock* m_pBlocks = nullptr;
    int m_nBlocks = 0;
    int m_nCapacity = 0;
};

// The visual test as the class itself makes it: on hue, lightness and
// saturation, with the achromatic thresholds found once per hue and
// lightness. A colour converted is remembered with the one before it: a run
// starting at a pixel has that pixel's colour as its first mean, and in an
// even stretch the pixel and the mean repeat.
class OwnVisualTest {
public:
    using Mean = colour_difference::HLS;

    // The table of pixel colours grows with the image, up to 2^14 slots.
    explicit OwnVisualTest(long long pixels) : m_pixelBits(8) {
        while (m_pixelBits < 14 && (1LL << m_pixelBits) < pixels) ++m_pixelBits;
        m_pixels.resize(size_t{1} << m_pixelBits);
    }

    Mean Of(const Colour& c) {
        const Key key{std::bit_cast<uint32_t>(c.fRed), std::bit_cast<uint32_t>(c.fGreen),
                      std::bit_cast<uint32_t>(c.fBlue)};
        for (const Recent& r : m_recent)
            if (r.known && r.key == key) return r.hls;
        m_recent[1] = m_recent[0];
        m_recent[0] = Recent{true, key, colour_difference::HLSOf(c.fRed, c.fGreen, c.fBlue)};
        return m_recent[0].hls;
    }
    // A pixel's colour is three bytes, whose conversions are kept by colour
    // in a table of their own (the colours of a photograph come back often).
    Mean OfPixel(const Colour& c) {
        const uint32_t rgb = static_cast<uint32_t>(c.fRed) | static_cast<uint32_t>(c.fGreen) << 8 |
                             static_cast<uint32_t>(c.fBlue) << 16;
        Slot& slot = m_pixels[(rgb * 2654435761u) >> (32 - m_pixelBits)];
        if (slot.key == (rgb | kKnown)) return Unpacked(slot.hls);
        const Mean hls = Of(c);
        if (colour_difference::InRange(hls)) slot = Slot{rgb | kKnown, Packed(hls)};
        return hls;
    }
    bool Similar(const Mean& one, const Mean& two) {
        return colour_difference::VisualDecision(one, two, 100, m_thresholds) != 0;
    }

private:
    // Hue, lightness and saturation within 0..255, as bytes give them.
    static uint32_t Packed(const Mean& m) {
        return static_cast<uint32_t>(m.h) | static_cast<uint32_t>(m.l) << 8 | static_cast<uint32_t>(m.s) << 16;
    }
    static Mean Unpacked(uint32_t v) {
        return Mean{static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v >> 16 & 0xFF)};
    }
    int m_pixelBits;
    static constexpr uint32_t kKnown = 1u << 24;
    struct Slot {
        uint32_t key = 0;
        uint32_t hls = 0;
    };
    std::vector<Slot> m_pixels;
    struct Key {
        uint32_t r, g, b;
        bool operator==(const Key&) const = default;
    };
    struct Recent {
        bool known = false;
        Key key{};
        colour_difference::HLS hls{};
    };
    Recent m_recent[2];
    colour_difference::AchromaticThresholds m_thresholds;
};

// The visual test of a derived class, asked through the virtual table
// (similar(colour1, colour2)) with the colours themselves, every call as it
// comes.
template <class Ask>
class VirtualVisualTest {
public:
    using Mean = Colour;

    explicit VirtualVisualTest(Ask similar) : m_similar(similar) {}
    const Mean& Of(const Colour& c) const { return c; }
    const Mean& OfPixel(const Colour& c) const { return c; }
    bool Similar(const Mean& one, const Mean& two) { return m_similar(one, two); }

private:
    Ask m_similar;
};

// Cuts row y into runs and hands each to the linker as it closes.
// pixel(x) is the colour of column x, test the visual test. False when the
// linker stops.
template <class Pixel, class Test>
bool ScanRow(int y, int width, Pixel pixel, Test& test, ColourRunLinker<typename Test::Mean>& linker) {
    using Mean = typename Test::Mean;
    tagColorRun<Mean> run{};
    bool open = false;
    Colour sums{};
    for (int x = 0; x < width; ++x) {
        const bool last = x == width - 1;
        Colour mean{};
        if (open) {
            const float n = static_cast<float>(run.x1 - run.x0 + 1);
            mean = Colour{sums.fRed / n, sums.fGreen / n, sums.fBlue / n};
        }
        Mean tested{};
        if (x != 0 && !last) {
            const Colour c = pixel(x);
            const Mean one = test.OfPixel(c);
            tested = test.Of(mean);
            if (test.Similar(one, tested)) {
                run.x1 = x;
                sums.fRed += c.fRed;
                sums.fGreen += c.fGreen;
                sums.fBlue += c.fBlue;
                continue;
            }
        }
        if (open) {
            // The last pixel joins untested; the mean stays the one without it.
            if (last) {
                run.x1 = x;
                tested = test.Of(mean);
            }
            run.mean = tested;
            if (!linker.Close(run, test)) return false;
            open = false;
        }
        if (!last) {
            open = true;
            run = tagColorRun<Mean>{x, x, y, Mean{}, kNotLinked};
            sums = pixel(x);
        }
    }
    return true;
}

}  // namespace

void CHiColorImage::ColorCC(int eight) {
    // An image loaded with borrowed arrays has no pixels to read.
    if (!m_ppLines && m_nWidth > 0 && m_nHeight > 0) return;

    // ownAccessors: the component colours may be summed from the pixel
    // bytes, which the class's own accessors give.
    const auto segment = [this, eight](auto& test, bool ownAccessors) {
        ColourRunLinker<typename std::remove_reference_t<decltype(test)>::Mean> linker(eight ? 1 : 0);
        if (!linker.Start(m_nWidth)) return;
        for (int y = 0; y < m_nHeight; ++y) {
            const auto pixel = [this, y](int x) {
                return Colour{static_cast<float>(PrivateGetR(x, y)), static_cast<float>(PrivateGetG(x, y)),
                              static_cast<float>(PrivateGetB(x, y))};
            };
            linker.StartRow();
            if (!ScanRow(y, m_nWidth, pixel, test, linker)) return;
            linker.EndRow();
        }

        linker.FreeRows();
        FreeComponents();
        // The whole list at once (growing it by one entry per component
        // would copy it quadratically), filled in block order; the count
        // follows the components made, so the list stays whole if one
        // cannot be made.
        const int active = linker.ActiveCount();
        if (active > 0) m_ppComponents = new CComp*[static_cast<size_t>(active)];
        std::vector<CComp::tagCompRun> runs;
        std::vector<long long> sums;  // red, green and blue of each run
        for (int b = 0; b < linker.BlockCount(); ++b) {
            if (!linker.IsActive(b)) continue;
            CComp* comp = new CComp;
            m_ppComponents[m_nComponentCount++] = comp;
            comp->SetImageReference(this);
            runs.clear();
            sums.clear();
            linker.ForEachRun(b, [&](const CComp::tagCompRun& r) {
                runs.push_back(r);
                if (!ownAccessors) return;
                long long red = 0, green = 0, blue = 0;
                for (int x = r.xl; x <= r.xr; ++x) {
                    red += PrivateGetR(x, r.y);
                    green += PrivateGetG(x, r.y);
                    blue += PrivateGetB(x, r.y);
                }
                sums.insert(sums.end(), {red, green, blue});
            });
            linker.FreeRuns(b);
            comp_upkeep::Collected::Add(*comp, runs.data(), static_cast<int>(runs.size()),
                                        ownAccessors ? sums.data() : nullptr);
        }
        if (m_Update.wFlags & UPDATE_SHOWCOMPONENTS) SetDirty();
    };
    // An image of this class itself has this class's visual test, which is
    // then made here; a derived class's own test is asked through the
    // virtual table, every call as it comes.
    if (typeid(*this) == typeid(CHiColorImage)) {
        OwnVisualTest test(static_cast<long long>(m_nWidth) * m_nHeight);
        segment(test, true);
    } else {
        const auto similar = [this](const Colour& one, const Colour& two) {
            return CheckVisualSimilarity(one.fRed, one.fGreen, one.fBlue, two.fRed, two.fGreen, two.fBlue, 100) != 0;
        };
        VirtualVisualTest<decltype(similar)> test(similar);
        segment(test, false);
    }
}
