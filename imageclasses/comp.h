// CComp: one connected component of an image, held as horizontal runs kept
// in order of row and then of first column, with attributes derived from its
// pixels (size, centroid, mean colour, bounding rectangle, external and
// internal border lists, traced boundary, connection counts).
//
// Each attribute is computed the first time it is asked for and cached. Run
// edits either bring the cache up to date incrementally (AddRun and RemoveRun
// with bUpdate set) or make it undefined, which also puts the type word back
// to 1. A component refers to the image that supplies its colours without
// owning it, and may own a second component, its vexed area: pixels attached
// to the component without being part of it.
//
// Sources: comp.cpp (life cycle, assignment, attribute getters, type and
// selection, vexed area), comp_runs.cpp (run editing with the incremental
// upkeep, membership, the external border list), comp_borders.cpp (internal
// border list, connection counts, overlap and distance, boundary tracing,
// thinning), comp_operators.cpp (set operators, Merge, the drawing region,
// the HLS colour, the debug traces), comp_archive.cpp (the archive record).
#pragma once

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "afx.h"
#include "pelmora_api.h"

class CImage;

namespace comp_upkeep {
struct Collected;
}

// Undefined markers of the cached attributes.
constexpr int COMP_UNDEFINED = -5;               // size, border counts, connection counts
constexpr float COMP_UNDEFINED_CENTER = -5.5f;   // both centre coordinates
constexpr DWORD COMP_UNDEFINED_COLOR = 0xFF000000;
// Type-word bit of a selected component.
constexpr WORD COMP_SELECTED = 0x0008;
// Run indices of RemoveRun.
constexpr int RUN_FIRST = -10;
constexpr int RUN_LAST = -11;

class PELMORA_API CComp : public CObject {
    DECLARE_SERIAL(CComp)

public:
    // One run: the pixels xl .. xr (both inclusive) of row y.
    struct tagCompRun {
        int y;
        int xl;
        int xr;
    };

    // An empty component: no runs, no image, every attribute undefined, type 1.
    CComp();
    // A deep copy of src (see operator=).
    CComp(CComp& src);
    // A component holding a copy of the n runs, taken as they are (neither
    // sorted nor merged) except those without pixels (xl > xr) or longer
    // than the widest image's row, which are left out; no image, every
    // attribute undefined, type 1.
    CComp(tagCompRun* runs, int n);
    ~CComp() override;

    // Deep copy of runs, cached attributes, border lists, type word, image
    // reference and vexed area (recursively); the traced boundary is not
    // copied. Assigning a component to itself changes nothing. When either
    // of the two owns the other through its vexed areas, the copy is taken
    // from a snapshot of src, so that emptying this component cannot delete
    // src and the copy of the vexed areas comes to an end.
    CComp& operator=(CComp& src);

    // --- Set operators on the pixel sets ---

    // Union: AddRun(y, xl, xr, 0) for each of other's runs. Adding pixels
    // the component holds already changes nothing, cached attributes
    // included; any new pixel leaves every attribute undefined and the type
    // word 1. other's vexed area is not added.
    CComp& operator+=(CComp& other);
    CComp& operator|=(CComp& other);
    // Difference. A change of the pixels leaves every attribute undefined and
    // the type word 1; removing every pixel empties the component (no image,
    // no vexed area).
    CComp& operator-=(CComp& other);
    // Intersection: this -= (this - other). No shared pixel empties the
    // component (no image, no vexed area).
    CComp& operator&=(CComp& other);
    // A copy of this component combined with other; neither changes.
    CComp operator+(CComp& other);
    CComp operator-(CComp& other);
    CComp operator&(CComp& other);
    CComp operator|(CComp& other);
    // This component becomes the union of both, as maximal runs; its vexed
    // area (made when either had one, possibly left without runs) the union
    // of both vexed areas without the pixels of either component. The
    // attributes become undefined, the type word 1; the image reference
    // stays. other is not changed (unless it is this component's vexed area,
    // which goes with the old one).
    void Merge(CComp& other);

    // --- Region, colour in HLS and traces ---

