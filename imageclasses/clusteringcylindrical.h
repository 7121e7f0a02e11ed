// CClusteringCylindrical: k-means clustering of points given in cylindrical
// coordinates (radius, angle, height). Points and centres are converted to
// Cartesian coordinates on the way in and centres back on the way out; the
// clustering itself is CClustering3D's. Angles are in radians, or in degrees
// in angle mode 1.
#pragma once

#include "clustering3d.h"

class PELMORA_API CClusteringCylindrical : public CClustering3D {
    DECLARE_SERIAL(CClusteringCylindrical)

public:
    CClusteringCylindrical();

    // 1: angles in degrees; any other value: radians (2 by default).
    void SetAngleMode(BYTE mode) { m_byAngleMode = mode; }
    BYTE GetAngleMode() const { return m_byAngleMode; }

    int AddPoint(float r, float theta, float z) override;
    void InitializeCluster(int i, float r, float theta, float z) override;
    // Centre i as radius (its distance from the axis), angle in 0..2 pi (or
    // 0..360 degrees) and height; 0 and nothing written for a bad index.
    int GetClusterInfo(int i, float* r, float* theta, float* z, int* size) override;
    int HypotheticAssignment(float r, float theta, float z) override;

protected:
    BYTE m_byAngleMode;

private:
    tagFPoint ToCartesian(float r, float theta, float z) const;
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CClusteringCylindrical)
