// Run linking: the connected-component scheme shared by the image analyses.
//
// Each row of a rectangle is cut into maximal runs of "in" pixels. A run is
// compared with every run of the previous row in order; the first one it
// touches gives it its group, every later one of another group merges that
// group into it (the runs of both rows that carried the merged label then
// belong to the group it merged into), and a run that touches none opens a
// new group. Groups keep the number of their creation; a merged group stays
// behind inactive. With a tolerance of 1 runs that meet at a corner touch
// (8-connectivity), with 0 they must share a column.
//
// The runs of the rows keep the label they were given; a merge links the
// merged group to the one it merged into, and a label is followed to the
// group that absorbed it when it is read (union-find with path halving),
// which is what relabelling every run of both rows would give.
//
// What a group gathers is up to the caller: a Groups type provides
//   int Open(int y, int x1, int x2)           a new group holding the run; its number
//   void Append(int label, int y, int x1, int x2)
//   void Merge(int into, int from)            from becomes inactive
// and is always handed groups that are still active.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "comp.h"

namespace run_linking {

struct tagLabelRun {
    int x1;
    int x2;  // inclusive
    int y;
    int label;
};

// The first zero byte of row from x on, or right; eight bytes at a time
// where they can be read as one little-endian word.
inline int NextZero(const BYTE* row, int x, int right) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        for (uint64_t bytes; x + 8 <= right; x += 8) {
            std::memcpy(&bytes, row + x, 8);
            // Exact for the lowest zero byte: no borrow reaches it.
            const uint64_t zeros = (bytes - kOnes) & ~bytes & kHighs;
            if (zeros) return x + std::countr_zero(zeros) / 8;
        }
    }
    while (x < right && row[x] != 0) ++x;
    return x;
}

// The first non-zero byte of row from x on, or right.
inline int NextNonZero(const BYTE* row, int x, int right) {
    if constexpr (std::endian::native == std::endian::little) {
        for (uint64_t bytes; x + 8 <= right; x += 8) {
            std::memcpy(&bytes, row + x, 8);
            if (bytes) return x + std::countr_zero(bytes) / 8;
        }
    }
    while (x < right && row[x] == 0) ++x;
    return x;
}

// close(x1, x2) for every run of zero bytes of row in columns left ..
// right - 1 (the black pixels of a bi-level row), left to right; a run
// reaching right - 1 ends there.
template <class Close>
void ZeroRuns(const BYTE* row, int left, int right, Close& close) {
    for (int x = NextZero(row, left, right); x < right; x = NextZero(row, x, right)) {
        const int x1 = x;
        x = NextNonZero(row, x + 1, right);
        close(x1, x - 1);
    }
}

// Links the runs of rows top .. bottom - 1, which rowRuns(y, close) hands
// over by calling close(x1, x2) for each run of row y, left to right.
// keepAlive is called once per row, before it is scanned. rowCapacity sizes
// the two row arrays (a row of w pixels holds at most (w + 1) / 2 runs).
template <class Groups, class RowRuns, class KeepAlive>
void LinkRowRuns(int top, int bottom, int tolerance, int rowCapacity, RowRuns rowRuns, KeepAlive keepAlive,
                 Groups& groups) {
    std::vector<tagLabelRun> previous, current;
    // Nothing is reserved without rows, so that an image of many columns and
    // no rows asks for nothing.
    previous.reserve(static_cast<size_t>(bottom > top ? std::max(rowCapacity, 0) : 0));
    current.reserve(previous.capacity());
    std::vector<int> into;  // into[g]: the group g merged into, g while active
    const auto find = [&into](int g) {
        while (into[static_cast<size_t>(g)] != g) {
            int& link = into[static_cast<size_t>(g)];
            g = link = into[static_cast<size_t>(link)];  // halves the path
        }
        return g;
    };
    const int c = tolerance;
    // The previous row's runs lie left to right, and so do the runs closed in
    // a row: runs left behind by one closed run are left behind by every
    // later one, and none after the first run beyond its right end touches.
    size_t first = 0;
    int y = top;
    auto closeRun = [&](int x1, int x2) {
        int label = -1;
        while (first < previous.size() && previous[first].x2 + c < x1) ++first;
        for (size_t i = first; i < previous.size() && previous[i].x1 - c <= x2; ++i) {
            const int touched = find(previous[i].label);
            if (label < 0) {
                label = touched;
                groups.Append(label, y, x1, x2);
            } else if (touched != label) {
                groups.Merge(label, touched);
                into[static_cast<size_t>(touched)] = label;
            }
        }
        if (label < 0) {
            label = groups.Open(y, x1, x2);
            into.push_back(label);
        }
        current.push_back(tagLabelRun{x1, x2, y, label});
    };
    for (; y < bottom; ++y) {
        keepAlive();
        current.clear();
        first = 0;
        rowRuns(y, closeRun);
        previous.swap(current);
    }
}

