// CImage: the component list. Adding, finding, removing, combining and
// selecting components, the neighbour query, the connected components of one
// label of a label map, and the CIELAB colour distance.
// The map analysis links runs row by row (run_linking.h); each active group
// becomes one component, in group order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "internal/colour_difference.h"
#include "comp.h"
#include "image.h"
#include "imagemap.h"
#include "internal/run_bounds.h"
#include "internal/run_linking.h"

namespace {
// Ascending order of ints (written as a comparison: a difference overflows).
int _compareINT(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}
}  // namespace

void CImage::NoteComponentListChanged() {
    if (m_Update.wFlags & UPDATE_SHOWCOMPONENTS) SetDirty();
}

void CImage::FreeComponents() {
    for (int i = 0; i < m_nComponentCount; ++i) delete m_ppComponents[i];
    delete[] m_ppComponents;
    m_ppComponents = nullptr;
    m_nComponentCount = 0;
}

void CImage::ReplaceComponentList(CComp** components, int count) {
    delete[] m_ppComponents;
    m_ppComponents = components;
    m_nComponentCount = count;
}

CComp* CImage::CreateNewComponent() {
    auto** grown = new CComp*[static_cast<size_t>(m_nComponentCount) + 1];
    std::copy_n(m_ppComponents, m_nComponentCount, grown);
    CComp* comp = new CComp;
    grown[m_nComponentCount] = comp;
    ReplaceComponentList(grown, m_nComponentCount + 1);
    NoteComponentListChanged();
    return comp;
}

CComp* CImage::GetComponent(int index) {
    return index >= 0 && index < m_nComponentCount ? m_ppComponents[index] : nullptr;
}

int CImage::RemoveComponent(int index) {
    if (index < 0 || index >= m_nComponentCount) return m_nComponentCount;
    delete m_ppComponents[index];
    CComp** shrunk = m_nComponentCount > 1 ? new CComp*[static_cast<size_t>(m_nComponentCount) - 1] : nullptr;
    std::copy_n(m_ppComponents, index, shrunk);
    std::copy(m_ppComponents + index + 1, m_ppComponents + m_nComponentCount, shrunk + index);
    ReplaceComponentList(shrunk, m_nComponentCount - 1);
    NoteComponentListChanged();
    return m_nComponentCount;
}

int CImage::RemoveComponent(int* indices, int n) {
    if (n <= 0 || !indices) return m_nComponentCount;
    std::qsort(indices, static_cast<size_t>(n), sizeof(int), _compareINT);
    // From the last to the first, so every index still names its component.
    for (int i = n - 1; i >= 0; --i) RemoveComponent(indices[i]);
    return m_nComponentCount;
}

int CImage::CombineComponents(int a, int b) {
    if (a == b || !GetComponent(a) || !GetComponent(b)) return -1;
    *m_ppComponents[a] += *m_ppComponents[b];
    RemoveComponent(b);
    return a < b ? a : a - 1;
}

int CImage::CombineComponents(int* indices, int n) {
    if (n <= 0 || !indices) return -1;
    std::qsort(indices, static_cast<size_t>(n), sizeof(int), _compareINT);
    // From the last entry to the second, so the lower indices stay valid.
    int result = indices[0];
    for (int i = n - 1; i >= 1; --i) result = CombineComponents(indices[0], indices[i]);
    return result;
}

void CImage::SelectComponent(int index, WORD mode) {
    CComp* target = GetComponent(index);
    auto selectByType = [&](WORD bit) {
        for (int i = 0; i < m_nComponentCount; ++i) m_ppComponents[i]->Select((m_ppComponents[i]->GetType() & bit) != 0);
    };
    if (mode & 0x01) {
        if (target) target->Select(1);
    } else if (mode & 0x02) {
        if (target) target->Select(0);
    } else if (mode & 0x04) {
        if (!target) return;
        for (int i = 0; i < m_nComponentCount; ++i) m_ppComponents[i]->Select(0);
        target->Select(1);
    } else if (mode & 0x10) {
        for (int i = 0; i < m_nComponentCount; ++i) m_ppComponents[i]->Select(1);
    } else if (mode & 0x20) {
        selectByType(0x0002);
    } else if (mode & 0x40) {
        selectByType(0x0004);
    } else if (mode & 0x80) {
        selectByType(0x0001);
    }
}

