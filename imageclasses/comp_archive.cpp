// CComp: the archive record. Size, centre, colour, bounding rectangle, type
// word, run count, border counts and connection counts; the runs; the
// external and internal border points when their counts are defined; a
// vexed flag and, when set, the vexed area as a nested object. The image
// reference and the traced boundary are not stored. Runs may lie anywhere,
// but each must hold pixels and fit a row of the widest image.
#include "internal/archive_io.h"
#include "internal/run_bounds.h"
#include "comp.h"

using archive_io::CheckCount;

namespace {
void storePoints(CArchive& ar, const POINT* points, int count) {
    for (int i = 0; i < count; ++i) ar << static_cast<int>(points[i].x) << static_cast<int>(points[i].y);
}

// A defined count's points; COMP_UNDEFINED has none.
POINT* loadPoints(CArchive& ar, int count) {
    if (count == COMP_UNDEFINED) return nullptr;
    CheckCount(ar, count, 8);
    auto* points = new POINT[static_cast<size_t>(count)];
    try {
        for (int i = 0; i < count; ++i) ar >> points[i].x >> points[i].y;
    } catch (...) {
        delete[] points;
        throw;
    }
    return points;
}
}  // namespace

void CComp::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_nSize << m_fCenterX << m_fCenterY << m_dwColor << static_cast<const RECT&>(m_rcBounding) << m_wType
           << m_nRuns << m_nExtBorder << m_nIntBorder << m_nExtConnections << m_nIntConnections;
        for (int i = 0; i < m_nRuns; ++i) ar << m_pRuns[i].y << m_pRuns[i].xl << m_pRuns[i].xr;
        if (m_nExtBorder != COMP_UNDEFINED) storePoints(ar, m_pExtBorder, m_nExtBorder);
        if (m_nIntBorder != COMP_UNDEFINED) storePoints(ar, m_pIntBorder, m_nIntBorder);
        ar << static_cast<int>(m_pVexed ? 1 : 0);
        if (m_pVexed) ar << static_cast<const CObject*>(m_pVexed);
        return;
    }

    if (archive_io::SchemaUnavailable(ar)) return;
    Clear();
    RECT bounding;
    int runs = 0, extBorder = 0, intBorder = 0;
    ar >> m_nSize >> m_fCenterX >> m_fCenterY >> m_dwColor >> bounding >> m_wType >> runs >> extBorder >> intBorder >>
        m_nExtConnections >> m_nIntConnections;
    m_rcBounding = bounding;

    CheckCount(ar, runs, 12);
    if (runs > 0) {
        auto* array = new tagCompRun[static_cast<size_t>(runs)];
        SetRunArray(array, runs, ROWS_UNKNOWN);  // owned from here, so freed if reading fails
        for (int i = 0; i < runs; ++i) {
            ar >> array[i].y >> array[i].xl >> array[i].xr;
            // A run must hold pixels, and no more than a row of the widest
            // image: a file may not ask for more work than an image could hold.
            if (!run_bounds::Admissible(array[i].xl, array[i].xr))
                AfxThrowArchiveException(CArchiveException::genericException);
        }
    }
    m_pExtBorder = loadPoints(ar, extBorder);
    m_nExtBorder = extBorder;
    m_pIntBorder = loadPoints(ar, intBorder);
    m_nIntBorder = intBorder;

    int vexed = 0;
    ar >> vexed;
    if (vexed) m_pVexed = archive_io::ReadOwnedObject<CComp>(ar);
}
