// The CIELAB colour difference that the image classes share.
#pragma once

#include "varnelt.h"

namespace colour_difference {

// Squared CIELAB difference of two colours given as channels 0..255, both
// converted by VT_sRGB2sLab from the library's value range. Every
// difference and square is a float, and the sum is rounded to single
// precision after each addition, in the order L, a, b: the callers' roots
// (single or double precision) then give the same distances everywhere.
inline float SquaredLabDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
    float l1, a1, lab1, l2, a2, lab2;
    VT_sRGB2sLab(static_cast<float>(r1), static_cast<float>(g1), static_cast<float>(b1), &l1, &a1, &lab1,
                 CONV_IN_RANGE);
    VT_sRGB2sLab(static_cast<float>(r2), static_cast<float>(g2), static_cast<float>(b2), &l2, &a2, &lab2,
                 CONV_IN_RANGE);
    const float dl = l1 - l2, da = a1 - a2, db = lab1 - lab2;
    float sum = dl * dl + da * da;
    sum = sum + db * db;
    return sum;
}

}  // namespace colour_difference
