// CClustering3D: k-means clustering of points with three single-precision
// coordinates. Each round assigns every point to its nearest centre and moves
// every centre to the mean of its points; the rounds stop when no centre moves
// farther than a threshold. Initial centres are random or given by the caller.
//
// Serialisable run-time class (schema 0x100) without data of its own in an
// archive: a stored object reads back empty.
#pragma once

#include "afx.h"
#include "pelmora_api.h"

class PELMORA_API CClustering3D : public CObject {
    DECLARE_SERIAL(CClustering3D)

public:
    struct tagFPoint {
        float x;
        float y;
        float z;
    };

    CClustering3D();
    ~CClustering3D() override;
    CClustering3D(const CClustering3D&) = delete;
    CClustering3D& operator=(const CClustering3D&) = delete;

    // Appends a point; returns the number of points. Points added after
    // PerformClustering have no cluster until the next PerformClustering.
    virtual int AddPoint(float x, float y, float z);
    // Replaces the centres by k points at the origin with no members. A
    // negative k is taken as 0.
    void SetK(int k);
    int GetK() const { return m_nK; }
    // Sets centre i; an index outside 0..k - 1 is ignored.
    virtual void InitializeCluster(int i, float x, float y, float z);
    // Mode 1: every centre takes the x, the y and the z of three points drawn
    // at random (crt::rand). Nothing in another mode, without clusters or
    // without points.
    void AutoInitializeClusters(BYTE mode);
    // Runs k-means rounds until every centre moves by at most epsilon (never
    // when epsilon <= 0) or maxIterations rounds have run (65535 when
    // negative). Returns the 0-based round in which the centres settled, or
    // the number of rounds run; 0 without clusters.
    int PerformClustering(float epsilon, int maxIterations);
    // Centre i and its number of points; 0 and nothing written for an index
    // outside 0..k - 1, else 1.
    virtual int GetClusterInfo(int i, float* x, float* y, float* z, int* size);
    // The cluster whose centre is nearest to the point (not added; ties go to
    // the lower index); -1 without clusters.
    virtual int HypotheticAssignment(float x, float y, float z);

private:
    // Declared here to keep the order of the virtual table.
    virtual void ReCalculateClusterCenters();
    virtual float DistanceSquared(tagFPoint a, tagFPoint b);

public:
    // Trace lines for cluster i, or for every cluster when i < 0; nothing for
    // an index of k or more.
    virtual void TraceClusterInfo(int i);
    // One trace line per point.
    void TracePoints();
    // One line "x,y,z,cluster" per point; the cluster is -1 for a point that
    // has none yet.
    void TracePointsToFile(const wchar_t* path);

protected:
    int m_nPoints;
    tagFPoint* m_pPoints;
    int m_nGrowBy;
    int m_nAllocated;
    int* m_pAssignment;
    tagFPoint* m_pCenters;
    int* m_pClusterSizes;
    int m_nK;
    // Points that have an entry in m_pAssignment (those present at the last
    // PerformClustering).
    int m_nAssigned;

private:
    void AssignPointsToClusters();
    int NearestCenter(const tagFPoint& p);
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CClustering3D)
