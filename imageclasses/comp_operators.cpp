// CComp: the set operators on the pixel sets, Merge, the drawing region, the
// mean colour in HLS and the debug traces. Assignment lives with the life
// cycle in comp.cpp.
//
// The compound operators edit the runs through AddRun and RemoveRun, so
// they keep the runs in order, reset the cached attributes when the pixels
// change, and leave them alone when nothing changes. Merge rebuilds both run
// arrays as maximal runs from the pixel sets of the four inputs.
#include <algorithm>
#include <climits>
#include <vector>

#include "comp.h"
#include "varnelt.h"

namespace {
using Run = CComp::tagCompRun;
}  // namespace

std::vector<CComp::tagCompRun> CComp::MaximalRuns(std::vector<tagCompRun> runs) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.xl > r.xr; }), runs.end());
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.y != b.y ? a.y < b.y : a.xl < b.xl; });
    std::vector<Run> out;
    for (const Run& r : runs) {
        if (!out.empty() && out.back().y == r.y && static_cast<long long>(r.xl) <= out.back().xr + 1LL)
            out.back().xr = std::max(out.back().xr, r.xr);
        else
            out.push_back(r);
    }
    return out;
}

namespace {
// The pixels of a that b does not hold; both maximal runs in row order.
std::vector<Run> Without(const std::vector<Run>& a, const std::vector<Run>& b) {
    std::vector<Run> out;
    size_t k = 0;
    for (const Run& r : a) {
        while (k < b.size() && (b[k].y < r.y || (b[k].y == r.y && b[k].xr < r.xl))) ++k;
        long long from = r.xl;
        for (size_t m = k; m < b.size() && b[m].y == r.y && b[m].xl <= r.xr; ++m) {
            if (b[m].xl > from) out.push_back(Run{r.y, static_cast<int>(from), b[m].xl - 1});
            from = std::max(from, b[m].xr + 1LL);
        }
        if (from <= r.xr) out.push_back(Run{r.y, static_cast<int>(from), r.xr});
    }
    return out;
}

// Truncation toward zero. A product outside the int range, or not a number,
// gives INT_MIN, as the processor's own conversion does, where the language
// leaves the conversion undefined.
int Truncate(float v) {
    if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int>(v);
    return INT_MIN;
}
}  // namespace

// --- Set operators ---

CComp& CComp::operator+=(CComp& other) {
    // Adding a component to itself walks a snapshot of the runs it edits.
    std::vector<tagCompRun> own;
    const tagCompRun* runs = other.m_pRuns;
    const int n = other.m_nRuns;
    if (&other == this) {
        own.assign(runs, runs + n);
        runs = own.data();
    }
    for (int i = 0; i < n; ++i) AddRun(runs[i].y, runs[i].xl, runs[i].xr, 0);
    return *this;
}

CComp& CComp::operator|=(CComp& other) { return *this += other; }

CComp& CComp::operator-=(CComp& other) {
    // Runs are edited in place and other's are read afresh at each step, so
    // subtracting the component from itself removes each run by itself. An
    // area this component owns is deleted only by the removal of the last
    // run, after which nothing is read.
    bool changed = false;
    int start = 0;
    for (int i = 0; i < m_nRuns;) {
        const int y = m_pRuns[i].y;
        while (start < other.m_nRuns && other.m_pRuns[start].y < y) ++start;
        bool removed = false;
        for (int k = start; k < other.m_nRuns && other.m_pRuns[k].y == y; ++k) {
            const tagCompRun b = other.m_pRuns[k];
            tagCompRun& a = m_pRuns[i];
            // Runs without pixels (made through GetRun) neither take away
            // nor lose anything.
            if (b.xl > b.xr || a.xl > a.xr) continue;
            if (b.xl <= a.xl && a.xr <= b.xr) {
                RemoveRun(i, 0);
                removed = true;
                break;
            }
            if (b.xl <= a.xl && a.xl <= b.xr) {
                a.xl = b.xr + 1;
                changed = true;
            } else if (b.xl <= a.xr && a.xr <= b.xr) {
                a.xr = b.xl - 1;
                changed = true;
            } else if (a.xl <= b.xl && b.xr <= a.xr) {
                // b splits a: the right part goes in after a and is walked in
                // its turn, whatever its length (a run merged from touching
                // ones may be longer than AddRun takes).
                const int right = a.xr;
                a.xr = b.xl - 1;
                changed = true;
                AddStretch(y, b.xr + 1, right, 0);
                if (i >= m_nRuns) break;
            }
        }
        if (!removed) ++i;
    }
    if (changed) ResetAttributes();
    return *this;
}

CComp& CComp::operator&=(CComp& other) {
    CComp outside = *this - other;
    return *this -= outside;
}

CComp CComp::operator+(CComp& other) {
    CComp result(*this);
    result += other;
    return result;
}

CComp CComp::operator-(CComp& other) {
    CComp result(*this);
    result -= other;
    return result;
}

