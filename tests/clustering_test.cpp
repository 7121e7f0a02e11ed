/*
 * Checks k-means clustering of points in space, and a variant that takes points and centres as
 * radius, angle and height. A typical test adds points, sets the number of clusters, places the
 * centres and runs the rounds, in that order, since a centre is accepted only for an existing
 * cluster. Centres and sizes are read back through Info, and the assignment of each point through
 * Dump, which goes by way of a temporary file. Trace output is caught by a sink that lives as long
 * as its capture object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "clustering3d.h"
#include "clusteringcylindrical.h"

namespace {
struct Center {
    float x, y, z;
    int size;
};

// The qualified call bypasses any override, so for a cylindrical object too this returns the
// Cartesian centre the base class holds. If the call fails, the -1 values come back.
Center Info(CClustering3D& c, int i) {
    Center r{-1, -1, -1, -1};
    EXPECT_EQ(c.CClustering3D::GetClusterInfo(i, &r.x, &r.y, &r.z, &r.size), 1) << i;
    return r;
}

// The dump lines "x,y,z,cluster", read back.
std::vector<std::string> Dump(CClustering3D& c) {
    // The process id in the name keeps test programs running side by side from overwriting each
    // other's file.
    const auto path =
        std::filesystem::temp_directory_path() / ("pelmora_" + std::to_string(::getpid()) + "_clusters.csv");
    c.TracePointsToFile(path.wstring().c_str());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The stream is still open here, which POSIX systems allow for a file being removed.
    std::filesystem::remove(path);
    return lines;
}

// The four points of two obvious clusters on the x axis.
void AddLine(CClustering3D& c) {
    for (float x : {0.0f, 1.0f, 10.0f, 11.0f}) c.AddPoint(x, 0, 0);
    // Must come before the centres, as InitializeCluster ignores an index that has no cluster yet.
    c.SetK(2);
    c.InitializeCluster(0, 0, 0, 0);
    c.InitializeCluster(1, 10, 0, 0);
}

// The sink keeps a pointer to this object, so the object must not be copied or moved, and the
// destructor has to detach the sink before the lines go away. It sets no sink at all and does not
// bring back an earlier one.
struct TraceCapture {
    std::vector<std::string> lines;
    TraceCapture() { SetTraceSink([this](const char*, int, const char* text) { lines.emplace_back(text); }); }
    ~TraceCapture() { SetTraceSink(nullptr); }
};

struct Probe : CClustering3D {
    int Allocated() const { return m_nAllocated; }
};
}  // namespace

TEST(Clustering3D, TwoClustersSettleInTheSecondRound) {
    CClustering3D c;
    AddLine(c);
    // The first round moves the centres from 0 and 10 to 0.5 and 10.5, and the second moves
    // nothing and ends the run. The result is 1 because the settling round is not counted.
    EXPECT_EQ(c.PerformClustering(0.001f, 10), 1);
    EXPECT_EQ(Dump(c), (std::vector<std::string>{"0.000,0.000,0.000,0", "1.000,0.000,0.000,0",
                                                  "10.000,0.000,0.000,1", "11.000,0.000,0.000,1"}));
    const Center a = Info(c, 0), b = Info(c, 1);
    EXPECT_EQ(a.x, 0.5f);
    EXPECT_EQ(a.size, 2);
    EXPECT_EQ(b.x, 10.5f);
    EXPECT_EQ(b.size, 2);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.z, 0.0f);

    // A second run continues from the settled centres.
    EXPECT_EQ(c.PerformClustering(0.001f, -1), 0);
}

TEST(Clustering3D, RoundCounts) {
    struct Case {
        float epsilon;
        int maxIterations, result;
    };
    // With an epsilon of 0 even centres that stand still do not count as settled, so the run goes
    // on to its limit. A limit of -1 acts as 65535.
    for (const Case& t : {Case{0.0f, 3, 3}, Case{-1.0f, 0, 0}, Case{0.0f, -1, 65535}, Case{0.001f, 1, 1}}) {
        CClustering3D c;
        AddLine(c);
        EXPECT_EQ(c.PerformClustering(t.epsilon, t.maxIterations), t.result) << t.epsilon << " " << t.maxIterations;
    }
}

TEST(Clustering3D, NearestCentreRules) {
    CClustering3D c;
    EXPECT_EQ(c.HypotheticAssignment(1, 2, 3), -1);
    c.SetK(3);
    c.InitializeCluster(0, 0, 0, 0);
    c.InitializeCluster(1, 10, 0, 0);
    c.InitializeCluster(2, 100, 0, 0);
    c.InitializeCluster(3, 5, 5, 5);  // no cluster 3: ignored
    c.InitializeCluster(-1, 5, 5, 5);
    EXPECT_EQ(c.HypotheticAssignment(5, 0, 0), 0);  // equidistant: the lower index
    EXPECT_EQ(c.HypotheticAssignment(6, 0, 0), 1);
    // All three coordinates count: centre 0 is 60 away and centre 1 about 60.8.
    EXPECT_EQ(c.HypotheticAssignment(0, 0, 60), 0);

    // The centre at 100 attracts nothing: it stays with size 0.
    for (float x : {1.0f, 2.0f, 9.0f}) c.AddPoint(x, 0, 0);
    // Points 1 and 2 give centre 0 a mean of 1.5, and 9 goes to centre 1. A cluster without points
    // has no mean, so its centre has to be left where it was.
    c.PerformClustering(0.0f, 2);
    EXPECT_EQ(Info(c, 0).x, 1.5f);
    EXPECT_EQ(Info(c, 1).x, 9.0f);
    const Center idle = Info(c, 2);
    EXPECT_EQ(idle.x, 100.0f);
    EXPECT_EQ(idle.size, 0);

    Center untouched{7, 7, 7, 7};
    // An index outside the range returns 0 and writes none of the outputs.
    EXPECT_EQ(c.GetClusterInfo(3, &untouched.x, &untouched.y, &untouched.z, &untouched.size), 0);
    EXPECT_EQ(untouched.x, 7.0f);
    EXPECT_EQ(untouched.size, 7);
}

TEST(Clustering3D, OneClusterTakesTheMean) {
    CClustering3D c;
    c.AddPoint(1, 2, 3);
    c.AddPoint(3, 6, 9);
    c.SetK(1);
    // No centre was placed, which does not matter with one cluster: all points go to it, and the
    // mean of 1 and 3 is 2 wherever it started.
    c.PerformClustering(0.0f, 1);
    const Center m = Info(c, 0);
    EXPECT_EQ(m.x, 2.0f);
    EXPECT_EQ(m.y, 4.0f);
    EXPECT_EQ(m.z, 6.0f);
    EXPECT_EQ(m.size, 2);
}

TEST(Clustering3D, WithoutClusters) {
    for (int k : {0, -3}) {  // a negative k is taken as 0
        CClustering3D c;
        c.AddPoint(1, 1, 1);
        c.AddPoint(2, 2, 2);
        c.SetK(k);
        EXPECT_EQ(c.GetK(), 0);
        EXPECT_EQ(c.PerformClustering(0.1f, 10), 0);
        // Even without clusters a run marks the points with 0, whereas points that have not been
        // through a run show -1.
        EXPECT_EQ(Dump(c), (std::vector<std::string>{"1.000,1.000,1.000,0", "2.000,2.000,2.000,0"}));
        EXPECT_EQ(c.HypotheticAssignment(1, 1, 1), -1);
    }
}

TEST(Clustering3D, PointsWithoutAssignmentAreDumpedWithMinusOne) {
    CClustering3D c;
    c.AddPoint(1, 2, 3);
    EXPECT_EQ(Dump(c), std::vector<std::string>{"1.000,2.000,3.000,-1"});
    c.SetK(1);
    c.PerformClustering(0.0f, 1);
    // Added after the run, so it has no cluster until the next one.
    c.AddPoint(-4, 5.5f, 0.25f);
    EXPECT_EQ(Dump(c), (std::vector<std::string>{"1.000,2.000,3.000,0", "-4.000,5.500,0.250,-1"}));

    TraceCapture trace;
    // The directory does not exist. The failure shows up as one trace line and not as an
    // exception.
    c.TracePointsToFile(L"/nonexistent-pelmora-dir/clusters.csv");
    EXPECT_EQ(trace.lines, std::vector<std::string>{"Could Not Open File\n"});
}

TEST(Clustering3D, RandomCentresTakeEachCoordinateFromItsOwnDraw) {
    // The generator's state is per thread: a new thread starts unseeded and
    // leaves the other tests' draws alone.
    std::thread([] {
        CClustering3D c;
        // The offsets of 1000 and 2000 make each coordinate tell both its axis and the point it
        // came from.
        for (int i = 0; i < 50; ++i) c.AddPoint(static_cast<float>(i), 1000.0f + i, 2000.0f + i);
        c.SetK(3);
        // Unseeded, the generator yields 41, 18467, 6334, 26500, 19169,
        // 15724, 11478, 29358, 26962: points 0, 28, 9, 40, 29, 23, 17, 44, 41.
        c.AutoInitializeClusters(1);
        // Each centre uses three draws, one per coordinate. The indices are the draws scaled to 50
        // points and cut: 18467 * 50 / 32767 is about 28.2, hence point 28 and y = 1028.
        const float expected[3][3] = {{0, 1028, 2009}, {40, 1029, 2023}, {17, 1044, 2041}};
        for (int k = 0; k < 3; ++k) {
            const Center m = Info(c, k);
            EXPECT_EQ(m.x, expected[k][0]) << k;
            EXPECT_EQ(m.y, expected[k][1]) << k;
            EXPECT_EQ(m.z, expected[k][2]) << k;
        }
        // This seed draws 32767 first, which stands for the last point.
        crt::srand(4028364353u);
        c.AutoInitializeClusters(1);
        // Scaled like the others, the largest draw would give index 50, one past the end, so it
        // has to fall back to point 49.
        EXPECT_EQ(Info(c, 0).x, 49.0f);

        c.InitializeCluster(0, -1, -1, -1);
        c.AutoInitializeClusters(2);  // other modes do nothing
        EXPECT_EQ(Info(c, 0).x, -1.0f);
    }).join();
}

TEST(Clustering3D, RandomCentresWithoutPointsDoNothing) {
    CClustering3D c;
    c.SetK(2);
    c.InitializeCluster(1, 4, 5, 6);
    // Without points there is nothing to draw from. Centre 1 keeps what was set, and centre 0
    // keeps the zero it got from SetK.
    c.AutoInitializeClusters(1);
    EXPECT_EQ(Info(c, 1).y, 5.0f);
    EXPECT_EQ(Info(c, 0).y, 0.0f);
}

TEST(Clustering3D, PointArrayGrowsBy200) {
    Probe c;
    EXPECT_EQ(c.Allocated(), 0);
    for (int i = 0; i < 200; ++i) c.AddPoint(0, 0, static_cast<float>(i));
    EXPECT_EQ(c.Allocated(), 200);
    // AddPoint returns the new number of points. The 201st no longer fits, so the array grows by
    // another 200, and the cluster size below shows that the earlier points are still counted.
    EXPECT_EQ(c.AddPoint(1, 1, 1), 201);
    EXPECT_EQ(c.Allocated(), 400);
    c.SetK(1);
    c.PerformClustering(0.0f, 1);
    EXPECT_EQ(Info(c, 0).size, 201);
}

TEST(Clustering3D, TraceLines) {
    CClustering3D c;
    AddLine(c);
    c.PerformClustering(0.001f, 10);
    TraceCapture trace;
    c.TraceClusterInfo(1);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"Cluster ID: 1\n",
                                                      "Cluster Center:\nx = 10.500,\ty = 0.000,\tz=0.000\n",
                                                      "Cluster Size: 2\n"}));
    trace.lines.clear();
    c.TraceClusterInfo(2);  // no such cluster
    EXPECT_TRUE(trace.lines.empty());
    // An index of -1 prints all clusters, three lines each followed by a rule, which makes 8 for
    // two. A single cluster is printed without the rule.
    c.TraceClusterInfo(-1);
    const std::string rule(49, '-');
    ASSERT_EQ(trace.lines.size(), 8u);
    EXPECT_EQ(trace.lines[0], "Cluster ID: 0\n");
    EXPECT_EQ(trace.lines[3], rule + "\n");
    EXPECT_EQ(trace.lines[4], "Cluster ID: 1\n");
    EXPECT_EQ(trace.lines[7], rule + "\n");
    trace.lines.clear();
    c.TracePoints();
    ASSERT_EQ(trace.lines.size(), 4u);
    EXPECT_EQ(trace.lines[3], "11.000\t0.000\t0.000\n");
}

TEST(ClusteringCylindrical, ConvertsPointsAndCentres) {
    CClusteringCylindrical c;
    EXPECT_EQ(c.GetAngleMode(), 2);
    c.SetAngleMode(1);
    // In mode 1 angles are degrees, in mode 2 radians. Radius 2 at 90 degrees becomes x = 0 and y
    // = 2, but the cosine is not exactly 0 in floating point, hence the tolerance for x.
    c.AddPoint(2, 90, 5);
    c.SetK(1);
    c.PerformClustering(0.0f, 1);
    const Center cartesian = Info(c, 0);
    EXPECT_NEAR(cartesian.x, 0.0f, 1e-6f);
    EXPECT_EQ(cartesian.y, 2.0f);
    EXPECT_EQ(cartesian.z, 5.0f);

    struct Case {
        float x, y;
        BYTE mode;
        float r, theta;
    };
    const Case cases[] = {
        {-1, 0, 1, 1.0f, 180.0f},
        {-1, 0, 2, 1.0f, 3.1415927f},
        {0, -1, 2, 1.0f, 4.712389f},  // negative angles come back as 0 .. 2 pi
        {0, 2, 2, 2.0f, 1.5707964f},  // a quarter turn: the cosine is not exactly 0
        {1e-7f, 3, 1, 3.0f, 90.0f},
    };
    for (const Case& t : cases) {
        c.SetAngleMode(t.mode);
        // Calls the base version to place the centre in Cartesian coordinates, so only the
        // conversion on reading is tested here.
        c.CClustering3D::InitializeCluster(0, t.x, t.y, 7);
        float r = 0, theta = 0, z = 0;
        int size = -1;
        EXPECT_EQ(c.GetClusterInfo(0, &r, &theta, &z, &size), 1);
        EXPECT_FLOAT_EQ(r, t.r) << t.x << "," << t.y;
        EXPECT_FLOAT_EQ(theta, t.theta) << t.x << "," << t.y;
        EXPECT_EQ(z, 7.0f);
        // The size still comes from the run above, as placing a centre does not reset it.
        EXPECT_EQ(size, 1);
    }
    float r = -2, theta = -2, z = -2;
    int size = -2;
    EXPECT_EQ(c.GetClusterInfo(1, &r, &theta, &z, &size), 0);
    EXPECT_EQ(r, -2.0f);
}

TEST(ClusteringCylindrical, AssignsByAngle) {
    CClusteringCylindrical c;
    // Set before the centres, so that 180 is taken as degrees.
    c.SetAngleMode(1);
    c.SetK(2);
    c.InitializeCluster(0, 1, 0, 0);
    c.InitializeCluster(1, 1, 180, 0);
    EXPECT_EQ(c.HypotheticAssignment(1, 10, 0), 0);
    EXPECT_EQ(c.HypotheticAssignment(1, 170, 0), 1);
    // Radius 3 at 200 degrees lies near (-2.8, -1.0), closer to the centre at (-1, 0) than to the
    // one at (1, 0).
    EXPECT_EQ(c.HypotheticAssignment(3, 200, 0), 1);
}

TEST(ClusteringClasses, AreSerialisableRunTimeClassesWithoutData) {
    struct Case {
        CRuntimeClass* cls;
        const char* name;
        CRuntimeClass* base;
    };
    const Case cases[] = {
        {RUNTIME_CLASS(CClustering3D), "CClustering3D", RUNTIME_CLASS(CObject)},
        {RUNTIME_CLASS(CClusteringCylindrical), "CClusteringCylindrical", RUNTIME_CLASS(CClustering3D)},
    };
    for (const Case& t : cases) {
        EXPECT_STREQ(t.cls->m_lpszClassName, t.name);
        EXPECT_EQ(t.cls->m_wSchema, 0x100u);
        EXPECT_EQ(t.cls->m_pBaseClass, t.base);
        EXPECT_EQ(CRuntimeClass::FromName(t.name), t.cls);
        std::unique_ptr<CObject> made(t.cls->CreateObject());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetRuntimeClass(), t.cls);
    }

    CMemFile stored;
    {
        CClusteringCylindrical c;
        c.SetAngleMode(1);
        c.AddPoint(1, 2, 3);
        c.SetK(2);
        CArchive ar(&stored, CArchive::store);
        // Writing through a pointer stores the class information as well, which lets the reader
        // below create the right class.
        ar << &c;
        ar.Close();
    }
    // New class tag, schema 0x100, name, and no data of the object.
    std::vector<BYTE> bytes = stored.Data();
    const std::string name = "CClusteringCylindrical";
    // The 6 bytes are the tag, the schema and the length of the name, 2 bytes each. The schema has
    // its low byte first, so 0x100 appears as 00 01.
    ASSERT_EQ(bytes.size(), 6 + name.size());
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(std::memcmp(bytes.data() + 6, name.data(), name.size()), 0);

    CMemFile in(bytes);
    CArchive loading(&in, CArchive::load);
    CClustering3D* read = nullptr;
    loading >> read;
    // Loading creates the object on the heap, and it belongs to the caller.
    std::unique_ptr<CClustering3D> owned(read);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->IsKindOf(RUNTIME_CLASS(CClusteringCylindrical)));
    // Cluster count and angle mode are back at their defaults of 0 and 2, although the stored
    // object had 2 and 1.
    EXPECT_EQ(read->GetK(), 0);
    EXPECT_EQ(static_cast<CClusteringCylindrical*>(read)->GetAngleMode(), 2);

    // The schema is not versionable: another one is refused.
    bytes[2] = 0x01;
    // The changed low byte makes the schema 0x101, which no longer matches the class.
    CMemFile other(bytes);
    CArchive refusing(&other, CArchive::load);
    CClustering3D* none = nullptr;
    EXPECT_THROW(refusing >> none, CArchiveException);
}