    // Replaces the region held by region with one rectangle polygon per run,
    // the pixel corners scaled by zoom and truncated toward zero (a product
    // outside the int range gives INT_MIN). Without runs the object is left
    // without a region. 0 when region is none, else 1.
    int RequestRgn(CRgn* region, float zoom);
    // The mean colour as hue | lightness << 8 | saturation << 16, each 0 to
    // 255; an undefined colour counts as black.
    unsigned long GetColorHLS();
    // The attributes (computing those undefined, but not the bounding
    // rectangle), and the runs, as debug trace lines.
    void TraceInfo();
    void TraceRuns();

    void Serialize(CArchive& ar) override;

    // --- Life cycle ---

    // ResetAttributes, then releases the runs and deletes the vexed area; the
    // image reference stays.
    void Clear();
    // Clear, then drops the image reference.
    void Empty();
    // Makes every cached attribute undefined and sets the type word to 1, so
    // the selection and every classification bit are lost. Runs, image
    // reference and vexed area stay.
    void ResetAttributes();
    // Another image than the current one resets the attributes; the same one
    // changes nothing.
    void SetImageReference(CImage* image);

    // --- Runs ---

    // Adds the pixels xl .. xr of row y that the component does not hold yet
    // and merges runs of the row that come to touch. bUpdate non-zero keeps
    // size, centre, colour, bounding rectangle and external border list up to
    // date (computing them first when undefined); 0 resets the attributes,
    // type word included, whenever pixels were added. A stretch with
    // xl > xr, one longer than the widest image's row, or one the row holds
    // already, changes nothing. Returns the number of runs.
    int AddRun(int y, int xl, int xr, int bUpdate);
    // AddRun(y, x, x, 0): adding a point always resets the attributes and the
    // type word.
    int AddPoint(int x, int y);
    int AddPoint(CPoint pt);
    // Removes run index (RUN_FIRST, RUN_LAST: the first or last run). An
    // index outside the array changes nothing. Removing the only run empties
    // the component (Empty: no image, no vexed area). Returns the number of
    // runs.
    int RemoveRun(int index, int bUpdate);
    // Removes one pixel, shortening or splitting its run; a pixel that no run
    // holds changes nothing. Returns the number of runs.
    int RemovePoint(int x, int y);
    int RemovePoint(CPoint pt);
    // Orders the runs by row, then by first column.
    void SortRuns();
    // Takes over an array of n runs allocated with array new, without
    // copying; the old runs are released, and so are the given ones that
    // the constructor from runs would leave out. The attributes become
    // undefined (the type word stays). The run labellings call SortRuns
    // next.
    void AttachRuns(tagCompRun* runs, int n);
    // Run i inside the array, or none outside 0 .. GetMaxRun() - 1. The
    // pointer stays the component's and is invalid after the next run edit.
    tagCompRun* GetRun(int i);
    int GetMaxRun() const { return m_nRuns; }
    // 1 when the pixel belongs to the component, else 0.
    int PtInComponent(int x, int y);
    int PtInComponent(const CPoint& pt);

    // --- Attributes, computed and cached when undefined ---

    // Number of pixels (0 without runs).
    int GetSize();
    // Centroid; -5.5 without runs.
    float GetCenterX();
    float GetCenterY();
    // Mean colour 0x00BBGGRR of the pixels inside the image (those outside
    // it are absent); 0xFF000000 without image, runs, or pixels inside.
    unsigned long GetColorRGB();
    // Inclusive bounding rectangle (right the last column, bottom the last
    // row); (0, 0, 0, 0) without runs, and also for a component whose only
    // pixel is (0, 0), which is then recomputed at each request.
    CRect GetBoundingRect();
    // Columns and rows spanned (at most INT_MAX); 1 for an empty component.
    int GetWidth();
    int GetHeight();
    // Number of pixels outside the component that are 8-adjacent to it
    // (those beyond the int range cannot be listed and are left out).
    int GetMaxExternalBorder();

    // --- Borders, connections and boundary ---