int CImage::IsComponentSelected(int index) {
    CComp* comp = GetComponent(index);
    return comp ? comp->IsSelected() : 0;
}

int CImage::ComponentFromPoint(CPoint point) {
    for (int i = 0; i < m_nComponentCount; ++i)
        if (m_ppComponents[i]->PtInComponent(point)) return i;
    return -1;
}

namespace {
// The part of the owner grid that a neighbour query looks at: disjoint
// stretches of rows inside the image, in row order, with the index of the
// component that holds each cell (-1 for none). Components may lie anywhere,
// so the grid is kept to the cells that will be probed instead of spanning
// the image, and runs are cut to it before they are written.
class OwnerCells {
public:
    struct Stretch {
        int y, x0, x1;
        size_t offset;
    };
    explicit OwnerCells(std::vector<Stretch> stretches) {
        std::sort(stretches.begin(), stretches.end(),
                  [](const Stretch& a, const Stretch& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
        for (const Stretch& s : stretches) {
            if (!m_stretches.empty() && m_stretches.back().y == s.y &&
                static_cast<long long>(s.x0) <= m_stretches.back().x1 + 1LL) {
                m_stretches.back().x1 = std::max(m_stretches.back().x1, s.x1);
            } else {
                m_stretches.push_back(s);
            }
        }
        size_t cells = 0;
        for (Stretch& s : m_stretches) {
            s.offset = cells;
            cells += static_cast<size_t>(static_cast<long long>(s.x1) - s.x0 + 1);
        }
        m_owner.assign(cells, -1);
    }
    // Cells left .. right of row y (inside the image) belong to component k.
    void Mark(int y, int left, int right, int k) {
        auto s = std::lower_bound(m_stretches.begin(), m_stretches.end(), std::make_pair(y, left),
                                  [](const Stretch& t, const std::pair<int, int>& p) {
                                      return t.y < p.first || (t.y == p.first && t.x1 < p.second);
                                  });
        for (; s != m_stretches.end() && s->y == y && s->x0 <= right; ++s) {
            const int from = std::max(left, s->x0), to = std::min(right, s->x1);
            std::fill(m_owner.begin() + static_cast<long>(s->offset) + (from - s->x0),
                      m_owner.begin() + static_cast<long>(s->offset) + (to - s->x0) + 1, k);
        }
    }
    int Owner(int x, int y) const {
        auto s = std::upper_bound(m_stretches.begin(), m_stretches.end(), std::make_pair(y, x),
                                  [](const std::pair<int, int>& p, const Stretch& t) {
                                      return p.first < t.y || (p.first == t.y && p.second < t.x0);
                                  });
        if (s == m_stretches.begin()) return -1;
        --s;
        return s->y == y && x <= s->x1 ? m_owner[s->offset + static_cast<size_t>(x - s->x0)] : -1;
    }

private:
    std::vector<Stretch> m_stretches;
    std::vector<int> m_owner;
};

// The cells probed around a run, as the neighbour query defines them: the
// columns max(xl - 1, 0) .. min(xr + 1, width - 1) of the rows max(y - 1, 0)
// and min(y + 1, height - 1), then the first and last of those columns in
// row y. A cell is probed only when it lies inside the image and next to
// the run or on it: for a run inside the image that is every cell, while a
// run outside reaches only the cells beside it, and one farther out none.
struct RunProbes {
    bool any;
    int left, right;
    int rows[2];  // above, below; -1 when not probed
    bool ownRow;

    RunProbes(const CComp::tagCompRun& run, int width, int height) {
        const long long l = std::max(run.xl - 1LL, 0LL), r = std::min(run.xr + 1LL, width - 1LL);
        const auto probed = [&](long long row) {
            return row >= 0 && row < height && std::abs(row - run.y) <= 1 ? static_cast<int>(row) : -1;
        };
        any = l <= r;
        left = static_cast<int>(l);
        right = static_cast<int>(r);
        rows[0] = probed(std::max(run.y - 1LL, 0LL));
        rows[1] = probed(std::min(run.y + 1LL, height - 1LL));
        ownRow = probed(run.y) >= 0;
    }
};
}  // namespace

int CImage::GetNeighbours(CComp* component, int* count, int** indices) {
    if (!component || !m_ppComponents) return 0;
    const int width = m_nWidth, height = m_nHeight;
    std::vector<OwnerCells::Stretch> probed;
    for (int r = 0; r < component->GetMaxRun(); ++r) {
        const RunProbes p(*component->GetRun(r), width, height);
        if (!p.any) continue;
        for (const int row : p.rows)
            if (row >= 0) probed.push_back({row, p.left, p.right, 0});
        if (p.ownRow) probed.push_back({component->GetRun(r)->y, p.left, p.right, 0});
    }
    OwnerCells owner(std::move(probed));
    int own = -1;
    for (int k = 0; k < m_nComponentCount; ++k) {
        CComp* comp = m_ppComponents[k];
        if (comp == component) own = k;
        for (int r = 0; r < comp->GetMaxRun(); ++r) {
            const CComp::tagCompRun* run = comp->GetRun(r);
            int left = 0, right = -1;
            if (run_bounds::Clip(run->y, run->xl, run->xr, width, height, left, right))
                owner.Mark(run->y, left, right, k);
        }
    }
    std::vector<int> found;
    auto probe = [&](int x, int y) {
        const int k = owner.Owner(x, y);
        if (k >= 0 && k != own && std::find(found.begin(), found.end(), k) == found.end()) found.push_back(k);
    };
    for (int r = 0; r < component->GetMaxRun(); ++r) {
        const CComp::tagCompRun run = *component->GetRun(r);
        const RunProbes p(run, width, height);
        if (!p.any) continue;
        for (int x = p.left; x <= p.right; ++x) {
            if (p.rows[0] >= 0) probe(x, p.rows[0]);
            if (p.rows[1] >= 0) probe(x, p.rows[1]);
        }
        if (p.ownRow) {
            probe(p.left, run.y);
            probe(p.right, run.y);
        }
    }
    *count = static_cast<int>(found.size());
    *indices = nullptr;
    if (!found.empty()) {
        *indices = new int[found.size()];
        std::copy(found.begin(), found.end(), *indices);
    }
    return 1;
}

int CImage::GetNeighbours(CComp* component, int* count, CComp*** components) {
    int* indices = nullptr;
    if (!GetNeighbours(component, count, &indices)) return 0;
    *components = nullptr;
    if (*count > 0) {
        *components = new CComp*[static_cast<size_t>(*count)];
        for (int i = 0; i < *count; ++i) (*components)[i] = m_ppComponents[indices[i]];
    }
    delete[] indices;
    return 1;
}

double CImage::ComputeColourDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
    // The root in single precision, then widened.
    return static_cast<double>(std::sqrt(colour_difference::SquaredLabDistance(r1, g1, b1, r2, g2, b2)));
}

void CImage::InstallRunGroups(run_linking::RunGroups& linked, const WORD* componentType) {
    FreeComponents();
    const int active = linked.Active();
    // The whole list at once: one component per active group, in group order.
    CComp** list = active ? new CComp*[static_cast<size_t>(active)] : nullptr;
    int k = 0;
    linked.TakeRuns([&](std::unique_ptr<CComp::tagCompRun[]> runs, int n) {
        CComp* comp = new CComp;
        list[k++] = comp;
        comp->SetImageReference(this);
        if (componentType) comp->SetType(*componentType, 0);
        comp->AttachRuns(runs.release(), n);
        comp->SortRuns();
    });
    ReplaceComponentList(list, active);
    NoteComponentListChanged();
}

void CImage::CCAnalysisFromMap(int map, BYTE label, WORD componentType, int invert, int eight) {
    CImageMap* source = GetImageMap(map == -1 ? m_nCurrentMap : map);
    if (!source) return;
    auto isIn = [&](int x, int y) {
        const bool hit = source->IsPixelType(x, y, label) != 0;
        return invert ? !hit : hit;
    };
    // A map resampled alone may be of another size: only the cells both hold are read.
    const int width = std::min(m_nWidth, source->GetWidth()), height = std::min(m_nHeight, source->GetHeight());
    run_linking::RunGroups groups;
    run_linking::LinkRuns(0, 0, width, height, eight ? 1 : 0, width / 2 + 1, isIn, [this] { Progress_KeepAlive(); },
                          groups);
    InstallRunGroups(groups, &componentType);
}
