// CClustering3D: point storage, random and given initial centres, the k-means
// rounds, queries and trace output.
#include "clustering3d.h"

#include <algorithm>
#include <vector>

// Splits points into k groups by alternating two steps: give each point to its nearest centre,
// then move each centre to the mean of its points. Points gather in a growing array, while SetK
// allocates the centres and their sizes together at zero, so start centres have to be set after
// it. PerformClustering then runs the rounds on the state held in the members, and the query and
// trace methods read what the last round left. A point's cluster is an index into the centre
// array, held only for the first m_nAssigned points.
IMPLEMENT_SERIAL(CClustering3D, CObject, 0x100)

CClustering3D::CClustering3D()
    : m_nPoints(0),
      m_pPoints(nullptr),
      m_nGrowBy(200),
      m_nAllocated(0),
      m_pAssignment(nullptr),
      m_pCenters(nullptr),
      m_pClusterSizes(nullptr),
      m_nK(0),
      m_nAssigned(0) {}

CClustering3D::~CClustering3D() {
    delete[] m_pPoints;
    delete[] m_pAssignment;
    delete[] m_pCenters;
    delete[] m_pClusterSizes;
}

// The array grows by a fixed step, not by doubling: with m_nGrowBy at 200 the first call allocates
// 200 places, and call 201 copies 200 points into a block of 400. References into m_pPoints do not
// survive such a call.
int CClustering3D::AddPoint(float x, float y, float z) {
    if (m_nPoints == m_nAllocated) {
        const int room = m_nPoints + m_nGrowBy;
        tagFPoint* points = new tagFPoint[room];
        std::copy(m_pPoints, m_pPoints + m_nPoints, points);
        delete[] m_pPoints;
        m_pPoints = points;
        m_nAllocated = room;
    }
    m_pPoints[m_nPoints++] = tagFPoint{x, y, z};
    return m_nPoints;
}

void CClustering3D::SetK(int k) {
    // A negative k would allocate a negative count and let the rounds write
    // the size of cluster 0, which does not exist.
    k = std::max(k, 0);
    // The members keep the old arrays until both allocations have succeeded. For k = 0 both
    // pointers are null, and m_nK = 0 keeps the other methods from reading them.
    tagFPoint* centers = k > 0 ? new tagFPoint[k]() : nullptr;
    int* sizes = k > 0 ? new int[k]() : nullptr;
    delete[] m_pCenters;
    delete[] m_pClusterSizes;
    m_pCenters = centers;
    m_pClusterSizes = sizes;
    m_nK = k;
}

void CClustering3D::InitializeCluster(int i, float x, float y, float z) {
    if (i < 0 || i >= m_nK) return;
    m_pCenters[i] = tagFPoint{x, y, z};
}

void CClustering3D::AutoInitializeClusters(BYTE mode) {
    if (mode != 1 || m_nK <= 0 || m_nPoints <= 0) return;
    // A draw of 32767 gives n, which stands for the last point.
    auto draw = [this]() -> const tagFPoint& {
        // Scales the draw to an index: with 10 points a draw of 16384 gives 5.0002, so point 5.
        // The product is taken in double because it could overflow an int with many points.
        const int i = static_cast<int>(static_cast<double>(crt::rand()) * m_nPoints / 32767.0);
        return m_pPoints[std::min(i, m_nPoints - 1)];
    };
    // Three separate draws mean that a start centre need not coincide with an existing point.
    // Their order x, y, z decides which random number serves which coordinate.
    for (int c = 0; c < m_nK; ++c) {
        m_pCenters[c].x = draw().x;
        m_pCenters[c].y = draw().y;
        m_pCenters[c].z = draw().z;
    }
}

int CClustering3D::PerformClustering(float epsilon, int maxIterations) {
    delete[] m_pAssignment;
    m_pAssignment = nullptr;
    m_nAssigned = 0;
    if (m_nPoints > 0) m_pAssignment = new int[m_nPoints]();
    // Set only after the allocation, so that the count never exceeds the entries in m_pAssignment.
    m_nAssigned = m_nPoints;
    if (m_nK == 0) return 0;
    if (maxIterations < 0) maxIterations = 65535;
    const bool converge = epsilon > 0;
    // Squared once here because DistanceSquared takes no root: epsilon 0.5 gives 0.25, and a
    // centre that moved by 0.4 (0.16) counts as settled.
    const float limit = epsilon * epsilon;

    std::vector<tagFPoint> previous;
    int it = 0;
    for (; it < maxIterations; ++it) {
        if (converge) previous.assign(m_pCenters, m_pCenters + m_nK);
        AssignPointsToClusters();
        ReCalculateClusterCenters();
        // Starting from converge does two jobs: without a positive epsilon the rounds never stop
        // early, and the empty previous is never indexed.
        bool settled = converge;
        for (int c = 0; settled && c < m_nK; ++c) settled = DistanceSquared(m_pCenters[c], previous[c]) <= limit;
        // Leaves before it is incremented: with maxIterations 10, settling in the last round
        // returns 9, while 10 means that the centres never settled.
        if (settled) break;
    }
    return it;
}

