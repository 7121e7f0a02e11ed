// Run linking: the connected-component scheme shared by the image analyses.
//
// Each row of a rectangle is cut into maximal runs of "in" pixels. A run is
// compared with every run of the previous row in order; the first one it
// touches gives it its group, every later one of another group merges that
// group into it (and the runs of both rows that carried the merged label are
// relabelled), and a run that touches none opens a new group. Groups keep the
// number of their creation; a merged group stays behind inactive. With a
// tolerance of 1 runs that meet at a corner touch (8-connectivity), with 0
// they must share a column.
//
// What a group gathers is up to the caller: a Groups type provides
//   int Open(int y, int x1, int x2)           a new group holding the run; its number
//   void Append(int label, int y, int x1, int x2)
//   void Merge(int into, int from)            from becomes inactive
#pragma once

#include <algorithm>
#include <vector>

#include "comp.h"

namespace run_linking {

struct tagLabelRun {
    int x1;
    int x2;  // inclusive
    int y;
    int label;
};

// Scans rows top .. bottom - 1 and columns left .. right - 1; a run reaching
// the last column ends there. keepAlive is called once per row, before it
// is scanned. rowCapacity sizes the two row arrays (a row of w pixels holds
// at most (w + 1) / 2 runs); no more is reserved than a row of the rectangle
// can hold, and nothing when it has no rows, so that an image of many
// columns and no rows asks for nothing.
template <class Groups, class IsIn, class KeepAlive>
void LinkRuns(int left, int top, int right, int bottom, int tolerance, int rowCapacity, IsIn isIn,
              KeepAlive keepAlive, Groups& groups) {
    std::vector<tagLabelRun> previous, current;
    const long long most = bottom > top && right > left ? (static_cast<long long>(right) - left + 1) / 2 : 0;
    previous.reserve(static_cast<size_t>(std::clamp<long long>(rowCapacity, 0, most)));
    current.reserve(previous.capacity());
    const int c = tolerance;
    // The previous row's runs lie left to right, and so do the runs closed in
    // a row: runs left behind by one closed run are left behind by every
    // later one, and none after the first run beyond its right end touches.
    size_t first = 0;
    auto closeRun = [&](int y, int x1, int x2) {
        int label = -1;
        while (first < previous.size() && previous[first].x2 + c < x1) ++first;
        for (size_t i = first; i < previous.size() && previous[i].x1 - c <= x2; ++i) {
            const tagLabelRun& p = previous[i];
            if (label < 0) {
                label = p.label;
                groups.Append(label, y, x1, x2);
                continue;
            }
            const int merged = p.label;
            if (merged == label) continue;
            groups.Merge(label, merged);
            for (tagLabelRun& q : previous)
                if (q.label == merged) q.label = label;
            for (tagLabelRun& q : current)
                if (q.label == merged) q.label = label;
        }
        if (label < 0) label = groups.Open(y, x1, x2);
        current.push_back(tagLabelRun{x1, x2, y, label});
    };
    for (int y = top; y < bottom; ++y) {
        keepAlive();
        current.clear();
        first = 0;
        int start = -1;
        for (int x = left; x < right; ++x) {
            const bool in = isIn(x, y);
            if (in && start < 0) start = x;
            if (!in && start >= 0) {
                closeRun(y, start, x - 1);
                start = -1;
            }
        }
        if (start >= 0) closeRun(y, start, right - 1);
        previous.swap(current);
    }
}

// Groups that gather their runs, for analyses that make components. The
// runs of a group are kept in amortised arrays; their order inside a group
// does not matter, since the component sorts them when it takes them.
struct RunGroups {
    struct tagRunGroup {
        int bActive;
        std::vector<CComp::tagCompRun> runs;
    };
    std::vector<tagRunGroup> groups;

    RunGroups() { groups.reserve(50); }
    int Open(int y, int x1, int x2) {
        groups.push_back(tagRunGroup{1, {CComp::tagCompRun{y, x1, x2}}});
        return static_cast<int>(groups.size()) - 1;
    }
    void Append(int label, int y, int x1, int x2) {
        groups[static_cast<size_t>(label)].runs.push_back(CComp::tagCompRun{y, x1, x2});
    }
    void Merge(int into, int from) {
        auto& target = groups[static_cast<size_t>(into)].runs;
        auto& source = groups[static_cast<size_t>(from)].runs;
        if (target.size() < source.size()) target.swap(source);  // move the smaller set
        target.insert(target.end(), source.begin(), source.end());
        std::vector<CComp::tagCompRun>().swap(source);
        groups[static_cast<size_t>(from)].bActive = 0;
    }
};

}  // namespace run_linking