// The same for runs of the pixels of rows top .. bottom - 1 and columns
// left .. right - 1 for which isIn(x, y) holds.
template <class Groups, class IsIn, class KeepAlive>
void LinkRuns(int left, int top, int right, int bottom, int tolerance, int rowCapacity, IsIn isIn,
              KeepAlive keepAlive, Groups& groups) {
    const auto rowRuns = [&](int y, auto& close) {
        int start = -1;
        for (int x = left; x < right; ++x) {
            const bool in = isIn(x, y);
            if (in && start < 0) start = x;
            if (!in && start >= 0) {
                close(start, x - 1);
                start = -1;
            }
        }
        if (start >= 0) close(start, right - 1);
    };
    LinkRowRuns(top, bottom, tolerance, rowCapacity, rowRuns, keepAlive, groups);
}

// Groups that gather their runs, for analyses that make components. Every
// run is kept once, in the order it was found (rows from the top, left to
// right), with the group it joined; a group's runs are gathered when the
// components take them, in that order, which is the order of rows and
// first columns.
struct RunGroups {
public:
    RunGroups() { m_into.reserve(50); }

    int Open(int y, int x1, int x2) {
        const int label = static_cast<int>(m_into.size());
        m_into.push_back(label);
        Append(label, y, x1, x2);
        return label;
    }
    void Append(int label, int y, int x1, int x2) {
        if (m_runs.empty() || m_runs.back().size() == kBlock) {
            m_runs.emplace_back();
            m_runs.back().reserve(kBlock);
        }
        m_runs.back().push_back(tagLabelRun{x1, x2, y, label});
    }
    void Merge(int into, int from) { m_into[static_cast<size_t>(from)] = into; }

    // The number of active groups.
    int Active() const {
        int active = 0;
        for (size_t g = 0; g < m_into.size(); ++g) active += m_into[g] == static_cast<int>(g);
        return active;
    }

    // take(runs, n) for every active group in the order of the group
    // numbers, with a new array of its n runs (array new) that take owns.
    // The groups are empty afterwards.
    template <class Take>
    void TakeRuns(Take take) {
        const size_t count = m_into.size();
        // Each group followed to the active group it ended in; the chains
        // are shortened on the way, so every link is followed about once.
        std::vector<int> root(count);
        for (size_t g = 0; g < count; ++g) {
            int r = static_cast<int>(g);
            while (m_into[static_cast<size_t>(r)] != r) r = m_into[static_cast<size_t>(r)];
            for (int s = static_cast<int>(g); s != r;) s = std::exchange(m_into[static_cast<size_t>(s)], r);
            root[g] = r;
        }
        std::vector<int> filled(count, 0);
        for (auto& block : m_runs)
            for (tagLabelRun& run : block) ++filled[static_cast<size_t>(run.label = root[static_cast<size_t>(run.label)])];
        std::vector<std::unique_ptr<CComp::tagCompRun[]>> arrays(count);
        for (size_t g = 0; g < count; ++g) {
            if (root[g] != static_cast<int>(g)) continue;
            arrays[g].reset(new CComp::tagCompRun[static_cast<size_t>(filled[g])]);
            filled[g] = 0;
        }
        for (auto& block : m_runs) {
            for (const tagLabelRun& run : block)
                arrays[static_cast<size_t>(run.label)][static_cast<size_t>(filled[static_cast<size_t>(run.label)]++)] =
                    CComp::tagCompRun{run.y, run.x1, run.x2};
            std::vector<tagLabelRun>().swap(block);
        }
        m_runs.clear();
        for (size_t g = 0; g < count; ++g)
            if (arrays[g]) take(std::move(arrays[g]), filled[g]);
        m_into.clear();
    }

private:
    // Blocks of runs small enough to come from the heap the program already
    // has, and never moved as more are found.
    static constexpr size_t kBlock = 4096;
    std::vector<int> m_into;  // the group each group merged into, itself while active
    std::vector<std::vector<tagLabelRun>> m_runs;
};

}  // namespace run_linking