int CClustering3D::GetClusterInfo(int i, float* x, float* y, float* z, int* size) {
    if (i < 0 || i >= m_nK) return 0;
    *x = m_pCenters[i].x;
    *y = m_pCenters[i].y;
    *z = m_pCenters[i].z;
    *size = m_pClusterSizes[i];
    return 1;
}

int CClustering3D::HypotheticAssignment(float x, float y, float z) {
    if (m_nK < 1) return -1;
    return NearestCenter(tagFPoint{x, y, z});
}

int CClustering3D::NearestCenter(const tagFPoint& p) {
    // With one centre there is nothing to compare. Ties keep the lower index.
    int nearest = 0;
    if (m_nK < 2) return nearest;
    float best = DistanceSquared(p, m_pCenters[0]);
    for (int c = 1; c < m_nK; ++c) {
        const float d = DistanceSquared(p, m_pCenters[c]);
        if (d < best) {
            best = d;
            nearest = c;
        }
    }
    return nearest;
}

// The distance comes from the virtual DistanceSquared by way of NearestCenter, so an override
// changes the grouping and the stopping test alike.
void CClustering3D::AssignPointsToClusters() {
    for (int i = 0; i < m_nAssigned; ++i) m_pAssignment[i] = NearestCenter(m_pPoints[i]);
}

// Uses the assignments as indices into sums, so AssignPointsToClusters must have run with the
// current m_nK. Members with x of 1, 2 and 6 sum to 9 and move the centre to x = 3.
void CClustering3D::ReCalculateClusterCenters() {
    std::vector<tagFPoint> sums(static_cast<size_t>(m_nK), tagFPoint{0.0f, 0.0f, 0.0f});
    std::fill(m_pClusterSizes, m_pClusterSizes + m_nK, 0);
    for (int i = 0; i < m_nAssigned; ++i) {
        const int c = m_pAssignment[i];
        sums[c].x += m_pPoints[i].x;
        sums[c].y += m_pPoints[i].y;
        sums[c].z += m_pPoints[i].z;
        ++m_pClusterSizes[c];
    }
    // An empty cluster keeps its centre.
    for (int c = 0; c < m_nK; ++c) {
        const int size = m_pClusterSizes[c];
        // Dividing 0 by 0 would make the centre NaN. A NaN centre 0 would then take every point,
        // since no distance compares as less than NaN.
        if (size == 0) continue;
        const float n = static_cast<float>(size);
        m_pCenters[c] = tagFPoint{sums[c].x / n, sums[c].y / n, sums[c].z / n};
    }
}

float CClustering3D::DistanceSquared(tagFPoint a, tagFPoint b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void CClustering3D::TraceClusterInfo(int i) {
    // A negative index calls this method once per cluster with a valid index, so the recursion is
    // one level deep.
    if (i < 0) {
        for (int c = 0; c < m_nK; ++c) {
            TraceClusterInfo(c);
            TRACE("-------------------------------------------------\n");
        }
        return;
    }
    // An index past the last cluster has no centre to show.
    if (i >= m_nK) return;
    const tagFPoint& c = m_pCenters[i];
    TRACE("Cluster ID: %d\n", i);
    TRACE("Cluster Center:\nx = %5.3f,\ty = %5.3f,\tz=%5.3f\n", static_cast<double>(c.x), static_cast<double>(c.y),
          static_cast<double>(c.z));
    TRACE("Cluster Size: %d\n", m_pClusterSizes[i]);
}

void CClustering3D::TracePoints() {
    for (int i = 0; i < m_nPoints; ++i)
        TRACE("%5.3f\t%5.3f\t%5.3f\n", static_cast<double>(m_pPoints[i].x), static_cast<double>(m_pPoints[i].y),
              static_cast<double>(m_pPoints[i].z));
}

void CClustering3D::TracePointsToFile(const wchar_t* path) {
    FILE* file = _wfopen(path, L"w");
    if (!file) {
        TRACE("Could Not Open File\n");
        return;
    }
    for (int i = 0; i < m_nPoints; ++i) {
        const tagFPoint& p = m_pPoints[i];
        // Points added since the last clustering lie past the end of m_pAssignment, so the index
        // is checked before the read.
        const int cluster = i < m_nAssigned ? m_pAssignment[i] : -1;
        std::fprintf(file, "%5.3f,%5.3f,%5.3f,%d\n", static_cast<double>(p.x), static_cast<double>(p.y),
                     static_cast<double>(p.z), cluster);
    }
    std::fclose(file);
}
