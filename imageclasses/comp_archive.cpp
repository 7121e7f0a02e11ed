// CComp: the archive record. Size, centre, colour, bounding rectangle, type
// word, run count, border counts and connection counts; the runs; the
// external and internal border points when their counts are defined; a
// vexed flag and, when set, the vexed area as a nested object. The image
// reference and the traced boundary are not stored. Runs may lie anywhere,
// but each must hold pixels and fit a row of the widest image.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "internal/archive_io.h"
#include "internal/run_bounds.h"
#include "comp.h"

using archive_io::CheckCount;

namespace {
// Records of fields 32-bit values each, stored and loaded a block of them at
// a time: the same little-endian bytes as the archive's int operators, in
// one block instead of a call per value.
constexpr size_t kBlockRecords = 1024;

template <int fields, class Get>
void storeRecords(CArchive& ar, size_t count, Get get) {
    BYTE block[kBlockRecords * fields * 4];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kBlockRecords, count - done);
        BYTE* out = block;
        for (size_t i = 0; i < n; ++i) {
            int values[fields];
            get(done + i, values);
            for (int f = 0; f < fields; ++f, out += 4) {
                const auto v = static_cast<uint32_t>(values[f]);
                out[0] = BYTE(v), out[1] = BYTE(v >> 8), out[2] = BYTE(v >> 16), out[3] = BYTE(v >> 24);
            }
        }
        ar.Write(block, static_cast<UINT>(out - block));
        done += n;
    }
}

template <int fields, class Set>
void loadRecords(CArchive& ar, size_t count, Set set) {
    BYTE block[kBlockRecords * fields * 4];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kBlockRecords, count - done);
        ar.Read(block, static_cast<UINT>(n * fields * 4));
        const BYTE* in = block;
        for (size_t i = 0; i < n; ++i) {
            int values[fields];
            for (int f = 0; f < fields; ++f, in += 4)
                values[f] = static_cast<int32_t>(uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 |
                                                 uint32_t(in[3]) << 24);
            set(done + i, values);
        }
        done += n;
    }
}

// A record's fixed fields, little-endian, in the order they are put.
struct LittleEndian {
    BYTE bytes[64];
    size_t size = 0;
    LittleEndian& Put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bytes[size++] = static_cast<BYTE>(value >> (8 * i));
        return *this;
    }
};

void storePoints(CArchive& ar, const POINT* points, int count) {
    storeRecords<2>(ar, static_cast<size_t>(count), [&](size_t i, int* v) {
        v[0] = static_cast<int>(points[i].x);
        v[1] = static_cast<int>(points[i].y);
    });
}

// A defined count's points; COMP_UNDEFINED has none.
POINT* loadPoints(CArchive& ar, int count) {
    if (count == COMP_UNDEFINED) return nullptr;
    CheckCount(ar, count, 8);
    auto* points = new POINT[static_cast<size_t>(count)];
    try {
        loadRecords<2>(ar, static_cast<size_t>(count), [&](size_t i, const int* v) {
            points[i].x = v[0];
            points[i].y = v[1];
        });
    } catch (...) {
        delete[] points;
        throw;
    }
    return points;
}
}  // namespace

void CComp::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The fixed fields as one block, laid out as the value operators
        // write them one by one.
        LittleEndian header;
        uint32_t centreX, centreY;
        std::memcpy(&centreX, &m_fCenterX, 4);
        std::memcpy(&centreY, &m_fCenterY, 4);
        header.Put(static_cast<uint32_t>(m_nSize), 4).Put(centreX, 4).Put(centreY, 4).Put(m_dwColor, 4);
        header.Put(static_cast<uint32_t>(m_rcBounding.left), 4).Put(static_cast<uint32_t>(m_rcBounding.top), 4);
        header.Put(static_cast<uint32_t>(m_rcBounding.right), 4).Put(static_cast<uint32_t>(m_rcBounding.bottom), 4);
        header.Put(m_wType, 2).Put(static_cast<uint32_t>(m_nRuns), 4).Put(static_cast<uint32_t>(m_nExtBorder), 4);
        header.Put(static_cast<uint32_t>(m_nIntBorder), 4).Put(static_cast<uint32_t>(m_nExtConnections), 4);
        header.Put(static_cast<uint32_t>(m_nIntConnections), 4);
        ar.Write(header.bytes, static_cast<UINT>(header.size));
        storeRecords<3>(ar, static_cast<size_t>(m_nRuns > 0 ? m_nRuns : 0), [&](size_t i, int* v) {
            v[0] = m_pRuns[i].y;
            v[1] = m_pRuns[i].xl;
            v[2] = m_pRuns[i].xr;
        });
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
        loadRecords<3>(ar, static_cast<size_t>(runs), [&](size_t i, const int* v) {
            array[i] = {v[0], v[1], v[2]};
            // A run must hold pixels, and no more than a row of the widest
            // image: a file may not ask for more work than an image could hold.
            if (!run_bounds::Admissible(array[i].xl, array[i].xr))
                AfxThrowArchiveException(CArchiveException::genericException);
        });
    }
    m_pExtBorder = loadPoints(ar, extBorder);
    m_nExtBorder = extBorder;
    m_pIntBorder = loadPoints(ar, intBorder);
    m_nIntBorder = intBorder;

    int vexed = 0;
    ar >> vexed;
    if (vexed) m_pVexed = archive_io::ReadOwnedObject<CComp>(ar);
}
