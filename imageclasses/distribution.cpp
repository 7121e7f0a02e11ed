// CDistribution: storage and copies, cached properties (average, extrema),
// peak queries, smoothing, period analysis, line fit and trace file.
//
// The extrema come from one scan: skip the leading flat run, then alternately
// climb to a top and descend to a bottom, crossing shelves (flat runs on the
// way), and record each top as a maximum and each bottom as a minimum, runs of
// equal values by the plateau treatment.
#include "distribution.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace {
constexpr WORD kValidAverage = 0x01;
constexpr WORD kValidExtrema = 0x02;
constexpr WORD kValidMaximumPos = 0x04;
constexpr WORD kValidMinimumPos = 0x08;

__extension__ using Int128 = __int128;

// Sums and products of values of T, wide enough not to overflow: 64 bits for
// values of 32 bits (counts are ints), 128 for values of 64 bits.
template <typename T>
using Wide = std::conditional_t<(sizeof(T) < 8), int64_t, Int128>;

template <typename U>
U* Duplicate(const U* source, int n) {
    if (n <= 0 || !source) return nullptr;
    U* copy = new U[n];
    std::copy(source, source + n, copy);
    return copy;
}

// Appends the extremum that runs from s to e, a run of equal values when s < e.
void RecordExtremum(std::vector<int>& list, int s, int e, BYTE treatment, bool maximum) {
    if (s == e) {
        list.push_back(e);
        return;
    }
    const bool middle = treatment == 3 || (treatment == 1 && maximum);
    const bool ends = treatment == 2 || (treatment == 1 && !maximum);
    if (middle) list.push_back((s + e) / 2);
    if (ends) {
        list.push_back(s);
        list.push_back(e);
    }
}

// A list that stays empty gets the single position 0.
int* CutList(std::vector<int>& list, int* count) {
    if (list.empty()) list.push_back(0);
    *count = static_cast<int>(list.size());
    return Duplicate(list.data(), *count);
}

// Nearest entry of an ascending list after pos (direction 1) or before it,
// skipping pos itself (any other direction); see GetLocalMaximumPos.
int LocalExtremum(const int* list, int entries, int pos, BYTE direction, BYTE mode, int values) {
    const int k = static_cast<int>(std::upper_bound(list, list + entries, pos) - list);
    if (direction == 1) {
        if (k < entries) return list[k];
        return mode == 2 ? -1 : values - 1;
    }
    if (k > 0 && list[k - 1] != pos) return list[k - 1];
    if (k > 1) return list[k - 2];
    return mode == 2 ? -1 : 0;
}

// The entry of a list whose value is best; a later entry wins only when
// strictly better, so ties keep the first.
template <typename T, typename Better>
int ExtremePos(const CDistribution<T>& d, const int* list, int entries, Better better) {
    int pos = list[0];
    for (int k = 1; k < entries; ++k)
        if (better(d.GetAt(list[k]), d.GetAt(pos))) pos = list[k];
    return pos;
}

// Writes ", 65" when i is the next unwritten entry of the list, else ", 0".
void WriteMarker(FILE* file, const int* list, int entries, int* next, int i) {
    const bool hit = *next < entries && list[*next] == i;
    if (hit) ++*next;
    std::fputs(hit ? ", 65" : ", 0", file);
}
}  // namespace

template <typename T>
CDistribution<T>::CDistribution()
    : m_pPoints(nullptr),
      m_nCount(0),
      m_byPlateuTreatment(1),
      m_wValid(0),
      m_Average(0),
      m_pMaxima(nullptr),
      m_nMaxima(0),
      m_pMinima(nullptr),
      m_nMinima(0),
      m_nMaximumPos(-1),
      m_nMinimumPos(-1) {}

template <typename T>
CDistribution<T>::CDistribution(const CDistribution& other) : CDistribution() {
    CopyFrom(other);
}

