// CComp: run editing with the incremental upkeep of the cached attributes,
// the membership test and the external border list.
//
// The run array and the external border list grow geometrically inside;
// their counts stay exact, so every value and order seen from outside is
// that of arrays reallocated at each change. Walks over the runs of one row
// begin at that row, found by binary search, while the runs are known to be
// in row order, and at the first run otherwise: a walk that skips the runs
// of earlier rows reaches the same run either way.
//
// Runs may lie anywhere in the int plane, so neighbours of a run (one column
// or row beyond it) are formed wide; a border point beyond the int range
// cannot be listed and is left out. A run without pixels (xl > xr), which
// only a caller editing through GetRun can make, holds nothing: the walks
// that add pixels pass over it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "comp.h"
#include "image.h"
#include "internal/run_bounds.h"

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

namespace {

using Run = CComp::tagCompRun;

// Appends the points x = from .. to of row y that lie in the int range.
void AppendRange(std::vector<POINT>& points, long long y, long long from, long long to) {
    if (!run_bounds::InIntRange(y)) return;
    from = std::max<long long>(from, INT_MIN);
    to = std::min<long long>(to, INT_MAX);
    for (long long x = from; x <= to; ++x) points.push_back(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
}

// The runs of row y among maximal runs in row order, as [first, last).
std::pair<const Run*, const Run*> RowOf(const Run* begin, const Run* end, long long y) {
    const Run* first = std::lower_bound(begin, end, y, [](const Run& r, long long row) { return r.y < row; });
    const Run* last = first;
    while (last != end && last->y == y) ++last;
    return {first, last};
}

// Every point outside the pixels of maximal runs in row order (sorted,
// holding pixels, none overlapping or touching another of its row) that is
// 8-adjacent to one of them, in _comparePOINT order, each once. A row's
// points are the columns of the runs of the rows around it, each widened by
// one column on either side, without the row's own runs. Points beyond the
// int range are left out.
std::vector<POINT> BorderOfMaximalRuns(const Run* runs, int n) {
    std::vector<POINT> points;
    const Run* const end = runs + n;
    bool any = false;
    long long done = 0;  // the last row listed, while any
    for (const Run* r = runs; r != end; r = RowOf(r, end, r->y).second) {
        for (long long t = r->y - 1LL; t <= r->y + 1LL; ++t) {
            if (any && t <= done) continue;
            any = true;
            done = t;
            // The widened runs of rows t - 1 .. t + 1, taken in column order.
            std::pair<const Run*, const Run*> rows[3] = {RowOf(runs, end, t - 1), RowOf(runs, end, t),
                                                         RowOf(runs, end, t + 1)};
            const Run* own = rows[1].first;
            const Run* const ownEnd = rows[1].second;
            bool open = false;
            long long from = 0, to = 0;  // the stretch gathered so far, while open
            const auto flush = [&] {
                // Only the row's own runs lie inside the stretch.
                long long x = from;
                for (; own != ownEnd && own->xl <= to; ++own) {
                    AppendRange(points, t, x, own->xl - 1LL);
                    x = own->xr + 1LL;
                }
                AppendRange(points, t, x, to);
            };
            for (;;) {
                int next = -1;
                for (int k = 0; k < 3; ++k) {
                    if (rows[k].first != rows[k].second &&
                        (next < 0 || rows[k].first->xl < rows[next].first->xl))
                        next = k;
                }
                if (next < 0) break;
                const Run& w = *rows[next].first++;
                const long long a = w.xl - 1LL, b = w.xr + 1LL;
                if (open && a <= to + 1) {
                    to = std::max(to, b);
                    continue;
                }
                if (open) flush();
                open = true;
                from = a;
                to = b;
            }
            if (open) flush();
        }
    }
    return points;
}

// The first index from `from` on (up to count) whose point is not before
// the key (before(point) false from there on), found by steps that double
// from `from`: the point sought lies close by.
template <class T, class Before>
int FirstNotBefore(const T* items, int from, int count, Before before) {
    int lo = from, step = 1;
    while (lo < count && before(items[lo])) {
        const int next = static_cast<int>(std::min<long long>(static_cast<long long>(lo) + step, count));
        if (next >= count || !before(items[next]))
            return static_cast<int>(std::partition_point(items + lo + 1, items + next, before) - items);
        lo = next;
        step *= 2;
    }
    return lo;
}

// The same over items 0 .. count - 1 with steps that double back from the
// end: components grow at their last rows.
template <class T, class Before>
int FirstNotBeforeFromEnd(const T* items, int count, Before before) {
    int hi = count, step = 1;
    while (hi > 0 && !before(items[hi - 1])) {
        const int next = std::max(hi - step, 0);
        if (next == 0 || before(items[next - 1]))
            return static_cast<int>(std::partition_point(items + next, items + hi - 1, before) - items);
        hi = next;
        step *= 2;
    }
    return hi;
}

// Sorts runs by row, then first column. Runs in the order a region
// collected them come as a few stretches already in that order (one per
// region merged into it), which are merged pairwise.
void SortInRowOrder(std::vector<Run>& runs) {
    const auto before = [](const Run& a, const Run& b) { return a.y != b.y ? a.y < b.y : a.xl < b.xl; };
    std::vector<size_t> bounds{0};
    for (size_t k = 1; k < runs.size(); ++k)
        if (before(runs[k], runs[k - 1])) bounds.push_back(k);
    bounds.push_back(runs.size());
    if (bounds.size() == 2) return;
    std::vector<Run> merged(runs.size());
    while (bounds.size() > 2) {
        std::vector<size_t> next{0};
        for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
            const auto first = runs.begin() + static_cast<ptrdiff_t>(bounds[i]);
            const auto middle = runs.begin() + static_cast<ptrdiff_t>(bounds[i + 1]);
            const size_t end = i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1];
            std::merge(first, middle, middle, runs.begin() + static_cast<ptrdiff_t>(end),
                       merged.begin() + static_cast<ptrdiff_t>(bounds[i]), before);
            next.push_back(end);
        }
        runs.swap(merged);
        bounds.swap(next);
    }
}

}  // namespace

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
    return FirstNotBeforeFromEnd(m_pRuns, m_nRuns, [y](const tagCompRun& r) { return r.y < y; });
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
    const auto refused = [](const tagCompRun& r) { return !run_bounds::Admissible(r.xl, r.xr); };
    const int kept = runs ? static_cast<int>(std::remove_if(runs, runs + std::max(n, 0), refused) - runs) : 0;
    if (kept == 0) {
        delete[] runs;
        runs = nullptr;
    }
    SetRunArray(runs, kept, ROWS_UNKNOWN);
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
    if (run_bounds::Admissible(xl, xr)) AddStretch(y, xl, xr, bUpdate);
    return m_nRuns;
}

