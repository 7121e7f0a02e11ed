// CComp: run editing with the incremental upkeep of the cached attributes,
// the membership test and the external border list.
//
// The run array and the external border list grow geometrically inside;
// their counts stay exact, so every value and order seen from outside is
// that of arrays reallocated at each change. Walks over the runs of one row
// begin at that row, found by binary search, while the runs are known to be
// in row order, and at the first run otherwise: a walk that skips the runs
// of earlier rows reaches the same run either way.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "comp.h"
#include "image.h"

int CComp::_compareRUN(const void* a, const void* b) {
    const tagCompRun* p = static_cast<const tagCompRun*>(a);
    const tagCompRun* q = static_cast<const tagCompRun*>(b);
    if (p->y != q->y) return p->y < q->y ? -1 : 1;
    if (p->xl != q->xl) return p->xl < q->xl ? -1 : 1;
    return 0;
}

int CComp::_comparePOINT(const void* a, const void* b) {
    const POINT* p = static_cast<const POINT*>(a);
    const POINT* q = static_cast<const POINT*>(b);
    if (p->y != q->y) return p->y < q->y ? -1 : 1;
    if (p->x != q->x) return p->x < q->x ? -1 : 1;
    return 0;
}

// --- Run array primitives ---

void CComp::SetRunArray(tagCompRun* runs, int n, BYTE rowOrder) {
    if (runs != m_pRuns) delete[] m_pRuns;
    m_pRuns = runs;
    m_nRuns = runs ? std::max(n, 0) : 0;
    m_nRunCapacity = m_nRuns;
    m_byRowOrder = rowOrder;
}

int CComp::RowStart(int y) {
    if (m_byRowOrder == ROWS_UNKNOWN) {
        m_byRowOrder = ROWS_ORDERED;
        for (int i = 1; i < m_nRuns; ++i) {
            if (m_pRuns[i].y < m_pRuns[i - 1].y) {
                m_byRowOrder = ROWS_UNORDERED;
                break;
            }
        }
    }
    if (m_byRowOrder != ROWS_ORDERED) return 0;
    const tagCompRun* first =
        std::lower_bound(m_pRuns, m_pRuns + m_nRuns, y, [](const tagCompRun& r, int row) { return r.y < row; });
    return static_cast<int>(first - m_pRuns);
}

// Inserting at a position chosen by row, or right after a run of the same
// row, keeps ordered runs ordered; runs out of order may come into order.
void CComp::NoteRunsChanged() {
    if (m_byRowOrder == ROWS_UNORDERED) m_byRowOrder = ROWS_UNKNOWN;
}

void CComp::InsertRun(int index, const tagCompRun& run) {
    Reserve(m_pRuns, m_nRuns, m_nRunCapacity, m_nRuns + 1);
    std::copy_backward(m_pRuns + index, m_pRuns + m_nRuns, m_pRuns + m_nRuns + 1);
    m_pRuns[index] = run;
    ++m_nRuns;
    NoteRunsChanged();
}

void CComp::EraseRuns(int index, int count) {
    std::copy(m_pRuns + index + count, m_pRuns + m_nRuns, m_pRuns + index);
    m_nRuns -= count;
    NoteRunsChanged();
}

void CComp::AttachRuns(tagCompRun* runs, int n) {
    InvalidateAttributes();
    SetRunArray(runs, n, ROWS_UNKNOWN);
}

void CComp::SortRuns() {
    // The labellings hand over runs in strictly ascending order, which
    // sorting leaves as they are.
    const auto notBefore = [](const tagCompRun& a, const tagCompRun& b) { return _compareRUN(&a, &b) >= 0; };
    if (m_nRuns > 1 && std::adjacent_find(m_pRuns, m_pRuns + m_nRuns, notBefore) != m_pRuns + m_nRuns)
        std::qsort(m_pRuns, static_cast<size_t>(m_nRuns), sizeof(tagCompRun), _compareRUN);
    m_byRowOrder = ROWS_ORDERED;
}

CComp::tagCompRun* CComp::GetRun(int i) {
    if (i < 0 || i >= m_nRuns) return nullptr;
    // The caller may move the run to another row through the pointer.
    m_byRowOrder = ROWS_UNKNOWN;
    return &m_pRuns[i];
}

int CComp::PtInComponent(int x, int y) {
    for (int i = RowStart(y); i < m_nRuns; ++i) {
        const tagCompRun& r = m_pRuns[i];
        if (r.y < y) continue;
        if (r.y > y) return 0;
        if (r.xl <= x && x <= r.xr) return 1;
    }
    return 0;
}