    // Builds the internal border list when undefined: every pixel of the
    // component (not only those beside the outside), sorted by row, then
    // column. Returns its count, the size.
    int GetMaxInternalBorder();
    // Pairs (pixel, one of its 8 neighbours outside the component).
    int GetExternalConnections();
    // Ordered pairs of 8-adjacent pixels both inside: 8 x size minus the
    // external connections.
    int GetInternalConnections();
    // Pairs (p in this component, q in other) with q one of p's 8
    // neighbours; shared pixels are not counted. Builds both internal border
    // lists.
    int ComputeConnections(CComp& other);
    int ComputeConnections(CComp* other);
    // Number of pixels both components hold (both runs in row order).
    int ComputeOverlapping(CComp& other);
    // Distance of the centroids, taken in single precision.
    double ComputeEuclidianDistance(CComp& other);
    // The outer outline of the part 8-connected to the first pixel of the
    // first run, clockwise on the screen from that pixel: the start pixel and
    // every pixel where the trace turns (the start twice when the first step
    // is not east). bAxisSteps non-zero turns every diagonal edge into
    // horizontal and vertical steps. Traced on the first call only: later
    // calls return the cached polygon whatever their argument until the runs
    // change. None for a component without runs. The array stays the
    // component's own.
    POINT* GetBoundary(int bAxisSteps);
    // Number of boundary points, tracing with axis steps when not traced.
    int GetMaxBoundary();
    // Removes every pixel with a neighbour outside the component (a 3 x 3
    // erosion; the two end pixels of every run always go). Every attribute
    // becomes undefined, the type word 1.
    void Thin();

    // --- Type and selection ---

    unsigned short GetType() const { return m_wType; }
    // bAdd non-zero adds the bits, 0 replaces the word.
    void SetType(unsigned short type, int bAdd);
    void Select(int select);
    // The selection bit itself: 8 when selected, 0 otherwise.
    int IsSelected() const { return m_wType & COMP_SELECTED; }

    // --- Vexed area ---

    // The vexed area, created empty (no image, type 1) when there is none.
    CComp* GetVexed();
    // Deletes the current vexed area and adopts vexed (none allowed). The
    // current area itself changes nothing; so does a component whose vexed
    // chain holds this one (this one included), which would come to own
    // itself. An area owned further down this component's chain is detached
    // from it before the current area is deleted.
    void SetVexed(CComp* vexed);
    void DiscardVexedArea();

protected:
    // The fields, in this order. Whoever replaces one of the owned arrays
    // goes through the private helpers below, which keep the bookkeeping
    // after m_pVexed in step.
    WORD m_wType;
    tagCompRun* m_pRuns;  // exactly m_nRuns valid entries, owned
    int m_nRuns;
    CImage* m_pImage;  // not owned
    int m_nSize;
    float m_fCenterX;
    float m_fCenterY;
    DWORD m_dwColor;
    CRect m_rcBounding;  // inclusive; null means undefined
    int m_nExtBorder;
    POINT* m_pExtBorder;  // sorted by row, then column; owned
    int m_nIntBorder;
    POINT* m_pIntBorder;  // owned
    POINT* m_pBoundary;   // owned; none: not traced
    int m_nBoundary;
    int m_nExtConnections;
    int m_nIntConnections;
    CComp* m_pVexed;  // owned

private:
    // What is known of the row order of the runs. Binary searches for a row
    // are used only while the runs are known to be in row order; otherwise
    // every walk starts at the first run, which gives the same answers.
    enum : BYTE { ROWS_UNKNOWN, ROWS_ORDERED, ROWS_UNORDERED };

    static int _compareRUN(const void* a, const void* b);
    static int _comparePOINT(const void* a, const void* b);
    static bool PointBefore(const POINT& a, const POINT& b) { return _comparePOINT(&a, &b) < 0; }
    // True when c is owner's vexed area or lies further down its chain.
    static bool Owns(const CComp* owner, const CComp* c);
    // Inserts the horizontal and vertical steps of every diagonal edge.
    static void InsertAxisSteps(std::vector<POINT>& polygon);

