// CComp: life cycle, assignment, the attribute getters with their caching,
// type and selection, and the vexed area.
#include "comp.h"

#include <algorithm>
#include <climits>

#include "image.h"
#include "internal/run_bounds.h"

// Holds a component as an array of horizontal pixel runs and derives size, centre, colour and
// bounds from it. Each of these getters computes its value on first use and caches it; a reserved
// value in the member means not yet computed, so whatever alters the runs or the image must bring
// the reserved values back. A component also owns an optional vexed component, which may own
// another, and this chain is copied and deleted as a whole. Assignment and SetVexed therefore
// check first how the two components are linked.
IMPLEMENT_SERIAL(CComp, CObject, VERSIONABLE_SCHEMA | 1)

// --- Life cycle ---

CComp::CComp()
    : m_wType(1),
      m_pRuns(nullptr),
      m_nRuns(0),
      m_pImage(nullptr),
      m_nSize(COMP_UNDEFINED),
      m_fCenterX(COMP_UNDEFINED_CENTER),
      m_fCenterY(COMP_UNDEFINED_CENTER),
      m_dwColor(COMP_UNDEFINED_COLOR),
      m_rcBounding(0, 0, 0, 0),
      m_nExtBorder(COMP_UNDEFINED),
      m_pExtBorder(nullptr),
      m_nIntBorder(COMP_UNDEFINED),
      m_pIntBorder(nullptr),
      m_pBoundary(nullptr),
      m_nBoundary(0),
      m_nExtConnections(COMP_UNDEFINED),
      m_nIntConnections(COMP_UNDEFINED),
      m_pVexed(nullptr),
      m_nCountedPixels(-1),
      m_nRunCapacity(0),
      m_nExtBorderCapacity(0),
      m_byRowOrder(ROWS_ORDERED),
      m_bExtBorderSorted(false) {}

// The default constructor runs first because the assignment empties its target and needs null
// pointers there to delete.
CComp::CComp(CComp& src) : CComp() { *this = src; }

// Copies the admissible runs, so the caller keeps its array. The row order is recorded as unknown
// because the runs are taken in the order given.
CComp::CComp(tagCompRun* runs, int n) : CComp() {
    if (n <= 0 || !runs) return;
    std::vector<tagCompRun> kept;
    kept.reserve(static_cast<size_t>(n));
    std::copy_if(runs, runs + n, std::back_inserter(kept),
                 [](const tagCompRun& r) { return run_bounds::Admissible(r.xl, r.xr); });
    SetRunArray(ExactCopy(kept), static_cast<int>(kept.size()), ROWS_UNKNOWN);
}

CComp::~CComp() { FreeMem(); }

// Deleting m_pVexed runs its destructor and so frees the rest of the chain. Cached numbers such as
// m_nSize are left as they are, unlike in Clear.
void CComp::FreeMem() {
    delete[] m_pRuns;
    m_pRuns = nullptr;
    m_nRuns = 0;
    m_nRunCapacity = 0;
    ReleaseExtBorder();
    ReleaseIntBorder();
    ReleaseBoundary();
    delete m_pVexed;
    m_pVexed = nullptr;
}

// Looks down the whole chain below owner; owner itself does not count. The loop ends only because
// the chain has no cycle, which SetVexed ensures.
bool CComp::Owns(const CComp* owner, const CComp* c) {
    for (const CComp* v = owner->m_pVexed; v; v = v->m_pVexed) {
        if (v == c) return true;
    }
    return false;
}

CComp& CComp::operator=(CComp& src) {
    if (&src == this) return *this;
    // Emptying this component would delete src when this component owns it,
    // and copying src's vexed areas would never end when src owns this one
    // (each copy would again hold src's chain): work from a snapshot.
    if (Owns(this, &src) || Owns(&src, this)) {
        // The snapshot is linked to neither component, so both assignments take the plain path
        // below. When this component owned src, src is deleted along with the old chain and must
        // not be used afterwards.
        CComp copy(src);
        return *this = copy;
    }
    // Must come before the copying, since it resets the very members that are filled below.
    Empty();
    if (src.m_nRuns > 0) SetRunArray(CopyArray(src.m_pRuns, src.m_nRuns), src.m_nRuns, src.m_byRowOrder);
    m_rcBounding = src.m_rcBounding;
    m_fCenterX = src.m_fCenterX;
    m_fCenterY = src.m_fCenterY;
    m_dwColor = src.m_dwColor;
    m_nSize = src.m_nSize;
    m_wType = src.m_wType;
    m_nExtConnections = src.m_nExtConnections;
    m_nIntConnections = src.m_nIntConnections;
    m_pImage = src.m_pImage;
    // An undefined count means not computed and differs from a computed border of 0 points, so
    // only a computed border is copied. The boundary and m_nCountedPixels are not copied and stay
    // reset.
    if (src.m_nExtBorder != COMP_UNDEFINED) {
        m_pExtBorder = CopyArray(src.m_pExtBorder, src.m_nExtBorder);
        m_nExtBorder = src.m_nExtBorder;
        m_nExtBorderCapacity = std::max(m_nExtBorder, 0);
        m_bExtBorderSorted = src.m_bExtBorderSorted;
    }
    if (src.m_nIntBorder != COMP_UNDEFINED) {
        m_pIntBorder = CopyArray(src.m_pIntBorder, src.m_nIntBorder);
        m_nIntBorder = src.m_nIntBorder;
    }
    if (src.m_pVexed) {
        m_pVexed = new CComp;
        *m_pVexed = *src.m_pVexed;
    }
    return *this;
}