int CComp::PtInComponent(const CPoint& pt) { return PtInComponent(pt.x, pt.y); }

// --- Adding ---

int CComp::AddRun(int y, int xl, int xr, int bUpdate) {
    // Each pass handles what is left of the stretch as a call of its own
    // would: the part right of a run the row holds, or the part left of one,
    // goes round again; the part left of a run inside the stretch goes in
    // first, by a nested call.
    while (xl <= xr) {
        int i = RowStart(y);
        for (; i < m_nRuns; ++i) {
            const tagCompRun& r = m_pRuns[i];
            if (r.y < y) continue;
            if (r.y > y) break;
            if (xl <= r.xr && r.xr <= xr) break;
            if (xl <= r.xl && r.xl <= xr) break;
            if (r.xl <= xl && xr <= r.xr) return m_nRuns;
        }
        if (i == m_nRuns || m_pRuns[i].y > y) {
            InsertStretch(y, xl, xr, bUpdate);
            break;
        }
        const tagCompRun r = m_pRuns[i];
        if (xl <= r.xr && r.xr <= xr) {
            if (r.xl >= xl) AddRun(y, xl, r.xl - 1, bUpdate);
            xl = r.xr + 1;
        } else {
            xr = r.xl - 1;
        }
    }
    return m_nRuns;
}

int CComp::AddPoint(int x, int y) { return AddRun(y, x, x, 0); }

int CComp::AddPoint(CPoint pt) { return AddPoint(pt.x, pt.y); }

void CComp::InsertStretch(int y, int xl, int xr, int bUpdate) {
    const int hadRuns = m_nRuns > 0;
    if (bUpdate) {
        GetSize();
        if (GetCenterX() == COMP_UNDEFINED_CENTER) {
            m_fCenterX = 0.0f;
            m_fCenterY = 0.0f;
        }
        GetColorRGB();
        GetMaxExternalBorder();
        GetBoundingRect();
    }
    int j = RowStart(y);
    while (j < m_nRuns && (m_pRuns[j].y < y || (m_pRuns[j].y == y && m_pRuns[j].xl < xl))) ++j;
    InsertRun(j, tagCompRun{y, xl, xr});
    if (bUpdate)
        UpdateAfterInsert(y, xl, xr, hadRuns);
    else
        ResetAttributes();
    MergeTouching(j);
}

void CComp::UpdateAfterInsert(int y, int xl, int xr, int hadRuns) {
    UpdateMeans(tagCompRun{y, xl, xr}, 1);
    if (!hadRuns) {
        m_rcBounding.SetRect(xl, y, xr, y);
    } else {
        Widen(m_rcBounding, tagCompRun{y, xl, xr});
    }
    UpdateExtBorderRing(y, xl, xr);
    ReleaseIntBorder();
    m_nExtConnections = COMP_UNDEFINED;
    m_nIntConnections = COMP_UNDEFINED;
    ReleaseBoundary();
}

void CComp::MergeTouching(int index) {
    const tagCompRun run = m_pRuns[index];
    int first = index;
    int last = index;
    if (index > 0 && m_pRuns[index - 1].y == run.y && m_pRuns[index - 1].xr == run.xl - 1) first = index - 1;
    if (index + 1 < m_nRuns && m_pRuns[index + 1].y == run.y && m_pRuns[index + 1].xl == run.xr + 1)
        last = index + 1;
    if (first == last) return;
    m_pRuns[first].xr = m_pRuns[last].xr;
    EraseRuns(first + 1, last - first);
}

