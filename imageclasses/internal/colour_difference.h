// The colour tests that the image classes share: the CIELAB colour
// difference with the cache of CIELAB values that a segmentation keeps
// while it runs, and the visual test of hue, lightness and saturation with
// the achromatic thresholds that a segmentation keeps.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "varnelt.h"

namespace colour_difference {

struct Lab {
    float l;
    float a;
    float b;
};

// VT_sRGB2sLab of channels 0..255 from the library's value range.
inline Lab LabOf(int r, int g, int b) {
    Lab lab;
    VT_sRGB2sLab(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), &lab.l, &lab.a, &lab.b,
                 CONV_IN_RANGE);
    return lab;
}

// The CIELAB values of the colours met, by colour. A conversion depends on
// nothing but the colour and the colour library's white point, so a value
// found again is the value converted again; a change of the white point
// empties the cache. While a Scope of it lives, the differences of the
// calling thread go through it.
class LabCache {
public:
    LabCache() : m_slots(kFirstCapacity) { VT_GetWhitePoint(&m_x, &m_y, &m_z); }

    // The cache in use by the calling thread, if any.
    static LabCache*& Active() {
        static thread_local LabCache* active = nullptr;
        return active;
    }

    class Scope {
    public:
        explicit Scope(LabCache& cache) : m_previous(Active()) { Active() = &cache; }
        ~Scope() { Active() = m_previous; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LabCache* m_previous;
    };

    // Makes the cache follow the colour library's white point; to be asked
    // before the values of a difference are looked up.
    void FollowWhitePoint() {
        float x, y, z;
        VT_GetWhitePoint(&x, &y, &z);
        if (x == m_x && y == m_y && z == m_z) return;
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_count = 0;
        m_recent[0] = m_recent[1] = Slot{};
        m_x = x;
        m_y = y;
        m_z = z;
    }