    // A new array holding the count entries of source (an empty one for 0).
    template <class T>
    static T* CopyArray(const T* source, int count) {
        const int n = std::max(count, 0);
        std::unique_ptr<T[]> copy(new T[n]);
        std::copy_n(source, n, copy.get());
        return copy.release();
    }
    // A new array holding the entries, none when there are none.
    template <class T>
    static T* ExactCopy(const std::vector<T>& entries) {
        return entries.empty() ? nullptr : CopyArray(entries.data(), static_cast<int>(entries.size()));
    }
    // Room for at least needed entries in an owned array of count entries,
    // growing geometrically so that one-by-one growth stays linear.
    template <class T>
    static void Reserve(T*& array, int count, int& capacity, int needed) {
        if (needed <= capacity) return;
        long long room = std::max(capacity, 8);
        while (room < needed) room *= 2;
        if (room > INT_MAX) room = needed;
        T* grown = new T[room];
        std::copy_n(array, count, grown);
        delete[] array;
        array = grown;
        capacity = static_cast<int>(room);
    }

    void FreeMem();
    // ResetAttributes without touching the type word.
    void InvalidateAttributes();
    void ReleaseExtBorder();
    void ReleaseIntBorder();
    void ReleaseBoundary();
    // Installs an owned run array of n entries and capacity n.
    void SetRunArray(tagCompRun* runs, int n, BYTE rowOrder);
    // rc widened to take in the run.
    static void Widen(CRect& rc, const tagCompRun& r);
    // The rectangle spanned by the runs; at least one run.
    CRect BoundsOfRuns() const;
    // Installs the points as the internal border list, of exact size.
    void SetIntBorder(const std::vector<POINT>& points);
    // The boundary trace, in image coordinates.
    std::vector<POINT> TraceBoundary();
    // The pixels of the runs as maximal runs in row order: sorted,
    // overlapping and touching runs joined, runs without pixels dropped.
    static std::vector<tagCompRun> MaximalRuns(std::vector<tagCompRun> runs);
    // Sums of red, green and blue over the pixels xl .. xr of row y that lie
    // inside the image; zero without an image.
    void ChannelSums(int y, int xl, int xr, long long sums[3]);
    // How many of the pixels xl .. xr of row y count for the mean colour:
    // those inside the image, or all of them without an image.
    long long CountedPixels(int y, int xl, int xr) const;
    // The same over all runs.
    long long CountedPixels() const;

    // Run array primitives (amortised growth; counts stay exact).
    int RowStart(int y);
    void InsertRun(int index, const tagCompRun& run);
    void EraseRuns(int index, int count);
    void NoteRunsChanged();

    // AddRun(y, xl, xr, 1) for each of the n runs in turn. sums, when
    // given, holds for each run in turn the three sums of red, green and blue that the
    // image's accessors give over its pixels, so that they are not read
    // again.
    void AddRunsKept(const tagCompRun* runs, int n, const long long* sums = nullptr);
    friend struct comp_upkeep::Collected;

    // AddRun for a stretch of any length.
    void AddStretch(int y, int xl, int xr, int bUpdate);
    // Steps of AddRun for a stretch that meets no run of its row.
    void InsertStretch(int y, int xl, int xr, int bUpdate);
    void UpdateAfterInsert(int y, int xl, int xr, int hadRuns);
    void MergeTouching(int index);
    void UpdateExtBorderRing(int y, int xl, int xr);
    void UpdateAfterRemove(const tagCompRun& run);
    // Size, centre and colour after adding (sign 1) or removing (sign -1)
    // the pixels of run, which the run array already reflects; sums, when
    // given, are the run's channel sums (else they are read).
    void UpdateMeans(const tagCompRun& run, int sign, const long long* sums = nullptr);
    void UpdateColour(const tagCompRun& run, int sign, const long long* sums);
    // Installs sorted points as the external border list, of exact size.
    void SetExtBorder(const std::vector<POINT>& points);

    // How many pixels count for the mean colour (CountedPixels()), kept
    // with the incremental upkeep; -1 when not known.
    long long m_nCountedPixels;
    int m_nRunCapacity;
    int m_nExtBorderCapacity;
    BYTE m_byRowOrder;
    // The external border list is known to be in _comparePOINT order, so a
    // ring update may rewrite only the three rows it touches.
    bool m_bExtBorderSorted;
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CComp)
