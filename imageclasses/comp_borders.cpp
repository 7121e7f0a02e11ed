// CComp: the internal border list and the connection counts derived from
// it, the connections, overlap and centre distance of two components, the
// boundary polygon and thinning.
//
// Membership goes through PtInComponent, so runs taken over as they are
// answer as its walk does. The boundary is traced on a byte grid over the
// component's pixels: from the first pixel of the first run, heading east,
// each step tries the directions from a quarter turn counter-clockwise on
// round clockwise and takes the first pixel of the component, so the outline
// is followed clockwise on the screen with the outside on the left.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "comp.h"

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
constexpr BYTE kPixel = 1;

bool Adjacent(const POINT& p, const POINT& q) {
    return (p.x != q.x || p.y != q.y) && std::abs(p.x - q.x) <= 1 && std::abs(p.y - q.y) <= 1;
}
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
        for (int x = r.xl; x <= r.xr; ++x) {
            if (PtInComponent(x, r.y)) points.push_back(POINT{x, r.y});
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
            if (!PtInComponent(p.x + kNeighbourX[k], p.y + kNeighbourY[k])) ++count;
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
        int k = 0;
        if (sorted)
            k = static_cast<int>(
                std::lower_bound(theirs, theirs + m, p.y - 1, [](const POINT& q, int row) { return q.y < row; }) -
                theirs);
        else
            while (k < m && theirs[k].y < p.y - 1) ++k;
        for (; k < m && theirs[k].y <= p.y + 1; ++k) {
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
std::vector<POINT> CComp::TraceBoundary(const CRect& rc) {
    const long long width = static_cast<long long>(rc.right) - rc.left + 1;
    const long long height = static_cast<long long>(rc.bottom) - rc.top + 1;
    std::vector<BYTE> grid(static_cast<size_t>(width * height), 0);
    const auto cell = [&](long long x, long long y) -> BYTE& { return grid[static_cast<size_t>(y * width + x)]; };
    long long pixels = 0;
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun& r = m_pRuns[i];
        for (int x = r.xl; x <= r.xr; ++x) {
            BYTE& c = cell(static_cast<long long>(x) - rc.left, static_cast<long long>(r.y) - rc.top);
            pixels += c == 0;
            c = kPixel;
        }
    }

    const POINT start{m_pRuns[0].xl - rc.left, m_pRuns[0].y - rc.top};
    std::vector<POINT> polygon{start};
    POINT current = start;
    int direction = kEast;
    for (long long steps = 0; steps <= 8 * pixels; ++steps) {
        int k = 0;
        int heading = 0;
        POINT next{};
        for (; k < 8; ++k) {
            heading = (direction + kTrialOffsets[k]) % 8;
            next = POINT{current.x + kStepX[heading], current.y + kStepY[heading]};
            if (next.x >= 0 && next.x < width && next.y >= 0 && next.y < height && cell(next.x, next.y) == kPixel)
                break;
        }
        if (k == 8) break;  // a single pixel: nothing to follow
        if (kTrialOffsets[k] != 0) polygon.push_back(current);
        current = next;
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
        int e = 2 * std::abs(p[j].x - p[i].x) - 1;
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
        if (p[before].*b == p[i].*b && (p[i].*a - p[before].*a) * sa > 0) {
            p[i].*a += sa;
            horizontal = !horizontal;
            --e;
        }
        if (p[j].*a == p[after].*a && (p[after].*b - p[j].*b) * sb > 0) {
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
    // The trace caches the bounding rectangle, but its grid spans the pixels
    // of the runs themselves: that is the cached rectangle whenever it is up
    // to date, and a stale one (as a damaged archive gives) must not place
    // pixels outside the grid.
    GetBoundingRect();
    CRect rc;
    if (!PixelBounds(rc)) return m_pBoundary;  // runs without pixels: nothing to trace

    std::vector<POINT> polygon = TraceBoundary(rc);
    if (bAxisSteps) InsertAxisSteps(polygon);
    for (POINT& p : polygon) {
        p.x += rc.left;
        p.y += rc.top;
    }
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
    const auto qualifies = [this](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (!PtInComponent(x + dx, y - 1) || !PtInComponent(x + dx, y + 1)) return false;
        }
        return true;
    };
    std::vector<tagCompRun> runs;
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun r = m_pRuns[i];
        int x = r.xl + 1;
        while (true) {
            while (x < r.xr && !qualifies(x, r.y)) ++x;
            if (x >= r.xr) break;
            int e = x + 1;
            while (e < r.xr && qualifies(e, r.y)) ++e;
            runs.push_back(tagCompRun{r.y, x, e - 1});
            x = e + 1;
        }
    }
    ResetAttributes();
    // The kept runs come in the order of the old ones.
    const BYTE order = m_byRowOrder == ROWS_ORDERED ? ROWS_ORDERED : ROWS_UNKNOWN;
    SetRunArray(ExactCopy(runs), static_cast<int>(runs.size()), order);
}