    Lab Of(int r, int g, int b) {
        if ((r | g | b) & ~0xFF) return LabOf(r, g, b);
        const uint32_t key = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
        // A pixel is compared with several means in a row, and a mean with
        // the pixels around it: the last two colours are kept at hand.
        if (m_recent[0].key == key) return m_recent[0].lab;
        if (m_recent[1].key == key) return m_recent[1].lab;
        Slot* slot = Find(key);
        if (slot->key != key) {
            *slot = Slot{key, LabOf(r, g, b)};
            if (2 * ++m_count > m_slots.size()) {
                Grow();
                slot = Find(key);
            }
        }
        m_recent[1] = m_recent[0];
        m_recent[0] = *slot;
        return slot->lab;
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr size_t kFirstCapacity = size_t{1} << 14;

    struct Slot {
        uint32_t key = kEmpty;
        Lab lab{};
    };

    // The slot that holds key, or the empty one where it goes.
    Slot* Find(uint32_t key) {
        const size_t mask = m_slots.size() - 1;
        size_t i = (key * 2654435761u >> 8) & mask;
        while (m_slots[i].key != kEmpty && m_slots[i].key != key) i = (i + 1) & mask;
        return &m_slots[i];
    }

    void Grow() {
        std::vector<Slot> old(2 * m_slots.size());
        old.swap(m_slots);
        for (const Slot& s : old)
            if (s.key != kEmpty) *Find(s.key) = s;
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    Slot m_recent[2];
    float m_x, m_y, m_z;  // the white point of the values held
};


// Squared CIELAB difference of two colours. Every difference and square is
// a float, and the sum is rounded to single precision after each addition,
// in the order L, a, b: the callers' roots (single or double precision)
// then give the same distances everywhere.
inline float SquaredDistance(const Lab& one, const Lab& two) {
    const float dl = one.l - two.l, da = one.a - two.a, db = one.b - two.b;
    float sum = dl * dl + da * da;
    sum = sum + db * db;
    return sum;
}

// The same of two colours given as channels 0..255, both converted by
// VT_sRGB2sLab from the library's value range.
inline float SquaredLabDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
    Lab one, two;
    if (LabCache* cache = LabCache::Active()) {
        cache->FollowWhitePoint();
        one = cache->Of(r1, g1, b1);
        two = cache->Of(r2, g2, b2);
    } else {
        one = LabOf(r1, g1, b1);
        two = LabOf(r2, g2, b2);
    }
    return SquaredDistance(one, two);
}

// --- The visual test ---

// Hue, lightness and saturation on the 0..255 scale, truncated toward zero
// as the library's tests take them.
struct HLS {
    int h, l, s;
};

// Toward zero. Only channels outside 0..255 give values that no int holds;
// those become INT_MIN, as the processor's own conversion gives (and is
// asked for where there is one), which every library test takes as
// outside its range.
inline int Truncated(float value) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return _mm_cvttss_si32(_mm_set_ss(value));
#else
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT_MIN;
    return static_cast<int>(value);
#endif
}

inline HLS HLSOf(float red, float green, float blue) {
    float h, l, s;
    VT_RGB2HLS(red, green, blue, &h, &l, &s, CONV_IN_BYTE | CONV_OUT_BYTE);
    return {Truncated(h), Truncated(l), Truncated(s)};
}

inline bool InRange(const HLS& c) { return ((c.h | c.l | c.s) & ~0xFF) == 0; }

// The factor of the library's start-up: the built-in hue ranges, and no
// rebuild of its hue table.
constexpr float kBuiltInHueRanges = -1.0f;

// The library's perceptual tests as they stand.
struct LibraryChromaticity {
    bool Chromatic(const HLS& c) const { return VT_IsChromatic(c.h, c.l, c.s) != 0; }
    // The chromaticities, as Chromatic gives them, are the library's to find.
    bool SaturationAlike(const HLS& first, const HLS& second, bool, bool) const {
        return VT_CheckSaturationSimilarity(first.h, first.l, first.s, second.h, second.l, second.s) != 0;
    }
    bool LightnessAlike(int first, int second) const { return VT_CheckLightnessSimilarity(first, second) != 0; }
    bool HueAlike(int first, int second) const { return VT_CheckHueSimilarity(first, second, kBuiltInHueRanges) != 0; }
};

// The answers of a test of two values 0..255, each asked of the test once.
class PairAnswers {
public:
    PairAnswers() : m_answers(256 * 256, kUnknown) {}

    template <class Ask>
    bool Of(int first, int second, Ask ask) {
        if ((first | second) & ~0xFF) return ask();
        uint8_t& answer = m_answers[static_cast<size_t>(first) << 8 | static_cast<size_t>(second)];
        if (answer == kUnknown) answer = ask() ? kYes : kNo;
        return answer == kYes;
    }

private:
    static constexpr uint8_t kUnknown = 0, kNo = 1, kYes = 2;
    std::vector<uint8_t> m_answers;
};

// A test that, at each hue and lightness, holds exactly for the
// saturations below one bound (0 to 256), learnt from the answers of the
// test itself: every answer narrows the range known to hold the bound, so
// a saturation already known to lie below it or at or above it asks
// nothing.
class SaturationBounds {
public:
    SaturationBounds() : m_known(256 * 256, Known{0, 256}) {}

