// Dominant-wavelength geometry of Varnelt with the shipped tables and the
// initial white point.
//
// kDominant is printed by scripts/varnelt_wavelength_reference.py, which
// finds the dominant wavelength by intersecting the ray from the white point
// with each locus segment in vector form (no angles, no slopes), on the locus
// of varnelt/101.txt.
#include <gtest/gtest.h>

#include <cmath>

#include "varnelt.h"

namespace {

constexpr double kPi = 3.141592653589793;

// XYZ; dominant wavelength in nm (negative: complementary).
const double kDominant[][4] = {
    {0.4124, 0.2126, 0.0193, 611.388556},
    {0.3576, 0.7152, 0.1192, 549.13892},
    {0.1805, 0.0722, 0.9505, 464.198915},
    {0.77, 0.9278, 0.1385, 570.46573},
    {0.5381, 0.7874, 1.0697, 491.411574},
    {0.5929, 0.2848, 0.9698, -549.130839},
    {0.488941112, 0.365682224, 0.0448137039, 590.953395},
    {0.268770566, 0.117705146, 0.954630994, 439.729589},
    {0.2, 0.3, 0.4, 492.007307},
    {0.25, 0.1, 0.3, -524.238852},
    {0.5, 0.4, 0.05, 587.936453},
    {0.607835008, 0.770908708, 0.258848986, 566.152677},
    {0.149840216, 0.718243366, 0.865003782, 496.063615},
    {0.334656641, 0.231601653, 0.677999149, -563.244873},
    {0.901279141, 0.124263382, 0.0499371917, -496.415189},
    {0.358126475, 0.299446096, 0.601732456, -563.37042},
    {0.181676679, 0.0310180053, 0.326705135, -546.791916},
    {0.234912882, 0.30109877, 0.415073211, 489.165602},
    {0.210108331, 0.973759997, 0.621805114, 505.232968},
    {0.730176826, 0.374403383, 0.935510248, -531.597666},
    {0.839765124, 0.246583185, 0.710851372, -507.663374},
    {0.945075287, 0.571422184, 0.370369757, 656.705611},
    {0.377076464, 0.833950693, 0.534217463, 511.946973},
    {0.93514904, 0.686504938, 0.818210869, -499.830542},
};

}  // namespace

TEST(VarneltWavelength, FindAngleByQuadrant) {
    struct Case {
        float x1, y1, x2, y2;
        double angle;
    };
    const Case cases[] = {
        {1, 1, 0, 0, kPi / 4},           {-1, 1, 0, 0, 3 * kPi / 4}, {-1, -1, 0, 0, 5 * kPi / 4},
        {1, -1, 0, 0, -kPi / 4},         {0.5f, 2, 0.5f, 1, kPi / 2}, {0.5f, 1, 0.5f, 2, -kPi / 2},
        {0.5f, 1, 0.5f, 1, -kPi / 2},    {2, 1, 1, 1, 0},             {1, 1, 2, 1, kPi},
    };
    for (const Case& c : cases) EXPECT_NEAR(VT_FindAngle(c.x1, c.y1, c.x2, c.y2), c.angle, 1e-7) << c.x1 << " " << c.y1;
    EXPECT_EQ(VT_FindAngle(0.3127f, 0.3290f), -kPi / 2);  // the white point itself
    EXPECT_EQ(VT_FindAngle(0.4f, 0.2f), VT_FindAngle(0.4f, 0.2f, 0.3127f, 0.3290f));
    EXPECT_DOUBLE_EQ(VT_Distance(1, 2, 4, 6), 5.0);
}

TEST(VarneltWavelength, DominantWavelengthsOfColours) {
    for (const auto& c : kDominant) {
        const auto X = static_cast<float>(c[0]), Y = static_cast<float>(c[1]), Z = static_cast<float>(c[2]);
        EXPECT_NEAR(VT_ComputeWavelength(X, Y, Z), c[3], 2e-3) << X << " " << Y << " " << Z;
        // Only the proportions count, and a negative value counts as positive.
        EXPECT_NEAR(VT_ComputeWavelength(X * 4, Y * 4, Z * 4), c[3], 2e-3);
        EXPECT_NEAR(VT_ComputeWavelength(-X, Y, -Z), c[3], 2e-3);
    }
    EXPECT_NEAR(VT_ComputeWavelength(0.0f, 0.0f, 0.0f), 596.19, 5e-3);  // taken as 0.3333, 0.3333
    EXPECT_NEAR(VT_ComputeWavelength(-kPi / 2), -551.55, 5e-3);        // straight up from the white point
}

