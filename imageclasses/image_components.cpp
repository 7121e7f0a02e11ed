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

int CImage::GetNeighbours(CComp* component, int* count, int** indices) {
    if (!component || !m_ppComponents) return 0;
    const int width = m_nWidth, height = m_nHeight;
    // Owner grid: the index of the component that holds each cell, -1 for none.
    std::vector<int> owner(static_cast<size_t>(width) * static_cast<size_t>(height), -1);
    int own = -1;
    for (int k = 0; k < m_nComponentCount; ++k) {
        CComp* comp = m_ppComponents[k];
        if (comp == component) own = k;
        for (int r = 0; r < comp->GetMaxRun(); ++r) {
            const CComp::tagCompRun* run = comp->GetRun(r);
            for (int x = run->xl; x <= run->xr; ++x) owner[static_cast<size_t>(run->y) * width + x] = k;
        }
    }
    std::vector<int> found;
    auto probe = [&](int x, int y) {
        const int k = owner[static_cast<size_t>(y) * width + x];
        if (k >= 0 && k != own && std::find(found.begin(), found.end(), k) == found.end()) found.push_back(k);
    };
    for (int r = 0; r < component->GetMaxRun(); ++r) {
        const CComp::tagCompRun run = *component->GetRun(r);
        const int left = std::max(run.xl - 1, 0), right = std::min(run.xr + 1, width - 1);
        for (int x = left; x <= right; ++x) {
            probe(x, std::max(run.y - 1, 0));
            probe(x, std::min(run.y + 1, height - 1));
        }
        probe(left, run.y);
        probe(right, run.y);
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
    run_linking::RunGroups groups;
    run_linking::LinkRuns(0, 0, m_nWidth, m_nHeight, eight ? 1 : 0, m_nWidth / 2 + 1, isIn,
                          [this] { Progress_KeepAlive(); }, groups);
    InstallRunGroups(groups, &componentType);
}