    template <class Ask>
    bool Below(const HLS& c, Ask ask) {
        Known& k = m_known[static_cast<size_t>(c.h) << 8 | static_cast<size_t>(c.l)];
        if (c.s < k.below) return true;
        if (c.s >= k.notBelow) return false;
        const bool holds = ask();
        if (holds)
            k.below = static_cast<uint16_t>(c.s + 1);
        else
            k.notBelow = static_cast<uint16_t>(c.s);
        return holds;
    }

private:
    struct Known {
        uint16_t below;     // the saturations below it hold
        uint16_t notBelow;  // those at or above it do not
    };
    std::vector<Known> m_known;
};

// The same answers, for one segmentation, in which the library's tables
// stay as they are: each pair of lightnesses and of hues is asked once (the
// first hue question rebuilds the library's hue table if its factor
// differs, as it would). At a given hue and lightness a
// colour is achromatic exactly below one saturation (every saturation when
// the lightness lies outside the hue's limits), and so is a chromatic
// colour inside the widened achromatic region that the saturation test
// asks about when only one of two colours is chromatic. Both bounds are
// learnt from the library's own answers; two chromatic colours are alike
// when the larger saturation is at most twice the smaller, as the library
// has it.
class AchromaticThresholds {
public:
    bool Achromatic(const HLS& c) {
        if (!InRange(c)) return VT_IsAchromatic(c.h, c.l, c.s) != 0;
        return m_achromatic.Below(c, [&] { return VT_IsAchromatic(c.h, c.l, c.s) != 0; });
    }
    // 1 - VT_IsAchromatic, as the library has it.
    bool Chromatic(const HLS& c) { return !Achromatic(c); }

    // chromatic1 and chromatic2: Chromatic of first and second.
    bool SaturationAlike(const HLS& first, const HLS& second, bool chromatic1, bool chromatic2) {
        const auto ask = [&] {
            return VT_CheckSaturationSimilarity(first.h, first.l, first.s, second.h, second.l, second.s) != 0;
        };
        if (!InRange(first) || !InRange(second)) return ask();
        if (chromatic1 && chromatic2) {
            const int low = std::min(first.s, second.s);
            // The quotient of two saturations 1..255 is at most 2.0 in double
            // precision exactly when the larger is at most twice the smaller.
            if (low == 0) return false;
            return std::max(first.s, second.s) <= 2 * low;
        }
        if (!chromatic1 && !chromatic2) return true;
        return m_widened.Below(chromatic1 ? first : second, ask);
    }

    bool LightnessAlike(int first, int second) {
        return m_lightness.Of(first, second, [&] { return VT_CheckLightnessSimilarity(first, second) != 0; });
    }
    bool HueAlike(int first, int second) {
        return m_hue.Of(first, second, [&] { return VT_CheckHueSimilarity(first, second, kBuiltInHueRanges) != 0; });
    }

private:
    SaturationBounds m_achromatic;
    SaturationBounds m_widened;
    PairAnswers m_lightness;
    PairAnswers m_hue;
};

// The visual test of colour 1 against colour 2 (modes 100, 0, 1 and 2;
// any other answers 0). Colour 2 always goes first into the library's
// tests, since the hue test asks whether its second hue lies in the range
// of its first. A colour is achromatic exactly when it is not chromatic
// (the library's chromatic test is 1 minus its achromatic one), so both
// chromaticities are asked once, colour 2's first, and handed to the
// saturation test.
template <class Chromaticity>
int VisualDecision(const HLS& one, const HLS& two, int mode, Chromaticity& chromaticity) {
    const auto lightness = [&] { return chromaticity.LightnessAlike(two.l, one.l) ? 1 : 0; };
    const auto hue = [&] { return chromaticity.HueAlike(two.h, one.h) ? 1 : 0; };

    switch (mode) {
    case 1: return lightness();
    case 0:
    case 2:
    case 100: break;
    default: return 0;
    }
    const bool chromatic2 = chromaticity.Chromatic(two);
    const bool chromatic1 = chromaticity.Chromatic(one);
    const auto saturation = [&] { return chromaticity.SaturationAlike(two, one, chromatic2, chromatic1) ? 1 : 0; };
    if (mode == 2) return saturation();
    const bool chromatic = chromatic2 && chromatic1;
    const bool achromatic = !chromatic2 && !chromatic1;
    if (mode == 0) return chromatic ? hue() : achromatic ? 1 : 0;
    if (chromatic) return hue() && lightness() && saturation() ? 1 : 0;
    if (achromatic) return lightness();
    return lightness() && saturation() ? 1 : 0;
}

}  // namespace colour_difference
