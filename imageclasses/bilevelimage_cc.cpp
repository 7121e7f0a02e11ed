// CBiLevelImage: connected components and bounding boxes of the black pixels.
//
//   CCAnalysis   the component list becomes one CComp per black component
//   BBAnalysis   only the bounding rectangle of each component of an area
//
// Both link the horizontal runs of black pixels row by row (run_linking.h):
// one pass over the pixels, no label image. CCAnalysis gathers the runs of
// each group and hands them to the components; BBAnalysis keeps one growing
// box per group and a count of the groups still alive.
#include <algorithm>
#include <vector>

#include "bilevelimage.h"
#include "internal/run_linking.h"

namespace {

// Groups that gather only their inclusive bounding box.
struct BoxGroups {
    struct tagBoxGroup {
        int bActive;
        RECT rcBox;
    };
    std::vector<tagBoxGroup> groups;
    int live = 0;

    BoxGroups() { groups.reserve(50); }
    int Open(int y, int x1, int x2) {
        groups.push_back(tagBoxGroup{1, RECT{x1, y, x2, y}});
        ++live;
        return static_cast<int>(groups.size()) - 1;
    }
    void Append(int label, int y, int x1, int x2) {
        RECT& box = groups[static_cast<size_t>(label)].rcBox;
        box.top = std::min<LONG>(box.top, y);
        box.bottom = std::max<LONG>(box.bottom, y);
        box.right = std::max<LONG>(box.right, x2);
        box.left = std::min<LONG>(box.left, x1);
    }
    void Merge(int into, int from) {
        RECT& box = groups[static_cast<size_t>(into)].rcBox;
        const RECT& other = groups[static_cast<size_t>(from)].rcBox;
        box.left = std::min(box.left, other.left);
        box.top = std::min(box.top, other.top);
        box.right = std::max(box.right, other.right);
        box.bottom = std::max(box.bottom, other.bottom);
        groups[static_cast<size_t>(from)].bActive = 0;
        --live;
    }
};

// The black runs of columns left .. right - 1 of a row; an image without
// pixel arrays (loaded by reference) has none.
auto blackRuns(BYTE* const* lines, int left, int right) {
    return [=](int y, auto& close) {
        if (lines) run_linking::ZeroRuns(lines[y], left, right, close);
    };
}

}  // namespace

int CBiLevelImage::CCAnalysis(int eight) {
    if (!HasPixelArrays()) return 0;
    run_linking::RunGroups groups;
    run_linking::LinkRowRuns(0, m_nHeight, eight ? 1 : 0, m_nWidth / 2 + 1, blackRuns(m_ppLines, 0, m_nWidth),
                             [this] { Progress_KeepAlive(); }, groups);
    // No type: the components keep the type word of a new component.
    InstallRunGroups(groups, nullptr);
    return 1;
}

int CBiLevelImage::BBAnalysis(RECT** out, int* count, CRect area, int eight) {
    if (area.left == -1 && area.top == -1 && area.right == -1 && area.bottom == -1) {
        area.SetRect(0, 0, m_nWidth, m_nHeight);
    } else {
        // Only the sides beyond the image are moved; an area left empty
        // (left >= right or top >= bottom) scans nothing.
        if (area.left < 0) area.left = 0;
        if (area.right > m_nWidth) area.right = m_nWidth;
        if (area.top < 0) area.top = 0;
        if (area.bottom > m_nHeight) area.bottom = m_nHeight;
    }
    if (!out || !count || !HasPixelArrays()) return 0;

    BoxGroups groups;
    run_linking::LinkRowRuns(area.top, area.bottom, eight ? 1 : 0, m_nWidth / 2 + 1,
                             blackRuns(m_ppLines, area.left, area.right), [this] { Progress_KeepAlive(); }, groups);

    CRect* boxes = new CRect[static_cast<size_t>(groups.live)];
    int k = 0;
    for (const auto& group : groups.groups)
        if (group.bActive) boxes[k++] = group.rcBox;
    *out = boxes;
    *count = groups.live;
    return 1;
}
