// CComp: the internal border list and the connection counts derived from
// it, the connections, overlap and centre distance of two components, the
// boundary polygon and thinning.
//
// Membership goes through PtInComponent, so runs taken over as they are
// answer as its walk does. The boundary is traced over the component's
// pixels: from the first pixel of the first run, heading east, each step
// tries the directions from a quarter turn counter-clockwise on round
// clockwise and takes the first pixel of the component, so the outline is
// followed clockwise on the screen with the outside on the left. The pixels
// are looked up in their maximal runs rather than in a grid over the
// bounding rectangle, which the runs may spread across the whole int plane.
//
// Neighbours are formed wide: a neighbour beyond the int range is never a
// pixel of the component.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "comp.h"
#include "internal/run_bounds.h"

namespace {
// The eight neighbours of a pixel, clockwise from the upper left.
constexpr int kNeighbourX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kNeighbourY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Tracing directions, clockwise from north (rows grow downwards), and the
// trial order as offsets added to the current direction.
constexpr int kStepX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kStepY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int kTrialOffsets[8] = {6, 7, 0, 1, 2, 3, 4, 5};
constexpr int kEast = 2;

long long Distance(LONG a, LONG b) { return std::abs(static_cast<long long>(a) - b); }

bool Adjacent(const POINT& p, const POINT& q) {
    return (p.x != q.x || p.y != q.y) && Distance(p.x, q.x) <= 1 && Distance(p.y, q.y) <= 1;
}

// Membership in a set of maximal runs in row order, by binary search.
class PixelSet {
public:
    explicit PixelSet(std::vector<CComp::tagCompRun> runs) : m_runs(std::move(runs)) {}
    bool Has(long long x, long long y) const {
        if (!run_bounds::InIntRange(x) || !run_bounds::InIntRange(y)) return false;
        // The last run that starts at or before (x, y) in row order.
        const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), std::make_pair(y, x),
                                            [](const std::pair<long long, long long>& p, const CComp::tagCompRun& r) {
                                                return p.first < r.y || (p.first == r.y && p.second < r.xl);
                                            });
        if (after == m_runs.begin()) return false;
        const CComp::tagCompRun& r = *(after - 1);
        return r.y == y && x <= r.xr;
    }
    long long Pixels() const {
        long long n = 0;
        for (const CComp::tagCompRun& r : m_runs) n += static_cast<long long>(r.xr) - r.xl + 1;
        return n;
    }

private:
    std::vector<CComp::tagCompRun> m_runs;
};
}  // namespace

// --- The internal border list and the connection counts ---

void CComp::SetIntBorder(const std::vector<POINT>& points) {
    ReleaseIntBorder();
    m_pIntBorder = ExactCopy(points);
    m_nIntBorder = static_cast<int>(points.size());
}

int CComp::GetMaxInternalBorder() {
    if (m_nIntBorder != COMP_UNDEFINED) return m_nIntBorder;
    std::vector<POINT> points;
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun r = m_pRuns[i];
        for (long long x = r.xl; x <= r.xr; ++x) {
            if (PtInComponent(static_cast<int>(x), r.y)) points.push_back(POINT{static_cast<LONG>(x), r.y});
        }
    }
    std::sort(points.begin(), points.end(), PointBefore);
    SetIntBorder(points);
    return m_nIntBorder;
}

int CComp::GetExternalConnections() {
    if (m_nExtConnections != COMP_UNDEFINED) return m_nExtConnections;
    const int n = GetMaxInternalBorder();
    if (n == COMP_UNDEFINED) return m_nExtConnections;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const POINT p = m_pIntBorder[i];
        for (int k = 0; k < 8; ++k) {
            const long long x = static_cast<long long>(p.x) + kNeighbourX[k];
            const long long y = static_cast<long long>(p.y) + kNeighbourY[k];
            if (!run_bounds::InIntRange(x) || !run_bounds::InIntRange(y) ||
                !PtInComponent(static_cast<int>(x), static_cast<int>(y)))
                ++count;
        }
    }
    m_nExtConnections = count;
    return m_nExtConnections;
}

