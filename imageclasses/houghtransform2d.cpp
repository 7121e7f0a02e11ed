// CHoughTransform2D: point storage, accumulator sizes and the votes.
#include "houghtransform2d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {
constexpr int kPointFields = 3;

// Cells of a range: the quotient in double precision from the stored floats,
// truncated. A step of 0 or less, an empty range, or a quotient that does not
// fit an int (infinite ones included) has no cells.
int CellCount(float min, float max, float step) {
    if (!(step > 0.0f) || !(max > min)) return 0;
    const double cells = (static_cast<double>(max) - static_cast<double>(min)) / static_cast<double>(step);
    if (!(cells < static_cast<double>(INT_MAX) + 1.0)) return 0;
    return static_cast<int>(cells);
}

// r = cos u * x + sin u * y, each product and the sum rounded to single precision.
float NormalDistance(double cosU, double sinU, float x, float y) {
    const float px = static_cast<float>(cosU * x);
    const float py = static_cast<float>(sinU * y);
    return px + py;
}
}  // namespace

CHoughTransform2D::CHoughTransform2D()
    : m_nPoints(0), m_pPoints(nullptr), m_nAllocated(0), m_nU(0), m_nR(0), m_ppAccumulator(nullptr) {
    SetDefaults();
}

CHoughTransform2D::~CHoughTransform2D() {
    FreeAccumulator();
    delete[] m_pPoints;
}

void CHoughTransform2D::SetDefaults() {
    m_nGrowBy = 10;
    m_fRMin = -10.0f;
    m_fRMax = 10.0f;
    m_fRStep = 1.0f;
    m_fUMin = 0.0f;
    m_fUMax = 3.1415927f;
    m_fUStep = 0.034906585f;
}

void CHoughTransform2D::FreeAccumulator() {
    for (int i = 0; m_ppAccumulator && i < m_nU; ++i) delete[] m_ppAccumulator[i];
    delete[] m_ppAccumulator;
    m_ppAccumulator = nullptr;
    m_nU = 0;
    m_nR = 0;
}

int CHoughTransform2D::AddPoint(float x, float y, float weight) {
    if (m_nPoints == m_nAllocated) {
        const int room = m_nAllocated + m_nGrowBy;
        float* points = new float[static_cast<size_t>(room) * kPointFields];
        std::copy(m_pPoints, m_pPoints + static_cast<size_t>(m_nPoints) * kPointFields, points);
        delete[] m_pPoints;
        m_pPoints = points;
        m_nAllocated = room;
    }
    float* p = m_pPoints + static_cast<size_t>(m_nPoints) * kPointFields;
    p[0] = x;
    p[1] = y;
    p[2] = weight;
    return ++m_nPoints;
}

void CHoughTransform2D::SetR(float min, float max, float step) {
    m_fRMin = min;
    m_fRMax = max;
    m_fRStep = step;
}

void CHoughTransform2D::SetU(float min, float max, float step) {
    m_fUMin = min;
    m_fUMax = max;
    m_fUStep = step;
}

void CHoughTransform2D::Reset() {
    FreeAccumulator();
    delete[] m_pPoints;
    m_pPoints = nullptr;
    m_nPoints = 0;
    m_nAllocated = 0;
    SetDefaults();
}

float CHoughTransform2D::GetUFromCellX(int i) const {
    return static_cast<float>(i) * m_fUStep + m_fUMin;
}

float CHoughTransform2D::GetRFromCellY(int j) const {
    return static_cast<float>(j) * m_fRStep + m_fRMin;
}

int CHoughTransform2D::CellOfDistance(float r) const {
    // Computed in double precision: in single precision a distance a hair
    // below a cell border rounds up onto it. Truncation toward zero sends
    // distances less than one step below the range to cell 0, hence the
    // test against -1 before the conversion; without cells (a range
    // shorter than a step) there is no cell 0 to send them to.
    const double cell = (static_cast<double>(r) - static_cast<double>(m_fRMin)) / static_cast<double>(m_fRStep);
    if (m_nR <= 0 || !(cell > -1.0 && cell < m_nR)) return -1;
    return static_cast<int>(cell);
}

void CHoughTransform2D::LineHoughTransform(float*** accumulator, int* nU, int* nR) {
    FreeAccumulator();
    const int cellsU = CellCount(m_fUMin, m_fUMax, m_fUStep);
    const int cellsR = CellCount(m_fRMin, m_fRMax, m_fRStep);
    m_ppAccumulator = new float*[cellsU];
    for (int i = 0; i < cellsU; ++i) {
        m_ppAccumulator[i] = new float[cellsR]();
        m_nU = i + 1;  // rows allocated so far, so that a failure frees them
    }
    m_nR = cellsR;

    // The angles are the same for every point: their sines and cosines once.
    std::vector<double> cosU(cellsU), sinU(cellsU);
    for (int i = 0; i < cellsU; ++i) {
        const double u = GetUFromCellX(i);
        cosU[i] = std::cos(u);
        sinU[i] = std::sin(u);
    }
    for (int k = 0; k < m_nPoints; ++k) {
        const float* p = m_pPoints + static_cast<size_t>(k) * kPointFields;
        for (int i = 0; i < cellsU; ++i) {
            const int j = CellOfDistance(NormalDistance(cosU[i], sinU[i], p[0], p[1]));
            if (j >= 0) m_ppAccumulator[i][j] += p[2];
        }
    }
    *accumulator = m_ppAccumulator;
    *nU = m_nU;
    *nR = m_nR;
}

int CHoughTransform2D::IsInCell(float x, float y, int i, int j) {
    if (!m_ppAccumulator || i < 0 || i >= m_nU || j < 0 || j >= m_nR) return 0;
    const double u = GetUFromCellX(i);
    return CellOfDistance(NormalDistance(std::cos(u), std::sin(u), x, y)) == j ? 1 : 0;
}
