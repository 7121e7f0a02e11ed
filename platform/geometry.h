// CPoint and CRect: POINT and RECT with the usual helpers.
#pragma once

#include "wintypes.h"

// Adds no data members to POINT, so it can be passed wherever a POINT is taken.
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(LONG x0, LONG y0) : POINT{x0, y0} {}
    CPoint(const POINT& p) : POINT(p) {}
    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const CPoint& a, const CPoint& b) { return !(a == b); }
};

// Right and bottom are exclusive. Construction and SetRect store the corners as given, so a
// rectangle may be inverted until NormalizeRect is called.
class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // Reads through r unchecked, so r must not be null.
    CRect(const RECT* r) : RECT(*r) {}

    // With left 10 and right 30 the width is 20, covering columns 10 to 29; inverted edges give a
    // negative width.
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    void SetRect(LONG l, LONG t, LONG r, LONG b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    // Empty: no area (width or height not positive).
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Null: all four coordinates 0.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Each axis is swapped on its own: (30, 5, 10, 20) becomes (10, 5, 30, 20).
    void NormalizeRect() {
        if (left > right) {
            const LONG t = left;
            left = right;
            right = t;
        }
        if (top > bottom) {
            const LONG t = top;
            top = bottom;
            bottom = t;
        }
    }
    // Half-open test, as for a screen rectangle.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void OffsetRect(LONG dx, LONG dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Both sides move, so the width changes by 2 * dx. Negative values shrink and can invert the
    // rectangle: width 10 with dx -6 gives -2.
    void InflateRect(LONG dx, LONG dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // Points at this object itself, so writes through the pointer change the rectangle.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }

    friend bool operator==(const CRect& a, const CRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};