void CComp::AddStretch(int y, int xl, int xr, int bUpdate) {
    // Each pass handles what is left of the stretch as a call of its own
    // would: the part right of a run the row holds, or the part left of one,
    // goes round again; when a run lies inside the stretch, the part left of
    // it goes in first and the part right of it waits. A stack of waiting
    // parts instead of nested calls: runs of a row out of column order (as
    // an archive may hold them) can split a stretch once per run.
    std::vector<tagCompRun> waiting;
    bool more = xl <= xr;
    while (more) {
        int i = RowStart(y);
        bool covered = false;
        for (; i < m_nRuns; ++i) {
            const tagCompRun& r = m_pRuns[i];
            if (r.y < y || r.xl > r.xr) continue;
            if (r.y > y) break;
            if (xl <= r.xr && r.xr <= xr) break;
            if (xl <= r.xl && r.xl <= xr) break;
            if (r.xl <= xl && xr <= r.xr) {
                covered = true;
                break;
            }
        }
        bool done = true;  // nothing of this part is left to place
        if (!covered && (i == m_nRuns || m_pRuns[i].y > y)) {
            InsertStretch(y, xl, xr, bUpdate);
        } else if (!covered) {
            // The parts are cut without forming a column beyond the int range.
            const tagCompRun r = m_pRuns[i];
            if (xl <= r.xr && r.xr <= xr) {
                if (r.xl >= xl) {
                    if (r.xr < xr) waiting.push_back(tagCompRun{y, r.xr + 1, xr});
                    done = r.xl == xl;
                    if (!done) xr = r.xl - 1;
                } else {
                    done = r.xr == xr;
                    if (!done) xl = r.xr + 1;
                }
            } else {
                done = r.xl == xl;
                if (!done) xr = r.xl - 1;
            }
        }
        if (done) {
            more = !waiting.empty();
            if (more) {
                xl = waiting.back().xl;
                xr = waiting.back().xr;
                waiting.pop_back();
            }
        }
    }
}

