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
//     without copying it, and the collection order stays the plain one.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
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

// A run of the current or the previous row.
struct tagColorRun {
    int x0;
    int x1;  // inclusive
    int y;
    Colour mean;  // of its pixels when it was closed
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
class ColourRunLinker {
public:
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
        m_pPrevious = static_cast<tagColorRun*>(std::calloc(records, sizeof(tagColorRun)));
        m_pCurrent = static_cast<tagColorRun*>(std::calloc(records, sizeof(tagColorRun)));
        m_pBlocks = static_cast<tagColorBlock*>(std::malloc(sizeof(tagColorBlock) * kBlockStep));
        m_nCapacity = kBlockStep;
        return m_pPrevious && m_pCurrent && m_pBlocks;
    }

    void StartRow() {
        m_nCurrent = 0;
        m_nFirst = 0;
    }

    // Links the closed run to the row above and records it in the current
    // row. similar(colour1, colour2) is the visual test. False to stop: the
    // block table could not grow (reported) or a run list could not.
    template <class Similar>
    bool Close(tagColorRun run, Similar similar) {
        while (m_nFirst < m_nPrevious && m_pPrevious[m_nFirst].x1 + m_k < run.x0) ++m_nFirst;
        int links = 0;
        for (int i = m_nFirst; i < m_nPrevious && m_pPrevious[i].x0 - m_k <= run.x1; ++i) {
            const tagColorRun& p = m_pPrevious[i];
            if (!similar(run.mean, p.mean)) continue;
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
    bool Open(tagColorRun& run) {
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
    tagColorRun* m_pPrevious = nullptr;
    tagColorRun* m_pCurrent = nullptr;
    int m_nPrevious = 0;
    int m_nCurrent = 0;
    int m_nFirst = 0;  // no previous run before it touches the runs still to come
    tagColorBlock* m_pBlocks = nullptr;
    int m_nBlocks = 0;
    int m_nCapacity = 0;
};

// Cuts row y into runs and hands each to the linker as it closes.
// pixel(x) is the colour of column x, similar(colour1, colour2) the visual
// test. False when the linker stops.
template <class Pixel, class Similar>
bool ScanRow(int y, int width, Pixel pixel, Similar similar, ColourRunLinker& linker) {
    tagColorRun run{};
    bool open = false;
    Colour sums{};
    for (int x = 0; x < width; ++x) {
        const bool last = x == width - 1;
        Colour mean{};
        if (open) {
            const float n = static_cast<float>(run.x1 - run.x0 + 1);
            mean = Colour{sums.fRed / n, sums.fGreen / n, sums.fBlue / n};
        }
        if (x != 0 && !last) {
            const Colour c = pixel(x);
            if (similar(c, mean)) {
                run.x1 = x;
                sums.fRed += c.fRed;
                sums.fGreen += c.fGreen;
                sums.fBlue += c.fBlue;
                continue;
            }
        }
        if (open) {
            // The last pixel joins untested; the mean stays the one without it.
            if (last) run.x1 = x;
            run.mean = mean;
            if (!linker.Close(run, similar)) return false;
            open = false;
        }
        if (!last) {
            open = true;
            run = tagColorRun{x, x, y, Colour{}, kNotLinked};
            sums = pixel(x);
        }
    }
    return true;
}

}  // namespace

void CHiColorImage::ColorCC(int eight) {
    // An image loaded with borrowed arrays has no pixels to read.
    if (!m_ppLines && m_nWidth > 0 && m_nHeight > 0) return;
    ColourRunLinker linker(eight ? 1 : 0);
    if (!linker.Start(m_nWidth)) return;

    // False when the linker stopped.
    const auto scan = [this, &linker](auto similar) {
        for (int y = 0; y < m_nHeight; ++y) {
            const auto pixel = [this, y](int x) {
                return Colour{static_cast<float>(PrivateGetR(x, y)), static_cast<float>(PrivateGetG(x, y)),
                              static_cast<float>(PrivateGetB(x, y))};
            };
            linker.StartRow();
            if (!ScanRow(y, m_nWidth, pixel, similar, linker)) return false;
            linker.EndRow();
        }
        return true;
    };
    // An image of this class itself has this class's visual test, which is
    // then made here with the achromatic thresholds found once per hue and
    // lightness; a derived class's own test is asked through the virtual
    // table, every call as it comes.
    if (typeid(*this) == typeid(CHiColorImage)) {
        colour_difference::AchromaticThresholds thresholds;
        const auto similar = [&thresholds](const Colour& one, const Colour& two) {
            return colour_difference::VisualDecision(colour_difference::HLSOf(one.fRed, one.fGreen, one.fBlue),
                                                     colour_difference::HLSOf(two.fRed, two.fGreen, two.fBlue), 100,
                                                     thresholds) != 0;
        };
        if (!scan(similar)) return;
    } else {
        const auto similar = [this](const Colour& one, const Colour& two) {
            return CheckVisualSimilarity(one.fRed, one.fGreen, one.fBlue, two.fRed, two.fGreen, two.fBlue, 100) != 0;
        };
        if (!scan(similar)) return;
    }

    linker.FreeRows();
    FreeComponents();
    // The whole list at once (growing it by one entry per component would
    // copy it quadratically), filled in block order; the count follows the
    // components made, so the list stays whole if one cannot be made.
    const int active = linker.ActiveCount();
    if (active > 0) m_ppComponents = new CComp*[static_cast<size_t>(active)];
    std::vector<CComp::tagCompRun> runs;
    for (int b = 0; b < linker.BlockCount(); ++b) {
        if (!linker.IsActive(b)) continue;
        CComp* comp = new CComp;
        m_ppComponents[m_nComponentCount++] = comp;
        comp->SetImageReference(this);
        runs.clear();
        linker.ForEachRun(b, [&runs](const CComp::tagCompRun& r) { runs.push_back(r); });
        linker.FreeRuns(b);
        comp_upkeep::Collected::Add(*comp, runs.data(), static_cast<int>(runs.size()));
    }
    if (m_Update.wFlags & UPDATE_SHOWCOMPONENTS) SetDirty();
}