template <typename T>
CDistribution<T>& CDistribution<T>::operator=(const CDistribution& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

template <typename T>
CDistribution<T>::~CDistribution() {
    FreeMem();
}

template <typename T>
void CDistribution<T>::CopyFrom(const CDistribution& other) {
    // All three copies are made before anything is freed, so a failed
    // allocation leaves this object as it was.
    std::unique_ptr<T[]> points(Duplicate(other.m_pPoints, other.m_nCount));
    std::unique_ptr<int[]> maxima(Duplicate(other.m_pMaxima, other.m_nMaxima));
    std::unique_ptr<int[]> minima(Duplicate(other.m_pMinima, other.m_nMinima));
    FreeMem();
    m_pPoints = points.release();
    m_pMaxima = maxima.release();
    m_pMinima = minima.release();
    m_nCount = other.m_nCount;
    m_byPlateuTreatment = other.m_byPlateuTreatment;
    m_wValid = other.m_wValid;
    m_Average = other.m_Average;
    m_nMaxima = other.m_nMaxima;
    m_nMinima = other.m_nMinima;
    m_nMaximumPos = other.m_nMaximumPos;
    m_nMinimumPos = other.m_nMinimumPos;
}

template <typename T>
void CDistribution<T>::FreeMem() {
    delete[] m_pPoints;
    delete[] m_pMaxima;
    delete[] m_pMinima;
    m_pPoints = nullptr;
    m_pMaxima = nullptr;
    m_pMinima = nullptr;
}

template <typename T>
int CDistribution<T>::Create(T* values, int n) {
    // Copied before Reset frees the array, which may be values itself.
    std::unique_ptr<T[]> copy(Duplicate(values, n));
    Reset();
    m_pPoints = copy.release();
    m_nCount = m_pPoints ? n : 0;
    return 1;
}

template <typename T>
void CDistribution<T>::Reset() {
    FreeMem();
    m_nCount = 0;
    m_byPlateuTreatment = 1;
    ResetProperties();
}

template <typename T>
void CDistribution<T>::ResetProperties() {
    delete[] m_pMaxima;
    delete[] m_pMinima;
    m_pMaxima = nullptr;
    m_pMinima = nullptr;
    m_wValid = 0;
    m_Average = 0;
    m_nMaxima = 0;
    m_nMinima = 0;
    m_nMaximumPos = -1;
    m_nMinimumPos = -1;
}

template <typename T>
void CDistribution<T>::SetCount(int n) {
    n = std::max(n, 0);
    if (n == m_nCount) return;
    T* points = n > 0 ? new T[n]() : nullptr;
    std::copy(m_pPoints, m_pPoints + std::min(n, m_nCount), points);
    delete[] m_pPoints;
    m_pPoints = points;
    m_nCount = n;
}

template <typename T>
T CDistribution<T>::GetAt(int i) const {
    return i >= 0 && i < m_nCount ? m_pPoints[i] : 0;
}

template <typename T>
T CDistribution<T>::GetAverage() {
    if (!(m_wValid & kValidAverage)) {
        // A wide sum: page-sized profiles overflow 32 bits.
        Wide<T> sum = 0;
        for (int i = 0; i < m_nCount; ++i) sum += m_pPoints[i];
        m_Average = m_nCount > 0 ? static_cast<T>(sum / m_nCount) : 0;
        m_wValid |= kValidAverage;
    }
    return m_Average;
}

template <typename T>
int CDistribution<T>::IsZero() const {
    return std::all_of(m_pPoints, m_pPoints + m_nCount, [](T v) { return v == 0; }) ? 1 : 0;
}

template <typename T>
int CDistribution<T>::IsConstant() const {
    if (m_nCount == 0) return 1;
    const T first = m_pPoints[0];
    return std::all_of(m_pPoints, m_pPoints + m_nCount, [first](T v) { return v == first; }) ? 1 : 0;
}

template <typename T>
void CDistribution<T>::ComputeExtrema() {
    delete[] m_pMaxima;
    delete[] m_pMinima;
    m_pMaxima = nullptr;
    m_pMinima = nullptr;
    m_nMaxima = 0;
    m_nMinima = 0;

    std::vector<int> maxima;
    std::vector<int> minima;
    const T* a = m_pPoints;
    const int last = m_nCount - 1;
    int i = 0;
    int s = 0;
    // Moves i over one slope: over strictly rising (falling) steps, then the
    // flat run after them, repeatedly, so that shelves are crossed; s ends at
    // the start of the last flat run, the top (bottom).
    auto walk = [&](auto before) {
        while (i < last && !before(a[i + 1], a[i])) {
            while (i < last && before(a[i], a[i + 1])) ++i;
            s = i;
            while (i < last && a[i] == a[i + 1]) ++i;
        }
    };

    while (i < last && a[i] == a[i + 1]) ++i;
    if (i < last && a[i] < a[i + 1]) minima.push_back(i);
    while (i < last) {
        walk(std::less<T>());
        RecordExtremum(maxima, s, i, m_byPlateuTreatment, true);
        walk(std::greater<T>());
        RecordExtremum(minima, s, i, m_byPlateuTreatment, false);
    }
    m_pMaxima = CutList(maxima, &m_nMaxima);
    m_pMinima = CutList(minima, &m_nMinima);
    m_wValid |= kValidExtrema;
}

template <typename T>
void CDistribution<T>::EnsureExtrema() {
    if (!(m_wValid & kValidExtrema)) ComputeExtrema();
}

template <typename T>
int CDistribution<T>::GetMaximaCount() {
    EnsureExtrema();
    return m_nMaxima;
}

template <typename T>
int CDistribution<T>::GetMinimaCount() {
    EnsureExtrema();
    return m_nMinima;
}

template <typename T>
int* CDistribution<T>::GetMaximaPositions() {
    EnsureExtrema();
    return m_pMaxima;
}

template <typename T>
int* CDistribution<T>::GetMinimaPositions() {
    EnsureExtrema();
    return m_pMinima;
}

template <typename T>
int CDistribution<T>::GetMaximumPos() {
    if (!(m_wValid & kValidMaximumPos)) {
        EnsureExtrema();
        m_nMaximumPos = ExtremePos(*this, m_pMaxima, m_nMaxima, std::greater<T>());
        m_wValid |= kValidMaximumPos;
    }
    return m_nMaximumPos;
}

template <typename T>
int CDistribution<T>::GetMinimumPos() {
    if (!(m_wValid & kValidMinimumPos)) {
        EnsureExtrema();
        m_nMinimumPos = ExtremePos(*this, m_pMinima, m_nMinima, std::less<T>());
        m_wValid |= kValidMinimumPos;
    }
    return m_nMinimumPos;
}

template <typename T>
T CDistribution<T>::GetMaximum() {
    return GetAt(GetMaximumPos());
}

template <typename T>
T CDistribution<T>::GetMinimum() {
    return GetAt(GetMinimumPos());
}

template <typename T>
int CDistribution<T>::GetLocalMaximumPos(int pos, BYTE direction, BYTE mode) {
    EnsureExtrema();
    return LocalExtremum(m_pMaxima, m_nMaxima, pos, direction, mode, m_nCount);
}

template <typename T>
int CDistribution<T>::GetLocalMinimumPos(int pos, BYTE direction, BYTE mode) {
    EnsureExtrema();
    return LocalExtremum(m_pMinima, m_nMinima, pos, direction, mode, m_nCount);
}

template <typename T>
int CDistribution<T>::GetPeak(int pos, _Peak* peak) {
    EnsureExtrema();
    const bool atMinimum = std::binary_search(m_pMinima, m_pMinima + m_nMinima, pos);
    peak->nStart = atMinimum ? pos : GetLocalMinimumPos(pos, 2, 1);
    peak->nTop = GetLocalMaximumPos(peak->nStart, 1, 1);
    return 1;
}

namespace {

// The triangular smoothing of a[r .. n - r - 1] into out, exact in the sums
// of Acc. The weights r + 1 - |d| form a triangle, which is a running sum of
// running sums: tri(i) = sum of box(j) for j = i - r .. i, where box(j) is
// the sum of the r + 1 values from j. Moving i by one adds the next r + 1
// values and drops the previous r + 1. The centre weighs 1 rather than
// r + 1, so r * a[i] comes off.
template <typename Acc, typename T>
void Triangle(const T* a, int n, int r, T* out) {
    std::vector<Acc> prefix(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + a[i];
    auto span = [&](int from, int count) { return prefix[from + count] - prefix[from]; };
    const Acc weight = 1 + static_cast<Acc>(r) * (r + 1);
    Acc tri = 0;
    for (int j = 0; j <= r; ++j) tri += span(j, r + 1);
    for (int i = r; i < n - r; ++i) {
        if (i > r) tri += span(i, r + 1) - span(i - r - 1, r + 1);
        out[i] = static_cast<T>((tri - static_cast<Acc>(r) * a[i]) / weight);
    }
}

// Whether the sums of Triangle stay below 2^62 for these values: always for
// 32-bit values with a radius below 2^15, else by their largest magnitude.
template <typename T>
bool FitsSixtyFourBits(const T* a, int n, int r) {
    if (sizeof(T) <= 4 && r < (1 << 15)) return true;
    T low = a[0], high = a[0];
    for (int i = 1; i < n; ++i) {
        low = std::min(low, a[i]);
        high = std::max(high, a[i]);
    }
    const double largest = std::max(std::fabs(static_cast<double>(low)), std::fabs(static_cast<double>(high)));
    return std::max((r + 1.0) * (r + 1.0), static_cast<double>(n)) * largest < 0x1p62;
}
}  // namespace

template <typename T>
void CDistribution<T>::MovingAverage(int r) {
    // A radius of 0 or less leaves every value as it is: a negative one would
    // reach outside the array. Without a value r away from both ends there is
    // nothing to smooth either.
    if (r > 0 && r < m_nCount - r) {
        const int n = m_nCount;
        const T* a = m_pPoints;
        std::unique_ptr<T[]> smoothed(Duplicate(a, n));
        // The sums reach (r + 1)^2 and n times the largest magnitude: 64 bits
        // hold them for the histograms and profiles of images, 128 bits for
        // any values and radius. Both are exact, so they give the same values.
        if (FitsSixtyFourBits(a, n, r))
            Triangle<int64_t>(a, n, r, smoothed.get());
        else
            Triangle<Int128>(a, n, r, smoothed.get());
        delete[] m_pPoints;
        m_pPoints = smoothed.release();
    }
    ResetProperties();
}

template <typename T>
void CDistribution<T>::AAPeakSmoothing(float, float, float) {
    EnsureExtrema();
}

template <typename T>
int CDistribution<T>::DistanceAnalysis(int* votes, int minDistance) {
    // Differences of 32-bit values need 33 bits, of 64-bit ones 65. A
    // distance beyond the range of int counts as the largest int.
    std::vector<int> distances;
    for (int i = 1; i < m_nCount; ++i) {
        const Wide<T> d = static_cast<Wide<T>>(m_pPoints[i]) - m_pPoints[i - 1];
        if (d > minDistance) distances.push_back(d > INT_MAX ? INT_MAX : static_cast<int>(d));
    }
    CDistribution<int> spacing;
    spacing.Create(distances.data(), static_cast<int>(distances.size()));

    int period;
    if (distances.size() < 5) {
        period = distances.empty() ? minDistance : spacing.GetAverage();
        TRACE("\tVery Few Distances (%d): using average or threshold (if zero)\n", static_cast<int>(distances.size()));
    } else {
        // Unsorted values with a negative minDistance give negative distances,
        // which have no counter; they still count in the average.
        const int largest = spacing.GetMaximum();
        std::vector<int> histogram(largest >= 0 ? static_cast<size_t>(largest) + 1 : 0, 0);
        for (int d : distances)
            if (d >= 0 && static_cast<size_t>(d) < histogram.size()) ++histogram[d];
        CDistribution<int> frequency;
        frequency.Create(histogram.data(), static_cast<int>(histogram.size()));
        period = frequency.GetMaximumPos();
        const int highest = frequency.GetMaximum();
        if (highest < 3) {
            period = spacing.GetAverage();
            TRACE("\tNo Good Maximum (%d): using average\n", highest);
        } else {
            TRACE("\tGood Result Based on High Maximum(%d)!\n", highest);
        }
    }

    if (votes) {
        std::fill(votes, votes + m_nCount, 0);
        for (int i = 0; i < m_nCount; ++i)
            for (int j = i + 1; j < m_nCount; ++j) {
                const Wide<T> difference = static_cast<Wide<T>>(m_pPoints[j]) - m_pPoints[i];
                const double q = std::fmod(static_cast<double>(difference), period) / period;
                if (q <= 0.2 || q >= 0.8) {
                    ++votes[i];
                    ++votes[j];
                }
            }
    }
    return period;
}

template <typename T>
void CDistribution<T>::RemoveSubbase() {
    // The difference wraps in the width of T as the processor's subtraction
    // does (a range wider than T holds overflows T).
    using Bits = std::make_unsigned_t<T>;
    const Bits base = static_cast<Bits>(GetMinimum());
    for (int i = 0; i < m_nCount; ++i) m_pPoints[i] = static_cast<T>(static_cast<Bits>(m_pPoints[i]) - base);
}

template <typename T>
double CDistribution<T>::LinearLSFitting(double* slope, double* intercept) {
    if (m_nCount < 2) {
        *slope = 0.0;
        *intercept = static_cast<double>(GetAt(0));
        return 0.0;
    }
    // i * i and i * a[i] are formed wide: both overflow 32 bits on
    // page-sized profiles. The sums are in double precision.
    double sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
    for (int i = 0; i < m_nCount; ++i) {
        const int64_t x = i;
        sx += static_cast<double>(x);
        sxx += static_cast<double>(x * x);
        sy += static_cast<double>(m_pPoints[i]);
        sxy += static_cast<double>(x * static_cast<Wide<T>>(m_pPoints[i]));
    }
    const double n = m_nCount;
    const double denominator = n * sxx - sx * sx;
    *slope = (n * sxy - sx * sy) / denominator;
    *intercept = (sy * sxx - sx * sxy) / denominator;
    return 0.0;
}

template <typename T>
void CDistribution<T>::TracePointsToFile(const wchar_t* path, BYTE flags) {
    FILE* file = _wfopen(path, L"w");
    if (!file) {
        TRACE("Could Not Open File\n");
        return;
    }
    std::fputs("X", file);
    if (flags & 1) std::fputs(",Y", file);
    if (flags & 2) std::fputs(",Minima", file);
    if (flags & 4) std::fputs(",Maxima", file);
    std::fputs("\n", file);
    int nextMinimum = 0;
    int nextMaximum = 0;
    for (int i = 0; i < m_nCount; ++i) {
        std::fprintf(file, "%d", i);
        if (flags & 1) std::fprintf(file, ", %5.3f", static_cast<double>(m_pPoints[i]));
        if (flags & 2) WriteMarker(file, m_pMinima, m_nMinima, &nextMinimum, i);
        if (flags & 4) WriteMarker(file, m_pMaxima, m_nMaxima, &nextMaximum, i);
        std::fputs("\n", file);
    }
    std::fclose(file);
}

template class CDistribution<int>;
template class CDistribution<long>;