// A new component fed its runs one by one with the upkeep, as the colour
// segmentation builds its regions: only the centre and the colour depend
// on the order of the runs (each step rounds), and they depend on nothing
// but the runs met so far, so they are brought along run by run in the
// given order. The runs, the size, the rectangle and the border list end
// as those of the pixel set, whatever the order, and are made once from
// the runs in row order. This holds for pairwise disjoint runs inside the
// image, added to a component without runs whose attributes are undefined
// (every AddRun then inserts its whole run, and none finds its centre or
// colour undefined again); anything else takes the calls themselves.
void CComp::AddRunsKept(const tagCompRun* runs, int n, const long long* sums) {
    if (n <= 0) return;
    const auto inImage = [this](const tagCompRun& r) {
        return r.y >= 0 && r.y < m_pImage->GetHeight() && r.xl >= 0 && r.xl <= r.xr && r.xr < m_pImage->GetWidth();
    };
    bool fresh = m_nRuns == 0 && m_pImage && m_nSize == COMP_UNDEFINED && m_fCenterX == COMP_UNDEFINED_CENTER &&
                 m_dwColor == COMP_UNDEFINED_COLOR && m_nCountedPixels < 0 && m_nExtBorder == COMP_UNDEFINED &&
                 m_rcBounding.IsRectNull() && std::all_of(runs, runs + n, inImage);
    std::vector<tagCompRun> sorted;
    if (fresh) {
        sorted.assign(runs, runs + n);
        SortInRowOrder(sorted);
        for (size_t k = 1; k < sorted.size() && fresh; ++k)
            fresh = sorted[k].y != sorted[k - 1].y || sorted[k].xl > sorted[k - 1].xr;
    }
    if (!fresh) {
        for (int k = 0; k < n; ++k) AddRun(runs[k].y, runs[k].xl, runs[k].xr, 1);
        return;
    }
    // What the first call finds before it inserts: size 0, centre 0, no
    // pixel counted yet.
    m_nSize = 0;
    m_fCenterX = 0.0f;
    m_fCenterY = 0.0f;
    m_nCountedPixels = 0;
    for (int k = 0; k < n; ++k) UpdateMeans(runs[k], 1, sums ? sums + 3 * k : nullptr);
    // Runs of a row that touch become one, as each insertion merges them.
    std::vector<tagCompRun> joined;
    joined.reserve(sorted.size());
    for (const tagCompRun& r : sorted) {
        if (!joined.empty() && joined.back().y == r.y && joined.back().xr + 1 == r.xl)
            joined.back().xr = r.xr;
        else
            joined.push_back(r);
    }
    SetRunArray(CopyArray(joined.data(), static_cast<int>(joined.size())), static_cast<int>(joined.size()),
                ROWS_ORDERED);
    m_rcBounding = BoundsOfRuns();
    SetExtBorder(BorderOfMaximalRuns(m_pRuns, m_nRuns));
    ReleaseIntBorder();
    m_nExtConnections = COMP_UNDEFINED;
    m_nIntConnections = COMP_UNDEFINED;
    ReleaseBoundary();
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
    // A neighbour without pixels touches nothing.
    const auto joins = [&](const tagCompRun& left, const tagCompRun& right) {
        return left.y == right.y && left.xl <= left.xr && right.xl <= right.xr &&
               static_cast<long long>(left.xr) + 1 == right.xl;
    };
    int first = index;
    int last = index;
    if (index > 0 && joins(m_pRuns[index - 1], run)) first = index - 1;
    if (index + 1 < m_nRuns && joins(run, m_pRuns[index + 1])) last = index + 1;
    if (first == last) return;
    m_pRuns[first].xr = m_pRuns[last].xr;
    EraseRuns(first + 1, last - first);
}

void CComp::UpdateMeans(const tagCompRun& run, int sign, const long long* sums) {
    const long long n = static_cast<long long>(run.xr) - run.xl + 1;
    const int S = m_nSize;
    // A cached size that cannot hold the run (only a damaged archive gives
    // one) would divide by zero: the three values become undefined instead.
    if (S + sign * n <= 0) {
        m_nSize = COMP_UNDEFINED;
        m_fCenterX = COMP_UNDEFINED_CENTER;
        m_fCenterY = COMP_UNDEFINED_CENTER;
        m_dwColor = COMP_UNDEFINED_COLOR;
        m_nCountedPixels = -1;
        return;
    }
    UpdateColour(run, sign, sums);
    // The mixed float and double arithmetic is kept as written: the rounding
    // of each step is part of the result. Only the integer parts are formed
    // wide (a row times a run length passes 2^31), and converted as the int
    // values they stand for would be.
    const double mid = run.xl + static_cast<double>(static_cast<long long>(run.xr) - run.xl) / 2.0;
    const float rowPixels = static_cast<float>(static_cast<double>(n) * run.y);
    const long long total = S + sign * n;
    if (sign > 0) {
        m_fCenterX = static_cast<float>((mid * static_cast<double>(n) + S * m_fCenterX) / static_cast<double>(total));
        m_fCenterY = static_cast<float>((S * m_fCenterY + rowPixels) / static_cast<float>(total));
    } else {
        m_fCenterX = static_cast<float>((S * m_fCenterX - mid * static_cast<double>(n)) / static_cast<double>(total));
        m_fCenterY = static_cast<float>((S * m_fCenterY - rowPixels) / static_cast<float>(total));
    }
    m_nSize = static_cast<int>(total);
}