// The archive record is written and read by the archive code.

void CComp::Clear() {
    ResetAttributes();
    delete[] m_pRuns;
    m_pRuns = nullptr;
    m_nRuns = 0;
    m_nRunCapacity = 0;
    // Without runs there is nothing out of order.
    m_byRowOrder = ROWS_ORDERED;
    DiscardVexedArea();
}

// Clear keeps the image reference; only this method drops it.
void CComp::Empty() {
    Clear();
    m_pImage = nullptr;
}

// Also puts the type word back to 1, which drops a selection; InvalidateAttributes keeps the type.
void CComp::ResetAttributes() {
    InvalidateAttributes();
    m_wType = 1;
}

void CComp::InvalidateAttributes() {
    m_rcBounding.SetRectEmpty();
    m_fCenterX = COMP_UNDEFINED_CENTER;
    m_fCenterY = COMP_UNDEFINED_CENTER;
    m_dwColor = COMP_UNDEFINED_COLOR;
    ReleaseExtBorder();
    ReleaseIntBorder();
    m_nExtConnections = COMP_UNDEFINED;
    m_nIntConnections = COMP_UNDEFINED;
    m_nSize = COMP_UNDEFINED;
    m_nCountedPixels = -1;
    ReleaseBoundary();
}

void CComp::ReleaseExtBorder() {
    delete[] m_pExtBorder;
    m_pExtBorder = nullptr;
    m_nExtBorder = COMP_UNDEFINED;
    m_nExtBorderCapacity = 0;
    m_bExtBorderSorted = false;
}

void CComp::ReleaseIntBorder() {
    delete[] m_pIntBorder;
    m_pIntBorder = nullptr;
    m_nIntBorder = COMP_UNDEFINED;
}

void CComp::ReleaseBoundary() {
    delete[] m_pBoundary;
    m_pBoundary = nullptr;
    m_nBoundary = 0;
}

// Setting the same image again keeps type and caches. A different one keeps the runs but resets
// the type to 1, so a type has to be set after the image.
void CComp::SetImageReference(CImage* image) {
    if (image == m_pImage) return;
    m_pImage = image;
    ResetAttributes();
}

// --- Attributes ---

int CComp::GetSize() {
    if (m_nSize == COMP_UNDEFINED) {
        // A run without pixels (xl > xr, made through GetRun) adds none.
        long long size = 0;
        for (int i = 0; i < m_nRuns; ++i)
            size += std::max(static_cast<long long>(m_pRuns[i].xr) - m_pRuns[i].xl + 1, 0LL);
        // Runs 3..7 and 10..10 give 5 + 1 = 6; a run 5..3 would give -1 and is held to 0.
        m_nSize = static_cast<int>(size);
    }
    return m_nSize;
}

float CComp::GetCenterX() {
    if (m_fCenterX == COMP_UNDEFINED_CENTER && m_nRuns > 0) {
        // Summed pixel by pixel in single precision: the rounding of the
        // running sums is part of the result.
        float sx = 0.0f;
        float sy = 0.0f;
        for (int i = 0; i < m_nRuns; ++i) {
            const tagCompRun& r = m_pRuns[i];
            // The counter is wider than the run ends, so a run that ends at the largest int still
            // terminates.
            for (long long x = r.xl; x <= r.xr; ++x) {
                sx += static_cast<float>(x);
                sy += static_cast<float>(r.y);
            }
        }
        // One pass fills both coordinates, which is why GetCenterY calls GetCenterX. A single run
        // 4..6 in row 2 gives 15 / 3 = 5 and 6 / 3 = 2.
        m_fCenterX = sx / static_cast<float>(GetSize());
        m_fCenterY = sy / static_cast<float>(GetSize());
    }
    return m_fCenterX;
}

float CComp::GetCenterY() {
    if (m_fCenterY == COMP_UNDEFINED_CENTER) GetCenterX();
    return m_fCenterY;
}

unsigned long CComp::GetColorRGB() {
    if (m_dwColor == COMP_UNDEFINED_COLOR && m_pImage && m_nRuns > 0) {
        long long sums[3] = {0, 0, 0};
        for (int i = 0; i < m_nRuns; ++i) ChannelSums(m_pRuns[i].y, m_pRuns[i].xl, m_pRuns[i].xr, sums);
        // The pixels outside the image are absent; there may be none inside.
        const long long count = CountedPixels();
        m_nCountedPixels = count;
        if (count > 0) {
            // Integer means with red in the lowest byte: over two pixels, sums of 300, 0 and 510
            // give 150, 0 and 255, packed as 0xFF0096. With no pixel inside the image the colour
            // stays undefined and is worked out again on the next call.
            m_dwColor = static_cast<DWORD>((sums[0] / count) & 0xFF) | static_cast<DWORD>((sums[1] / count) & 0xFF) << 8 |
                        static_cast<DWORD>((sums[2] / count) & 0xFF) << 16;
        }
    }
    return m_dwColor;
}