void CComp::UpdateMeans(const tagCompRun& run, int sign) {
    const int n = run.xr - run.xl + 1;
    const int S = m_nSize;
    // A cached size that cannot hold the run (only a damaged archive gives
    // one) would divide by zero: the three values become undefined instead.
    if (static_cast<long long>(S) + sign * static_cast<long long>(n) <= 0) {
        m_nSize = COMP_UNDEFINED;
        m_fCenterX = COMP_UNDEFINED_CENTER;
        m_fCenterY = COMP_UNDEFINED_CENTER;
        m_dwColor = COMP_UNDEFINED_COLOR;
        return;
    }
    long long sums[3] = {0, 0, 0};
    ChannelSums(run.y, run.xl, run.xr, sums);
    // Mean times size is widened (it passes 2^31 from 8.4 million pixels),
    // and a removal may take away more than the truncated mean accounts for,
    // so the channel is clamped instead of wrapping below 0.
    DWORD colour = 0;
    for (int k = 0; k < 3; ++k) {
        const long long c = (m_dwColor >> (8 * k)) & 0xFF;
        const long long v = (c * S + sign * sums[k]) / (static_cast<long long>(S) + sign * n);
        colour |= static_cast<DWORD>(std::clamp(v, 0LL, 255LL)) << (8 * k);
    }
    m_dwColor = colour;
    // The mixed float and double arithmetic is kept as written: the rounding
    // of each step is part of the result.
    const double mid = run.xl + (run.xr - run.xl) / 2.0;
    if (sign > 0) {
        m_fCenterX = static_cast<float>((mid * n + S * m_fCenterX) / (n + S));
        m_fCenterY = static_cast<float>((S * m_fCenterY + n * run.y) / (n + S));
    } else {
        m_fCenterX = static_cast<float>((S * m_fCenterX - mid * n) / (S - n));
        m_fCenterY = static_cast<float>((S * m_fCenterY - n * run.y) / (S - n));
    }
    m_nSize = S + sign * n;
}

// --- The external border list ---

void CComp::SetExtBorder(const std::vector<POINT>& points) {
    ReleaseExtBorder();
    m_pExtBorder = ExactCopy(points);
    m_nExtBorder = static_cast<int>(points.size());
    m_nExtBorderCapacity = m_nExtBorder;
    m_bExtBorderSorted = true;
}

