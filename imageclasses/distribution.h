// CDistribution: a one-dimensional array of counts (a histogram, a projection
// profile, a list of positions) with lazily cached properties: the average,
// the local maxima and minima and the positions of the largest maximum and the
// smallest minimum. It also smooths (a triangular moving average), finds peaks,
// estimates the period of sorted positions, fits a straight line and writes a
// comma-separated trace file.
//
// Instantiated and exported for int and long. Values are 32-bit counts in both;
// sums are accumulated in 64 bits, so both instantiations give the same
// results for the same values.
#pragma once

#include "afx.h"
#include "pelmora_api.h"

template <typename T>
class PELMORA_API CDistribution {
public:
    // A peak runs from the minimum nStart up to the maximum nTop. GetPeak
    // leaves nSecond as the caller set it.
    struct _Peak {
        int nStart;
        int nSecond;
        int nTop;
    };

    CDistribution();
    CDistribution(const CDistribution& other);
    CDistribution& operator=(const CDistribution& other);
    virtual ~CDistribution();

    // Copies n values (which may be the object's own array); drops every
    // cached property and sets the plateau treatment back to 1. Always
    // returns 1.
    int Create(T* values, int n);
    // Frees everything: no values, plateau treatment 1, nothing cached.
    void Reset();
    // Drops the cached properties; keeps the values and the plateau treatment.
    void ResetProperties();
    // Resizes to n values (new ones 0). Keeps the cached properties, which may
    // then be stale: call ResetProperties for fresh ones.
    void SetCount(int n);
    // How a run of equal values at an extremum is recorded: 0 not at all,
    // 1 (default) the middle for a maximum and both ends for a minimum, 2 both
    // ends, 3 the middle; any other value not at all. Takes effect at the next
    // ComputeExtrema: the cached lists are kept.
    void SetPlateuTreatment(BYTE treatment) { m_byPlateuTreatment = treatment; }

    int GetCount() const { return m_nCount; }
    // The object's own array; invalid after the next Create, SetCount,
    // MovingAverage or Reset.
    T* GetPointArray() { return m_pPoints; }
    // Value i; 0 when i is outside the array.
    T GetAt(int i) const;
    // Average truncated toward zero; 0 when empty. Cached.
    T GetAverage();
    // 1 when every value is 0 (or there are none).
    int IsZero() const;
    // 1 when every value equals the first (or there are none).
    int IsConstant() const;

    // Rebuilds the ascending lists of local maxima and minima. A list that
    // would stay empty holds the single position 0.
    void ComputeExtrema();
    int GetMaximaCount();
    int GetMinimaCount();
    // The lists themselves, owned by the object; invalid after the next
    // rebuild or reset.
    int* GetMaximaPositions();
    int* GetMinimaPositions();
    // The first local maximum with the largest value (the first local minimum
    // with the smallest); cached.
    int GetMaximumPos();
    int GetMinimumPos();
    // Values at those positions; 0 when empty.
    T GetMaximum();
    T GetMinimum();
    // Nearest local maximum (minimum) after pos (direction 1) or before it
    // (any other direction, skipping pos itself). Without one: -1 in mode 2,
    // else count - 1 forward and 0 backward.
    int GetLocalMaximumPos(int pos, BYTE direction, BYTE mode);
    int GetLocalMinimumPos(int pos, BYTE direction, BYTE mode);
    // The peak around pos: the minimum at or before pos and the first maximum
    // after it. Always returns 1.
    int GetPeak(int pos, _Peak* peak);

    // Triangular smoothing of radius r: the centre weighs 1, neighbour d
    // weighs r + 1 - d. The first and last r values stay; a radius of 0 or
    // less changes no value. Drops the cached properties.
    void MovingAverage(int r);
    // Computes the extrema lists when needed; changes nothing else.
    void AAPeakSmoothing(float, float, float);
    // Period of ascending positions: the most frequent distance above
    // minDistance, or their average when there are few or no frequent ones,
    // or minDistance when there are none. With votes (room for every value),
    // counts for each position the others that lie a whole number of periods
    // away, within a fifth of a period. Distances are formed in 64 bits; one
    // beyond the range of int counts as INT_MAX.
    int DistanceAnalysis(int* votes, int minDistance);
    // Subtracts GetMinimum from every value; the cached properties are kept.
    void RemoveSubbase();
    // Least-squares line through (i, value i). With fewer than two values the
    // slope is 0 and the intercept the single value (or 0). Returns 0.0.
    double LinearLSFitting(double* slope, double* intercept);
    // Writes "X" and, by flags, ",Y" (1), ",Minima" (2), ",Maxima" (4), then
    // one line per position. The extrema lists are written as they stand,
    // without computing them first.
    void TracePointsToFile(const wchar_t* path, BYTE flags);

protected:
    T* m_pPoints;
    int m_nCount;
    BYTE m_byPlateuTreatment;
    WORD m_wValid;
    T m_Average;
    int* m_pMaxima;
    int m_nMaxima;
    int* m_pMinima;
    int m_nMinima;
    int m_nMaximumPos;
    int m_nMinimumPos;

private:
    void FreeMem();
    void CopyFrom(const CDistribution& other);
    void EnsureExtrema();
};

extern template class CDistribution<int>;
extern template class CDistribution<long>;