// The pixel accessors do not check the position, and a component need not
// lie inside its image: only the pixels inside are read.
void CComp::ChannelSums(int y, int xl, int xr, long long sums[3]) {
    int left = 0, right = -1;
    if (!m_pImage || !run_bounds::Clip(y, xl, xr, m_pImage->GetWidth(), m_pImage->GetHeight(), left, right)) return;
    for (int x = left; x <= right; ++x) {
        sums[0] += m_pImage->GetRed(x, y);
        sums[1] += m_pImage->GetGreen(x, y);
        sums[2] += m_pImage->GetBlue(x, y);
    }
}

// Has to count the same pixels that ChannelSums adds up, or the mean colour would be off. Without
// an image the full run length counts.
long long CComp::CountedPixels(int y, int xl, int xr) const {
    if (!m_pImage) return std::max(static_cast<long long>(xr) - xl + 1, 0LL);
    return run_bounds::CountInside(y, xl, xr, m_pImage->GetWidth(), m_pImage->GetHeight());
}

long long CComp::CountedPixels() const {
    long long count = 0;
    for (int i = 0; i < m_nRuns; ++i) count += CountedPixels(m_pRuns[i].y, m_pRuns[i].xl, m_pRuns[i].xr);
    return count;
}

void CComp::Widen(CRect& rc, const tagCompRun& r) {
    rc.left = std::min(rc.left, r.xl);
    rc.right = std::max(rc.right, r.xr);
    rc.top = std::min(rc.top, r.y);
    rc.bottom = std::max(rc.bottom, r.y);
}

// Needs at least one run. It starts from the first run and not from a zero rectangle, which would
// pull the origin into the bounds. Right and bottom are the last column and row, not one past
// them.
CRect CComp::BoundsOfRuns() const {
    CRect rc(m_pRuns[0].xl, m_pRuns[0].y, m_pRuns[0].xr, m_pRuns[0].y);
    for (int i = 1; i < m_nRuns; ++i) Widen(rc, m_pRuns[i]);
    return rc;
}

CRect CComp::GetBoundingRect() {
    // The null rectangle doubles as the mark for not computed. A lone pixel at 0, 0 has just these
    // bounds, so they are recomputed on each call with the same result.
    if (m_rcBounding.IsRectNull() && m_nRuns > 0) m_rcBounding = BoundsOfRuns();
    return m_rcBounding;
}

namespace {
// last - first + 1, held to the int range (a component may span more).
int Span(LONG first, LONG last) {
    // Both ends count, so 3..7 spans 5. The range 0..INT_MAX would span one more than an int holds
    // and gives INT_MAX.
    return static_cast<int>(std::clamp(static_cast<long long>(last) - first + 1, static_cast<long long>(INT_MIN),
                                       static_cast<long long>(INT_MAX)));
}
}  // namespace

int CComp::GetWidth() {
    const CRect rc = GetBoundingRect();
    return Span(rc.left, rc.right);
}

int CComp::GetHeight() {
    const CRect rc = GetBoundingRect();
    return Span(rc.top, rc.bottom);
}

// --- Type and selection ---

void CComp::SetType(unsigned short type, int bAdd) {
    // Without bAdd the whole word is replaced, including the COMP_SELECTED bit.
    if (bAdd)
        m_wType |= type;
    else
        m_wType = type;
}

void CComp::Select(int select) {
    if (select)
        m_wType |= COMP_SELECTED;
    else
        m_wType &= static_cast<WORD>(~COMP_SELECTED);
}

// --- Vexed area ---

CComp* CComp::GetVexed() {
    // Creates the component on demand, so the result is never null, but even a mere query leaves
    // an empty vexed component behind. It stays owned by this component.
    if (!m_pVexed) m_pVexed = new CComp;
    return m_pVexed;
}

void CComp::SetVexed(CComp* vexed) {
    if (vexed == m_pVexed) return;
    // Refuses a link that would close a cycle, in which Owns would never end and deletion would
    // come round to the same component again. Ownership of vexed does not pass in that case.
    if (vexed == this || (vexed && Owns(vexed, this))) return;
    if (vexed) {
        // The new component may sit deeper in the present chain and must be cut loose before that
        // chain is deleted. With this owning A and A owning B, SetVexed(B) unlinks B from A,
        // deletes A and keeps B.
        for (CComp* c = m_pVexed; c; c = c->m_pVexed) {
            if (c->m_pVexed == vexed) {
                c->m_pVexed = nullptr;
                break;
            }
        }
    }
    delete m_pVexed;
    m_pVexed = vexed;
}

void CComp::DiscardVexedArea() {
    delete m_pVexed;
    m_pVexed = nullptr;
}