// Only the pixels inside the image count, so the mean moves by the counted
// pixels of the run over those the component held before. Their number is
// kept along, so only the first update after the attributes were reset
// pays for a pass over the runs.
void CComp::UpdateColour(const tagCompRun& run, int sign, const long long* given) {
    const long long n = CountedPixels(run.y, run.xl, run.xr);
    // Without an image every pixel counts, as the size says; else the run
    // array already holds the change.
    long long before = m_nSize;
    if (m_pImage) before = m_nCountedPixels >= 0 ? m_nCountedPixels : CountedPixels() - sign * n;
    m_nCountedPixels = before + sign * n;
    if (m_nCountedPixels <= 0) {
        m_dwColor = COMP_UNDEFINED_COLOR;
        return;
    }
    long long sums[3] = {0, 0, 0};
    if (given)
        std::copy_n(given, 3, sums);
    else
        ChannelSums(run.y, run.xl, run.xr, sums);
    // Mean times size is widened (it passes 2^31 from 8.4 million pixels),
    // and a removal may take away more than the truncated mean accounts for,
    // so the channel is clamped instead of wrapping below 0.
    DWORD colour = 0;
    for (int k = 0; k < 3; ++k) {
        const long long c = (m_dwColor >> (8 * k)) & 0xFF;
        const long long v = (c * before + sign * sums[k]) / m_nCountedPixels;
        colour |= static_cast<DWORD>(std::clamp(v, 0LL, 255LL)) << (8 * k);
    }
    m_dwColor = colour;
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
    const bool allHoldPixels =
        std::all_of(m_pRuns, m_pRuns + m_nRuns, [](const tagCompRun& r) { return r.xl <= r.xr; });
    if (allHoldPixels) {
        // The list depends only on the pixels, which the maximal runs hold.
        const std::vector<tagCompRun> runs = MaximalRuns(std::vector<tagCompRun>(m_pRuns, m_pRuns + m_nRuns));
        SetExtBorder(BorderOfMaximalRuns(runs.data(), static_cast<int>(runs.size())));
        return m_nExtBorder;
    }
    // A run without pixels (made through GetRun) still offers the points
    // around its ends.
    std::vector<POINT> points;
    const auto candidate = [&](long long x, long long y) {
        if (!run_bounds::InIntRange(x) || !run_bounds::InIntRange(y)) return;
        if (!PtInComponent(static_cast<int>(x), static_cast<int>(y)))
            points.push_back(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
    };
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun r = m_pRuns[i];
        for (long long x = r.xl - 1LL; x <= r.xr + 1LL; ++x) {
            candidate(x, r.y - 1LL);
            candidate(x, r.y + 1LL);
        }
        candidate(r.xl - 1LL, r.y);
        candidate(r.xr + 1LL, r.y);
    }
    std::sort(points.begin(), points.end(), PointBefore);
    points.erase(std::unique(points.begin(), points.end(),
                             [](const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    SetExtBorder(points);
    return m_nExtBorder;
}

namespace {

// Which columns of the rows above and below a new run its neighbours cover,
// kept between updates so that an update allocates only when a run is
// longer than any before.
std::vector<char>& RingCover() {
    static thread_local std::vector<char> cover;
    return cover;
}

bool PointBeforeKey(const POINT& p, long long y, long long x) { return p.y < y || (p.y == y && p.x < x); }


}  // namespace

// The border after the run {y, xl, xr} was inserted (not merged yet): the
// old points outside the box of the run's eight-neighbourhood, and the ring
// points that no run of rows y - 1 .. y + 1 covers. Only the rows y - 1 ..
// y + 1 of a sorted list change: in each, the points inside the box give
// way to the ring points of that row, and the stretches between shift by
// what the rows before them gained or lost. The box is formed wide; ring
// points beyond the int range are left out, as the full computation leaves
// them.
void CComp::UpdateExtBorderRing(int y, int xl, int xr) {
    const long long n = static_cast<long long>(xr) - xl + 1;
    const long long left = xl - 1LL, right = xr + 1LL, up = y - 1LL, down = y + 1LL;
    const size_t width = static_cast<size_t>(n) + 2;
    std::vector<char>& cover = RingCover();
    cover.assign(2 * width, 0);
    char* const above = cover.data();
    char* const below = above + width;
    bool leftCovered = false;
    bool rightCovered = false;
    int i = RowStart(run_bounds::InIntRange(up) ? static_cast<int>(up) : y);
    const bool ordered = m_byRowOrder == ROWS_ORDERED;
    for (; i < m_nRuns; ++i) {
        const tagCompRun& r = m_pRuns[i];
        if (r.y > down) {
            if (ordered) break;
            continue;
        }
        if (r.y < up || r.xr < left || r.xl > right) continue;
        if (r.y == y) {
            leftCovered = leftCovered || (r.xl <= left && left <= r.xr);
            rightCovered = rightCovered || (r.xl <= right && right <= r.xr);
            continue;
        }
        char* const row = r.y < y ? above : below;
        const long long from = std::max<long long>(r.xl, left) - left;
        const long long to = std::min<long long>(r.xr, right) - left;
        // A run without pixels (xl > xr) covers nothing.
        if (from <= to) std::fill(row + from, row + to + 1, 1);
    }

    // The ring points of the three rows, left to right: out(point) for each.
    const auto inRange = [](long long v) { return run_bounds::InIntRange(v); };
    const auto ringRow = [&](int part, auto out) {
        const long long row = part == 0 ? up : part == 1 ? static_cast<long long>(y) : down;
        if (!inRange(row)) return;
        const auto point = [&](long long x) {
            if (inRange(x)) out(POINT{static_cast<LONG>(x), static_cast<LONG>(row)});
        };
        if (part == 1) {
            if (!leftCovered) point(left);
            if (!rightCovered) point(right);
            return;
        }
        const char* const covered = part == 0 ? above : below;
        for (size_t k = 0; k < width; ++k)
            if (!covered[k]) point(left + static_cast<long long>(k));
    };

    const int count = std::max(m_nExtBorder, 0);
    if (!m_bExtBorderSorted) {
        const auto inBox = [&](const POINT& p) { return p.y >= up && p.y <= down && p.x >= left && p.x <= right; };
        std::vector<POINT> all;
        std::copy_if(m_pExtBorder, m_pExtBorder + count, std::back_inserter(all),
                     [&](const POINT& p) { return !inBox(p); });
        for (int part = 0; part < 3; ++part) ringRow(part, [&](const POINT& p) { all.push_back(p); });
        std::sort(all.begin(), all.end(), PointBefore);
        SetExtBorder(all);
        return;
    }

    // The box of each row, [boxBegin, boxEnd), and the ring points that
    // replace it.
    int boxBegin[3], boxEnd[3], ring[3];
    int from = 0;
    for (int part = 0; part < 3; ++part) {
        const long long row = part == 0 ? up : part == 1 ? static_cast<long long>(y) : down;
        const POINT* const points = m_pExtBorder;
        // The first box is looked for from the end of the list, the others
        // and the ends close after it.
        const auto before = [&](long long x) { return [&, x](const POINT& p) { return PointBeforeKey(p, row, x); }; };
        boxBegin[part] = part == 0 ? FirstNotBeforeFromEnd(points, count, before(left))
                                   : FirstNotBefore(points, from, count, before(left));
        boxEnd[part] = FirstNotBefore(points, boxBegin[part], count, before(right + 1));
        from = boxEnd[part];
        ring[part] = 0;
        ringRow(part, [&](const POINT&) { ++ring[part]; });
    }
    // The stretches after each box move by the shift of all boxes up to it.
    int shift[3];
    int total = 0;
    for (int part = 0; part < 3; ++part) {
        total += ring[part] - (boxEnd[part] - boxBegin[part]);
        shift[part] = total;
    }
    total += count;
    Reserve(m_pExtBorder, count, m_nExtBorderCapacity, total);
    POINT* const points = m_pExtBorder;
    const int stretchEnd[3] = {boxBegin[1], boxBegin[2], count};
    const auto move = [&](int part) {
        std::memmove(points + boxEnd[part] + shift[part], points + boxEnd[part],
                     sizeof(POINT) * static_cast<size_t>(stretchEnd[part] - boxEnd[part]));
    };
    // Stretches moving right go first, the last first; then those moving
    // left, the first first: no move overwrites a stretch still to move.
    for (int part = 2; part >= 0; --part)
        if (shift[part] > 0) move(part);
    for (int part = 0; part < 3; ++part)
        if (shift[part] < 0) move(part);
    for (int part = 0; part < 3; ++part) {
        POINT* out = points + boxBegin[part] + (part > 0 ? shift[part - 1] : 0);
        ringRow(part, [&](const POINT& p) { *out++ = p; });
    }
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
