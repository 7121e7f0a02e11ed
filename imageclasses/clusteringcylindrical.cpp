// CClusteringCylindrical: conversions between cylindrical and Cartesian
// coordinates around the clustering of CClustering3D.
#include "clusteringcylindrical.h"

#include <cmath>

IMPLEMENT_SERIAL(CClusteringCylindrical, CClustering3D, 0x100)

namespace {
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kFullTurn = 6.2831855f;
}  // namespace

CClusteringCylindrical::CClusteringCylindrical() : m_byAngleMode(2) {}

CClustering3D::tagFPoint CClusteringCylindrical::ToCartesian(float r, float theta, float z) const {
    if (m_byAngleMode == 1) theta *= kRadiansPerDegree;
    // Products in double precision, each coordinate rounded to single.
    const double angle = theta;
    return tagFPoint{static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle)), z};
}

int CClusteringCylindrical::AddPoint(float r, float theta, float z) {
    const tagFPoint p = ToCartesian(r, theta, z);
    return CClustering3D::AddPoint(p.x, p.y, p.z);
}

void CClusteringCylindrical::InitializeCluster(int i, float r, float theta, float z) {
    const tagFPoint p = ToCartesian(r, theta, z);
    CClustering3D::InitializeCluster(i, p.x, p.y, p.z);
}

int CClusteringCylindrical::HypotheticAssignment(float r, float theta, float z) {
    const tagFPoint p = ToCartesian(r, theta, z);
    return CClustering3D::HypotheticAssignment(p.x, p.y, p.z);
}

int CClusteringCylindrical::GetClusterInfo(int i, float* r, float* theta, float* z, int* size) {
    float x = 0.0f, y = 0.0f, height = 0.0f;
    int members = 0;
    if (!CClustering3D::GetClusterInfo(i, &x, &y, &height, &members)) return 0;
    float angle = std::atan2(y, x);
    if (angle < 0.0f) angle += kFullTurn;
    // The radius is the distance from the axis: dividing x by cos(angle)
    // loses it near a quarter turn, where the cosine of a float angle is tiny
    // but never 0.
    *r = std::hypot(x, y);
    *theta = m_byAngleMode == 1 ? angle * kDegreesPerRadian : angle;
    *z = height;
    *size = members;
    return 1;
}