int CComp::GetMaxExternalBorder() {
    if (m_nExtBorder != COMP_UNDEFINED) return m_nExtBorder;
    std::vector<POINT> points;
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun r = m_pRuns[i];
        for (int x = r.xl - 1; x <= r.xr + 1; ++x) {
            if (!PtInComponent(x, r.y - 1)) points.push_back(POINT{x, r.y - 1});
            if (!PtInComponent(x, r.y + 1)) points.push_back(POINT{x, r.y + 1});
        }
        if (!PtInComponent(r.xl - 1, r.y)) points.push_back(POINT{r.xl - 1, r.y});
        if (!PtInComponent(r.xr + 1, r.y)) points.push_back(POINT{r.xr + 1, r.y});
    }
    std::sort(points.begin(), points.end(), PointBefore);
    points.erase(std::unique(points.begin(), points.end(),
                             [](const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    SetExtBorder(points);
    return m_nExtBorder;
}

// The border after the run {y, xl, xr} was inserted (not merged yet): the
// old points outside the box of the run's eight-neighbourhood, and the ring
// points that no run of rows y - 1 .. y + 1 covers. Only the rows y - 1 ..
// y + 1 of a sorted list change, so those are rewritten in place.
void CComp::UpdateExtBorderRing(int y, int xl, int xr) {
    const int n = xr - xl + 1;
    std::vector<char> above(static_cast<size_t>(n) + 2, 0);
    std::vector<char> below(static_cast<size_t>(n) + 2, 0);
    bool left = false;
    bool right = false;
    int i = RowStart(y - 1);
    const bool ordered = m_byRowOrder == ROWS_ORDERED;
    for (; i < m_nRuns; ++i) {
        const tagCompRun& r = m_pRuns[i];
        if (r.y > y + 1) {
            if (ordered) break;
            continue;
        }
        if (r.y < y - 1 || r.xr < xl - 1 || r.xl > xr + 1) continue;
        if (r.y == y) {
            left = left || (r.xl <= xl - 1 && xl - 1 <= r.xr);
            right = right || (r.xl <= xr + 1 && xr + 1 <= r.xr);
            continue;
        }
        std::vector<char>& row = r.y < y ? above : below;
        const int from = std::max(r.xl, xl - 1) - (xl - 1);
        const int to = std::min(r.xr, xr + 1) - (xl - 1);
        // A run taken over as it is may have xl > xr and cover nothing.
        if (from <= to) std::fill(row.begin() + from, row.begin() + to + 1, 1);
    }
    std::vector<POINT> ring;
    ring.reserve(static_cast<size_t>(2 * n) + 6);
    for (int k = 0; k < n + 2; ++k) {
        if (!above[k]) ring.push_back(POINT{xl - 1 + k, y - 1});
    }
    if (!left) ring.push_back(POINT{xl - 1, y});
    if (!right) ring.push_back(POINT{xr + 1, y});
    for (int k = 0; k < n + 2; ++k) {
        if (!below[k]) ring.push_back(POINT{xl - 1 + k, y + 1});
    }

    const auto inBox = [&](const POINT& p) { return p.y >= y - 1 && p.y <= y + 1 && p.x >= xl - 1 && p.x <= xr + 1; };
    const int count = std::max(m_nExtBorder, 0);
    POINT* const points = m_pExtBorder;
    if (!m_bExtBorderSorted) {
        std::vector<POINT> all;
        all.reserve(static_cast<size_t>(count) + ring.size());
        std::copy_if(points, points + count, std::back_inserter(all), [&](const POINT& p) { return !inBox(p); });
        all.insert(all.end(), ring.begin(), ring.end());
        std::sort(all.begin(), all.end(), PointBefore);
        SetExtBorder(all);
        return;
    }
    const int lo = static_cast<int>(
        std::lower_bound(points, points + count, y - 1, [](const POINT& p, int row) { return p.y < row; }) - points);
    const int hi = static_cast<int>(
        std::upper_bound(points + lo, points + count, y + 1, [](int row, const POINT& p) { return row < p.y; }) -
        points);
    std::vector<POINT> kept;
    std::copy_if(points + lo, points + hi, std::back_inserter(kept), [&](const POINT& p) { return !inBox(p); });
    std::vector<POINT> rows;
    rows.reserve(kept.size() + ring.size());
    std::merge(kept.begin(), kept.end(), ring.begin(), ring.end(), std::back_inserter(rows), PointBefore);

    const int total = count - (hi - lo) + static_cast<int>(rows.size());
    Reserve(m_pExtBorder, count, m_nExtBorderCapacity, total);
    const int tail = lo + static_cast<int>(rows.size());
    std::memmove(m_pExtBorder + tail, m_pExtBorder + hi, sizeof(POINT) * static_cast<size_t>(count - hi));
    std::copy(rows.begin(), rows.end(), m_pExtBorder + lo);
    m_nExtBorder = total;
}

// --- Removing ---

int CComp::RemoveRun(int index, int bUpdate) {
    if (index == RUN_FIRST)
        index = 0;
    else if (index == RUN_LAST)
        index = m_nRuns - 1;
    if (index < 0 || index >= m_nRuns) return m_nRuns;
    if (m_nRuns == 1) {
        Empty();
        return 0;
    }
    if (bUpdate) {
        GetSize();
        GetCenterX();
        GetColorRGB();
    }
    const tagCompRun run = m_pRuns[index];
    EraseRuns(index, 1);
    if (bUpdate)
        UpdateAfterRemove(run);
    else
        ResetAttributes();
    return m_nRuns;
}

void CComp::UpdateAfterRemove(const tagCompRun& run) {
    UpdateMeans(run, -1);
    if (run.xl == m_rcBounding.left || run.xr == m_rcBounding.right || run.y == m_rcBounding.top ||
        run.y == m_rcBounding.bottom)
        m_rcBounding = BoundsOfRuns();
    ReleaseExtBorder();
    ReleaseIntBorder();
    m_nExtConnections = COMP_UNDEFINED;
    m_nIntConnections = COMP_UNDEFINED;
    ReleaseBoundary();
}

int CComp::RemovePoint(int x, int y) {
    int i = RowStart(y);
    const bool ordered = m_byRowOrder == ROWS_ORDERED;
    for (; i < m_nRuns; ++i) {
        const tagCompRun& r = m_pRuns[i];
        if (r.y > y && ordered) return m_nRuns;
        if (r.y == y && r.xl <= x && x <= r.xr) break;
    }
    if (i == m_nRuns) return m_nRuns;
    tagCompRun& r = m_pRuns[i];
    if (r.xl == r.xr) return RemoveRun(i, 1);
    if (x == r.xl) {
        ++r.xl;
    } else if (x == r.xr) {
        --r.xr;
    } else {
        const tagCompRun rest{y, x + 1, r.xr};
        r.xr = x - 1;
        InsertRun(i + 1, rest);
    }
    // The cached values describe the pixels before the removal (and
    // RemoveRun would divide by the stale size): they become undefined. The
    // type word stays, as it does when a one-pixel run goes through RemoveRun.
    InvalidateAttributes();
    return m_nRuns;
}

int CComp::RemovePoint(CPoint pt) { return RemovePoint(pt.x, pt.y); }