int CComp::GetInternalConnections() {
    if (m_nIntConnections == COMP_UNDEFINED) {
        const int s = GetSize();
        const int e = GetExternalConnections();
        if (s != COMP_UNDEFINED && e != COMP_UNDEFINED) m_nIntConnections = static_cast<int>(8LL * s - e);
    }
    return m_nIntConnections;
}

// --- Two components ---

int CComp::ComputeConnections(CComp& other) {
    const int n = GetMaxInternalBorder();
    const int m = std::max(other.GetMaxInternalBorder(), 0);
    const POINT* theirs = other.m_pIntBorder;
    // The walk for each point skips other's points of rows before p.y - 1
    // and stops at the first of a row after p.y + 1. In a sorted list (every
    // list built here is) the points it skips are found by binary search; a
    // list read from an archive may be in any order and is walked as it is.
    const bool sorted = std::is_sorted(theirs, theirs + m, PointBefore);
    long long count = 0;
    for (int i = 0; i < n; ++i) {
        const POINT p = m_pIntBorder[i];
        const long long up = p.y - 1LL, down = p.y + 1LL;
        int k = 0;
        if (sorted)
            k = static_cast<int>(
                std::lower_bound(theirs, theirs + m, up, [](const POINT& q, long long row) { return q.y < row; }) -
                theirs);
        else
            while (k < m && theirs[k].y < up) ++k;
        for (; k < m && theirs[k].y <= down; ++k) {
            if (Adjacent(p, theirs[k])) ++count;
        }
    }
    return static_cast<int>(count);
}

int CComp::ComputeConnections(CComp* other) { return ComputeConnections(*other); }

int CComp::ComputeOverlapping(CComp& other) {
    long long total = 0;
    int start = 0;
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun& r = m_pRuns[i];
        while (start < other.m_nRuns && other.m_pRuns[start].y < r.y) ++start;
        for (int k = start; k < other.m_nRuns && other.m_pRuns[k].y == r.y; ++k) {
            const tagCompRun& q = other.m_pRuns[k];
            const long long common = static_cast<long long>(std::min(r.xr, q.xr)) - std::max(r.xl, q.xl) + 1;
            if (common > 0) total += common;
        }
    }
    return static_cast<int>(total);
}

double CComp::ComputeEuclidianDistance(CComp& other) {
    // Single precision throughout, as the distance has always been taken.
    const float dx = GetCenterX() - other.GetCenterX();
    const float dy = GetCenterY() - other.GetCenterY();
    const float squares = dx * dx + dy * dy;
    return std::sqrt(squares);
}

// --- The boundary ---

// The trace stops when it is back at the start pixel. One that has not come
// back after 8 steps per pixel has repeated a pixel and heading, so it would
// circle for ever, and stops there instead: that happens when the first run
// is not the top-left one (runs taken over unsorted) and the start pixel
// lies off the outline that the trace reaches.
std::vector<POINT> CComp::TraceBoundary() {
    const PixelSet pixels(MaximalRuns(std::vector<tagCompRun>(m_pRuns, m_pRuns + m_nRuns)));
    const POINT start{m_pRuns[0].xl, m_pRuns[0].y};
    std::vector<POINT> polygon{start};
    POINT current = start;
    int direction = kEast;
    for (long long steps = 0, limit = 8 * pixels.Pixels(); steps <= limit; ++steps) {
        int k = 0;
        int heading = 0;
        for (; k < 8; ++k) {
            heading = (direction + kTrialOffsets[k]) % 8;
            if (pixels.Has(static_cast<long long>(current.x) + kStepX[heading],
                           static_cast<long long>(current.y) + kStepY[heading]))
                break;
        }
        if (k == 8) break;  // a single pixel: nothing to follow
        if (kTrialOffsets[k] != 0) polygon.push_back(current);
        current = POINT{current.x + kStepX[heading], current.y + kStepY[heading]};
        direction = heading;
        if (current.x == start.x && current.y == start.y) break;
    }
    return polygon;
}