TEST(VarneltWavelength, AngleAndWavelengthRoundTrips) {
    for (double w : {450.0, 500.0, 502.5, 520.0, 550.0, 611.0, 700.0, -520.0, -550.0}) {
        EXPECT_NEAR(VT_ComputeWavelength(VT_ComputeAngleFromWavelength(w)), w, 1e-5) << w;
    }
    // The 400-405 nm segment runs against the order of the angles: no ray
    // meets it, and 400 nm comes back as the 405-410 nm point at its angle.
    EXPECT_NEAR(VT_ComputeWavelength(VT_ComputeAngleFromWavelength(400)), 406.19, 5e-3);
    for (double w : {399.0, 701.0, -399.0, 0.0}) EXPECT_EQ(VT_ComputeAngleFromWavelength(w), 0.0) << w;
    // A complementary wavelength lies half a turn from its spectral point,
    // kept below a full turn.
    for (double w : {430.0, 520.0, 560.0, 650.0}) {
        double turned = VT_ComputeAngleFromWavelength(w) + kPi;
        if (turned >= 2 * kPi) turned -= 2 * kPi;
        EXPECT_NEAR(VT_ComputeAngleFromWavelength(-w), turned, 1e-12) << w;
        EXPECT_LT(VT_ComputeAngleFromWavelength(-w), 2 * kPi);
    }
    EXPECT_NEAR(VT_ComputeAngleFromWavelength(400), CIE_angle[0], 1e-7);
    EXPECT_NEAR(VT_ComputeAngleFromWavelength(700), CIE_angle[60], 1e-7);
}

TEST(VarneltWavelength, ChromaticityOfAWavelength) {
    float x = -1, y = -1, z = -1;
    VT_WL2xyz(520, &x, &y, &z);
    EXPECT_NEAR(x, CIE_x[24], 1e-7);
    EXPECT_NEAR(y, CIE_y[24], 1e-7);
    EXPECT_NEAR(z, 1 - x - y, 1e-7);
    VT_WL2xyz(502.5, &x, &y, &z);  // halfway along the 500-505 nm segment
    EXPECT_NEAR(x, (CIE_x[20] + CIE_x[21]) / 2, 1e-7);
    EXPECT_NEAR(y, (CIE_y[20] + CIE_y[21]) / 2, 1e-7);

    // A purple: on the purple line, and the white point between it and the
    // spectral point of its complementary wavelength.
    for (double w : {520.0, 550.0}) {
        float sx, sy, sz;
        VT_WL2xyz(w, &sx, &sy, &sz);
        VT_WL2xyz(-w, &x, &y, &z);
        const double purpleCross =
            (CIE_x[0] - CIE_x[60]) * (y - CIE_y[60]) - (CIE_y[0] - CIE_y[60]) * (x - CIE_x[60]);
        EXPECT_NEAR(purpleCross, 0, 1e-6) << w;
        const double wx = 0.3127f, wy = 0.3290f;
        EXPECT_NEAR((sx - wx) * (y - wy) - (sy - wy) * (x - wx), 0, 1e-6) << w;
        EXPECT_LT((sx - wx) * (x - wx) + (sy - wy) * (y - wy), 0) << w;
        EXPECT_NEAR(z, 1 - x - y, 1e-7);
        EXPECT_NEAR(VT_ComputeWavelength(x, y, z), -w, 1e-3) << w;
    }

    // Outside the table nothing is written.
    x = y = z = -1;
    VT_WL2xyz(701, &x, &y, &z);
    VT_WL2xyz(-399, &x, &y, &z);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(z, -1);
}

TEST(VarneltWavelength, DiscriminationIsInterpolatedAndHeldAtTheEnds) {
    struct Case {
        double wavelength;
        float step;
    };
    const Case cases[] = {{395, 9.65f}, {400, 9.65f}, {405, 6.025f}, {410, 2.4f}, {-555, 2.025f},
                          {555, 2.025f}, {657.5f, 11.2625f}, {660, 12.0f}, {665, 12.0f}, {-1000, 12.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(VT_GetWavelengthDiscrimination(c.wavelength), c.step) << c.wavelength;
    for (double w = 380; w <= 680; w += 0.75) {
        EXPECT_EQ(VT_GetPosWavelengthDiscrimination(w), VT_GetWavelengthDiscrimination(w));
        EXPECT_EQ(VT_GetNegWavelengthDiscrimination(-w), VT_GetWavelengthDiscrimination(w));
    }
}

TEST(VarneltWavelength, AngleDifference) {
    struct Case {
        double a, b, difference;
    };
    const Case cases[] = {
        {0.1, 0.3, 0.2},           {0.3, 0.1, 0.2},       {0.1, 6.2, 6.1 - kPi},
        {-0.1, 0.1, 2 * kPi - 0.2 - kPi}, {-0.1, -0.3, 0.2}, {1.0, 1.0 + kPi, kPi},
    };
    for (const Case& c : cases) EXPECT_NEAR(VT_AngleDifference(c.a, c.b), c.difference, 1e-12) << c.a << " " << c.b;
}
