#include "gdi.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

CGdiObject::~CGdiObject() = default;

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    m_hObject = nullptr;
    return TRUE;
}

CBitmap::~CBitmap() { DeleteObject(); }

// --- Regions ---

namespace {
// The edges of a region's polygons that are not horizontal (horizontal edges
// never cross the centre line of a pixel row). The region's handle points to
// one of these.
struct RegionEdges {
    struct Edge {
        double x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
};

const RegionEdges* edgesOf(HGDIOBJ handle) { return static_cast<const RegionEdges*>(handle); }

// The pixel spans [first, last] of row y, left to right, found where the
// winding number of the centre line y + 0.5 is nonzero. The winding number at
// x counts the edges crossing the line right of x (a crossing exactly at x
// does not count), each +1 when it runs downwards and -1 when upwards.
std::vector<std::pair<long long, long long>> rowSpans(const RegionEdges& region, long long y) {
    const double py = static_cast<double>(y) + 0.5;
    std::vector<std::pair<double, int>> crossings;
    for (const RegionEdges::Edge& e : region.edges) {
        if (py < std::min(e.y0, e.y1) || py >= std::max(e.y0, e.y1)) continue;
        const double x = e.x0 + (py - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        crossings.emplace_back(x, e.y1 > e.y0 ? 1 : -1);
    }
    std::sort(crossings.begin(), crossings.end());
    std::vector<std::pair<long long, long long>> spans;
    int winding = 0;
    for (const auto& c : crossings) winding += c.second;
    for (size_t k = 0; k + 1 < crossings.size(); ++k) {
        winding -= crossings[k].second;
        if (winding == 0) continue;
        // Pixels whose centre lies in [crossing k, crossing k + 1).
        const long long first = static_cast<long long>(std::ceil(crossings[k].first - 0.5));
        const long long last = static_cast<long long>(std::ceil(crossings[k + 1].first - 0.5)) - 1;
        if (first > last) continue;
        if (!spans.empty() && spans.back().second + 1 >= first)
            spans.back().second = std::max(spans.back().second, last);
        else
            spans.emplace_back(first, last);
    }
    return spans;
}
}  // namespace

CRgn::~CRgn() { DeleteObject(); }

BOOL CRgn::CreatePolyPolygonRgn(const POINT* points, const int* polyCounts, int count, int polyFillMode) {
    if (m_hObject || polyFillMode != WINDING || !points || !polyCounts || count < 1) return FALSE;
    for (int i = 0; i < count; ++i) {
        if (polyCounts[i] < 0) return FALSE;
    }
    auto* region = new RegionEdges;
    for (int i = 0; i < count; ++i) {
        const int n = polyCounts[i];
        for (int k = 0; k < n; ++k) {
            const POINT& a = points[k];
            const POINT& b = points[(k + 1) % n];
            if (a.y != b.y) region->edges.push_back({double(a.x), double(a.y), double(b.x), double(b.y)});
        }
        points += n;
    }
    m_hObject = region;
    return TRUE;
}

BOOL CRgn::DeleteObject() {
    delete edgesOf(m_hObject);
    return CGdiObject::DeleteObject();
}

BOOL CRgn::PtInRegion(int x, int y) const {
    if (!m_hObject) return FALSE;
    for (const auto& span : rowSpans(*edgesOf(m_hObject), y)) {
        if (span.first <= x && x <= span.second) return TRUE;
    }
    return FALSE;
}

BOOL CRgn::PtInRegion(POINT point) const { return PtInRegion(point.x, point.y); }

int CRgn::GetRgnBox(LPRECT rect) const {
    if (!m_hObject) return RGN_ERROR;
    const RegionEdges& region = *edgesOf(m_hObject);
    RECT box{0, 0, 0, 0};
    long long pixels = 0;
    if (!region.edges.empty()) {
        double top = region.edges[0].y0;
        double bottom = top;
        for (const RegionEdges::Edge& e : region.edges) {
            top = std::min({top, e.y0, e.y1});
            bottom = std::max({bottom, e.y0, e.y1});
        }
        for (long long y = static_cast<long long>(top); y < static_cast<long long>(bottom); ++y) {
            for (const auto& span : rowSpans(region, y)) {
                if (pixels == 0) box = RECT{LONG(span.first), LONG(y), LONG(span.first), LONG(y)};
                box.left = std::min(box.left, LONG(span.first));
                box.right = std::max(box.right, LONG(span.second + 1));
                box.top = std::min(box.top, LONG(y));
                box.bottom = std::max(box.bottom, LONG(y + 1));
                pixels += span.second - span.first + 1;
            }
        }
    }
    if (rect) *rect = box;
    if (pixels == 0) return NULLREGION;
    const long long area =
        (static_cast<long long>(box.right) - box.left) * (static_cast<long long>(box.bottom) - box.top);
    return pixels == area ? SIMPLEREGION : COMPLEXREGION;
}