void CComp::InsertAxisSteps(std::vector<POINT>& p) {
    for (long i = 0; i < static_cast<long>(p.size()); ++i) {
        const long c = static_cast<long>(p.size());
        const long j = (i + 1) % c;
        if (p[i].x == p[j].x || p[i].y == p[j].y) continue;
        const long before = (i - 1 + c) % c;
        const long after = (i + 2) % c;
        // Every point lies within the component's rectangle, which may span
        // more than the int range: differences are taken wide.
        long long e = 2 * Distance(p[j].x, p[i].x) - 1;
        const int sy = p[j].y < p[i].y ? -1 : 1;
        const int sx = p[j].x > p[i].x ? 1 : -1;
        // Up and right or down and left begins with a horizontal step. A
        // first step that continues the edge before, or a last step that
        // continues the edge after, is taken into that edge. a is the axis
        // of the first step, b the other one.
        bool horizontal = sx != sy;
        LONG POINT::*const a = horizontal ? &POINT::x : &POINT::y;
        LONG POINT::*const b = horizontal ? &POINT::y : &POINT::x;
        const int sa = horizontal ? sx : sy;
        const int sb = horizontal ? sy : sx;
        if (p[before].*b == p[i].*b && (static_cast<long long>(p[i].*a) - p[before].*a) * sa > 0) {
            p[i].*a += sa;
            horizontal = !horizontal;
            --e;
        }
        if (p[j].*a == p[after].*a && (static_cast<long long>(p[after].*b) - p[j].*b) * sb > 0) {
            p[j].*b -= sb;
            --e;
        }
        if (e < 0) {
            // One step joined at both ends: point i now coincides with point j.
            p.erase(p.begin() + i);
            --i;
            continue;
        }
        std::vector<POINT> steps(static_cast<size_t>(e));
        POINT q = p[i];
        for (POINT& s : steps) {
            if (horizontal)
                q.x += sx;
            else
                q.y += sy;
            horizontal = !horizontal;
            s = q;
        }
        p.insert(p.begin() + i + 1, steps.begin(), steps.end());
        i += e;
    }
}

POINT* CComp::GetBoundary(int bAxisSteps) {
    if (m_pBoundary || m_nRuns == 0) return m_pBoundary;
    // The trace caches the bounding rectangle, as it always has; its pixels
    // are those of the runs themselves, whatever a stale rectangle (as a
    // damaged archive gives) says.
    GetBoundingRect();
    if (m_pRuns[0].xl > m_pRuns[0].xr) return m_pBoundary;  // the start is no pixel: nothing to trace

    std::vector<POINT> polygon = TraceBoundary();
    if (bAxisSteps) InsertAxisSteps(polygon);
    m_pBoundary = ExactCopy(polygon);
    m_nBoundary = static_cast<int>(polygon.size());
    return m_pBoundary;
}

int CComp::GetMaxBoundary() {
    if (!m_pBoundary) GetBoundary(1);
    return m_nBoundary;
}

// --- Thinning ---

void CComp::Thin() {
    // x stays when the three pixels above it and the three below it belong
    // to the component; its left and right neighbours lie in its run.
    const auto qualifies = [this](long long x, int y) {
        if (y == INT_MIN || y == INT_MAX) return false;  // a row beyond the range holds nothing
        for (long long dx = -1; dx <= 1; ++dx) {
            if (!PtInComponent(static_cast<int>(x + dx), y - 1) || !PtInComponent(static_cast<int>(x + dx), y + 1))
                return false;
        }
        return true;
    };
    std::vector<tagCompRun> runs;
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun r = m_pRuns[i];
        long long x = r.xl + 1LL;
        while (true) {
            while (x < r.xr && !qualifies(x, r.y)) ++x;
            if (x >= r.xr) break;
            long long e = x + 1;
            while (e < r.xr && qualifies(e, r.y)) ++e;
            runs.push_back(tagCompRun{r.y, static_cast<int>(x), static_cast<int>(e - 1)});
            x = e + 1;
        }
    }
    ResetAttributes();
    // The kept runs come in the order of the old ones.
    const BYTE order = m_byRowOrder == ROWS_ORDERED ? ROWS_ORDERED : ROWS_UNKNOWN;
    SetRunArray(ExactCopy(runs), static_cast<int>(runs.size()), order);
}