CComp CComp::operator&(CComp& other) {
    CComp result(*this);
    result &= other;
    return result;
}

CComp CComp::operator|(CComp& other) {
    CComp result(*this);
    result |= other;
    return result;
}

// --- Merge ---

// The pixels of both components become maximal runs of this one, the pixels
// of both vexed areas that neither component holds maximal runs of its new
// vexed area: what a label grid over the union of the four would give,
// scanned row by row, without a grid as large as that union.
void CComp::Merge(CComp& other) {
    std::vector<tagCompRun> pixels(m_pRuns, m_pRuns + m_nRuns);
    pixels.insert(pixels.end(), other.m_pRuns, other.m_pRuns + other.m_nRuns);
    std::vector<tagCompRun> vexed;
    for (const CComp* v : {m_pVexed, other.m_pVexed}) {
        if (v) vexed.insert(vexed.end(), v->m_pRuns, v->m_pRuns + v->m_nRuns);
    }
    const bool hadVexed = m_pVexed || other.m_pVexed;
    pixels = MaximalRuns(std::move(pixels));
    vexed = Without(MaximalRuns(std::move(vexed)), pixels);

    Clear();
    SetRunArray(ExactCopy(pixels), static_cast<int>(pixels.size()), ROWS_ORDERED);
    if (hadVexed) {
        m_pVexed = new CComp;
        m_pVexed->SetRunArray(ExactCopy(vexed), static_cast<int>(vexed.size()), ROWS_ORDERED);
    }
}

// --- Region, colour and traces ---

int CComp::RequestRgn(CRgn* region, float zoom) {
    if (!region) return 0;
    region->DeleteObject();
    if (m_nRuns == 0) return 1;
    std::vector<POINT> points(static_cast<size_t>(m_nRuns) * 4);
    const std::vector<int> counts(static_cast<size_t>(m_nRuns), 4);
    for (int i = 0; i < m_nRuns; ++i) {
        const tagCompRun& r = m_pRuns[i];
        // The corner after the last column or row is formed wide; converted
        // to float, it is the value the int would give where it fits.
        const int left = Truncate(r.xl * zoom);
        const int right = Truncate(static_cast<float>(r.xr + 1LL) * zoom);
        const int top = Truncate(r.y * zoom);
        const int bottom = Truncate(static_cast<float>(r.y + 1LL) * zoom);
        POINT* corners = &points[static_cast<size_t>(i) * 4];
        corners[0] = POINT{left, top};
        corners[1] = POINT{right, top};
        corners[2] = POINT{right, bottom};
        corners[3] = POINT{left, bottom};
    }
    region->CreatePolyPolygonRgn(points.data(), counts.data(), m_nRuns, WINDING);
    return 1;
}

unsigned long CComp::GetColorHLS() {
    const unsigned long c = GetColorRGB();
    float h = 0.0f;
    float l = 0.0f;
    float s = 0.0f;
    VT_RGB2HLS(static_cast<float>(c & 0xFF), static_cast<float>((c >> 8) & 0xFF), static_cast<float>((c >> 16) & 0xFF),
               &h, &l, &s, CONV_IN_BYTE | CONV_OUT_BYTE);
    const auto byte = [](float v) { return static_cast<unsigned long>(static_cast<int>(v) & 0xFF); };
    return byte(h) | byte(l) << 8 | byte(s) << 16;
}

void CComp::TraceInfo() {
    const float cx = GetCenterX();
    const float cy = GetCenterY();
    if (cx == COMP_UNDEFINED_CENTER)
        TRACE("Center : Undefined\n");
    else
        TRACE("Center : %f, %f\n", cx, cy);
    const unsigned long c = GetColorRGB();
    if (((c >> 24) & 0xFF) == 0xFF)
        TRACE("Color  : Undefined\n");
    else
        TRACE("Color  : %d %d %d\n", static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
              static_cast<int>((c >> 16) & 0xFF));
    TRACE("Size   : %d\n", GetSize());
    // The stored rectangle, as it stands.
    if (m_rcBounding.IsRectNull())
        TRACE("Bounding Rect: Undefined\n");
    else
        TRACE("Bounding Rect: (%d, %d) - (%d, %d)\n", m_rcBounding.left, m_rcBounding.top, m_rcBounding.right,
              m_rcBounding.bottom);
    TRACE("Number of Runs: %d\n", m_nRuns);
    TRACE("Number of extBorder Pixels: %d\n", GetMaxExternalBorder());
    TRACE("Number of intBorder Pixels: %d\n", GetMaxInternalBorder());
    TRACE("External Connections : %d\n", GetExternalConnections());
    TRACE("Internal Connections : %d\n", GetInternalConnections());
}

void CComp::TraceRuns() {
    TRACE("y\txl\txr\n");
    for (int i = 0; i < m_nRuns; ++i) TRACE("%d\t%d\t%d\n", m_pRuns[i].y, m_pRuns[i].xl, m_pRuns[i].xr);
}
