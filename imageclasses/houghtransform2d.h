// CHoughTransform2D: weighted points vote for straight lines in normal form,
// r = x cos u + y sin u, in an accumulator of angle cells u (rows) and
// distance cells r (columns). Points accumulate until Reset; every transform
// votes them all again from zero.
#pragma once

#include "afx.h"
#include "pelmora_api.h"

class PELMORA_API CHoughTransform2D : public CObject {
public:
    CHoughTransform2D();
    ~CHoughTransform2D() override;
    CHoughTransform2D(const CHoughTransform2D&) = delete;
    CHoughTransform2D& operator=(const CHoughTransform2D&) = delete;

    // Appends a point; returns the number of points.
    int AddPoint(float x, float y, float weight);
    // The distance range and cell size (default -10 to 10 by 1) and the
    // angle range and cell size in radians (default 0 to pi by 2 degrees).
    // They take effect at the next LineHoughTransform; a step of 0 or less, a
    // max not above min, or more cells than an int counts, gives 0 cells.
    void SetR(float min, float max, float step);
    void SetU(float min, float max, float step);
    // Frees the points and the accumulator and restores the defaults.
    void Reset();
    // Votes every point into a new accumulator and hands it out with its
    // numbers of angle and distance cells. The accumulator stays the object's:
    // valid until the next transform, Reset or destruction. A vote whose
    // distance lies less than one cell below the range goes to cell 0.
    void LineHoughTransform(float*** accumulator, int* nU, int* nR);
    // 1 when (x, y) votes into cell (i, j) of the current accumulator; 0 when
    // it does not, for a cell outside it, or before the first transform.
    int IsInCell(float x, float y, int i, int j);
    float GetUFromCellX(int i) const;
    float GetRFromCellY(int j) const;

protected:
    int m_nPoints;
    float* m_pPoints;  // x, y, weight per point
    int m_nGrowBy;
    int m_nAllocated;
    float m_fRMin;
    float m_fRMax;
    float m_fRStep;
    float m_fUMin;
    float m_fUMax;
    float m_fUStep;
    int m_nU;
    int m_nR;
    float** m_ppAccumulator;

private:
    void SetDefaults();
    void FreeAccumulator();
    // Distance cell of r, truncated toward zero; -1 outside 0..m_nR - 1.
    int CellOfDistance(float r) const;
};
