// Histograms and colour averages that the grey-scale and true-colour classes
// share.
//
//   Selection         which pixels a histogram counts (mode and label maps)
//   ClearHistograms   one cleared set of 256 counters per set channel bit
//   CountHistograms   counts the chosen channels of the selected pixels
//   ByteCounts        weighted counts of the values of byte rows
//   CountByteRows     the same for pixels of one byte, their luminance, row
//                     by row
//   AverageColour     mean colour of the pixels that carry a label
//
// The kernels read pixels through an access object of the class:
//   Colour Get(int x, int y) const     red, green and blue of a pixel
//   int Luminance(int x, int y) const  its luminance bin (a grey pixel's byte)
// and label rows through rows(map, y), which gives row y of a map (the
// image's protected MapGetLine). Histogram channel bits, from the lowest:
// 0x01 luminance, 0x02 red, 0x04 green, 0x08 blue, 0x10 hue, 0x20 lightness,
// 0x40 saturation; histogram k belongs to the k-th set bit.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "imagemap.h"
#include "internal/row_prefetch.h"
#include "varnelt.h"

namespace histogram_kernels {

constexpr DWORD kLuminance = 0x01;
constexpr DWORD kRed = 0x02;
constexpr DWORD kGreen = 0x04;
constexpr DWORD kBlue = 0x08;
constexpr DWORD kHue = 0x10;
constexpr DWORD kLightness = 0x20;
constexpr DWORD kSaturation = 0x40;
constexpr DWORD kHLS = kHue | kLightness | kSaturation;

// Scales of the colour library's HLS conversions: bytes in, all three results
// on 0..255 (hue 256 steps per turn).
constexpr unsigned char kHLSBytes = CONV_IN_BYTE | CONV_OUT_BYTE;

struct Colour {
    BYTE red;
    BYTE green;
    BYTE blue;
};

// The hue of pure black and pure white is left alone by the histograms and
// the look-up transform.
inline bool IsBlackOrWhite(Colour c) {
    return (c.red == 0 && c.green == 0 && c.blue == 0) || (c.red == 255 && c.green == 255 && c.blue == 255);
}

// Luminance bin of a true-colour pixel in the histograms. Red first: R x 0.3
// rounded to single precision, G x 0.59 added and the sum rounded again, then
// B x 0.11 added without rounding and the sum truncated. This order is not
// that of the luminance of the conversions: it puts neutral greys (1, 1, 1),
// (128, 128, 128) and (255, 255, 255) into bins 0, 127 and 254.
inline int HistogramLuminance(BYTE red, BYTE green, BYTE blue) {
    float sum = static_cast<float>(red * static_cast<double>(0.3f));
    sum = static_cast<float>(sum + green * static_cast<double>(0.59f));
    return static_cast<int>(sum + blue * static_cast<double>(0.11f));
}

// The low byte of a look-up table entry.
inline BYTE LowByte(int value) { return static_cast<BYTE>(value & 0xFF); }

// Which pixels a histogram counts, decided on a pixel's label byte.
class Selection {
public:
    // Mode 0: no bit of the current map's "Background" label (every pixel of
    // an image without a current map); 1: every pixel; 2 and 3: the chosen
    // map's IsPixelType with type true (2) or false (3). Other modes, and
    // modes 2 and 3 without a chosen map, select nothing.
    Selection(BYTE mode, CImageMap* current, CImageMap* chosen, BYTE type) {
        switch (mode) {
            case 0:
                if (current) Read(current, kNoBitOf, current->GetPTByteLabel(L"Background"));
                else m_test = kAll;
                break;
            case 1:
                m_test = kAll;
                break;
            case 2:
            case 3:
                if (chosen) ReadTypeTest(chosen, type, mode == 3);
                break;
            default:
                break;
        }
    }

    bool Nothing() const { return m_test == kNone; }
    bool Everything() const { return m_test == kAll; }
    // The map whose label rows are read; none when the label plays no part.
    CImageMap* Map() const { return m_map; }
    bool Counts(BYTE label) const {
        switch (m_test) {
            case kAll: return true;
            case kNoBitOf: return (label & m_label) == 0;
            case kAnyBitOf: return (label & m_label) != 0;
            case kEqual: return label == m_label;
            case kNotEqual: return label != m_label;
            default: return false;
        }
    }

    // counts[i] = Counts(labels[i]) as 1 or 0 for a row of n labels, the
    // test chosen once for the row; true when every count is 1.
    bool CountsOfRow(const BYTE* labels, int n, BYTE* counts) const {
        const BYTE m = m_label;
        switch (m_test) {
            case kAll: std::fill_n(counts, n, BYTE{1}); break;
            case kNoBitOf: for (int i = 0; i < n; ++i) counts[i] = (labels[i] & m) == 0; break;
            case kAnyBitOf: for (int i = 0; i < n; ++i) counts[i] = (labels[i] & m) != 0; break;
            case kEqual: for (int i = 0; i < n; ++i) counts[i] = labels[i] == m; break;
            case kNotEqual: for (int i = 0; i < n; ++i) counts[i] = labels[i] != m; break;
            default: std::fill_n(counts, n, BYTE{0}); break;
        }
        BYTE all = 1;
        for (int i = 0; i < n; ++i) all &= counts[i];
        return all != 0;
    }

private:
    enum Test { kNone, kAll, kNoBitOf, kAnyBitOf, kEqual, kNotEqual };

    void Read(CImageMap* map, Test test, BYTE label) {
        m_map = map;
        m_test = test;
        m_label = label;
    }
    // IsPixelType: a bit in common on a map of flags, equality on a map of
    // labels, never true on a map of neither kind.
    void ReadTypeTest(CImageMap* map, BYTE type, bool negated) {
        if (map->GetKind() == MAP_KIND_FLAGS) Read(map, negated ? kNoBitOf : kAnyBitOf, type);
        else if (map->GetKind() == MAP_KIND_LABELS) Read(map, negated ? kNotEqual : kEqual, type);
        else m_test = negated ? kAll : kNone;
    }

    Test m_test = kNone;
    CImageMap* m_map = nullptr;
    BYTE m_label = 0;
};

// Every set bit of the 32 takes a histogram, also one without a channel.
inline void ClearHistograms(LONG** histograms, DWORD channels) {
    const int count = std::popcount(channels);
    for (int i = 0; i < count; ++i) std::fill_n(histograms[i], 256, LONG{0});
}

template <class Access>
void CountPixel(LONG** histograms, DWORD channels, const Access& pixels, int x, int y) {
    LONG** next = histograms;
    if (channels & kLuminance) ++(*next++)[pixels.Luminance(x, y)];
    if (!(channels & (kRed | kGreen | kBlue | kHLS))) return;
    const Colour c = pixels.Get(x, y);
    if (channels & kRed) ++(*next++)[c.red];
    if (channels & kGreen) ++(*next++)[c.green];
    if (channels & kBlue) ++(*next++)[c.blue];
    if (!(channels & kHLS)) return;
    float hue = 0, lightness = 0, saturation = 0;
    VT_RGB2HLS(c.red, c.green, c.blue, &hue, &lightness, &saturation, kHLSBytes);
    // The hue histogram keeps its place even when the pixel has no hue.
    if (channels & kHue) {
        if (!IsBlackOrWhite(c)) ++(*next)[static_cast<int>(hue)];
        ++next;
    }
    if (channels & kLightness) ++(*next++)[static_cast<int>(lightness)];
    if (channels & kSaturation) ++(*next++)[static_cast<int>(saturation)];
}

// Counts the selected pixels of area (already normalised to the image),
// rows from the top, left to right.
template <class Access, class LabelRows>
void CountHistograms(LONG** histograms, DWORD channels, const RECT& area, const Selection& selection,
                     LabelRows rows, const Access& pixels) {
    if (selection.Nothing()) return;
    for (int y = area.top; y < area.bottom; ++y) {
        const BYTE* labels = selection.Map() ? rows(selection.Map(), y) : nullptr;
        for (int x = area.left; x < area.right; ++x)
            if (!labels || selection.Counts(labels[x])) CountPixel(histograms, channels, pixels, x, y);
    }
}

// Counts of the bytes of rows, read eight bytes at a time, each of the
// eight into a set of 32-bit counters of its own, so that runs of equal
// values do not wait on one counter. Each byte counts with its weight
// (BYTE, or signed char for weights that may be negative) when weights are
// given, else once. The sets go into 64-bit totals before a counter could
// overflow, and at the end.
template <class Weight>
class ByteCounts {
public:
    using Total = std::conditional_t<std::is_signed_v<Weight>, int64_t, uint64_t>;

    void Row(const BYTE* values, const Weight* weights, int n) {
        if (m_pending > kFlushAfter - static_cast<uint64_t>(n)) Flush();
        m_pending += static_cast<uint64_t>(n);
        int i = 0;
        if (weights) {
            for (; i + kWord <= n; i += kWord) {
                uint64_t v, w;
                std::memcpy(&v, values + i, kWord);
                std::memcpy(&w, weights + i, kWord);
                for (int k = 0; k < kWord; ++k)
                    m_sets[k][(v >> (8 * k)) & 0xFF] += static_cast<Counter>(static_cast<Weight>((w >> (8 * k)) & 0xFF));
            }
            for (; i < n; ++i) m_sets[0][values[i]] += static_cast<Counter>(weights[i]);
            return;
        }
        for (; i + kWord <= n; i += kWord) {
            uint64_t v;
            std::memcpy(&v, values + i, kWord);
            for (int k = 0; k < kWord; ++k) ++m_sets[k][(v >> (8 * k)) & 0xFF];
        }
        for (; i < n; ++i) ++m_sets[0][values[i]];
    }

    // The 256 totals; counting may go on after.
    const Total* Totals() {
        Flush();
        return m_totals;
    }

private:
    using Counter = std::conditional_t<std::is_signed_v<Weight>, int32_t, uint32_t>;
    // Bytes of weight at most 255 in magnitude keep a counter below 2^31.
    static constexpr uint64_t kFlushAfter = (uint64_t{1} << 31) / 256;

    void Flush() {
        for (const Counter* set : m_sets)
            for (int v = 0; v < 256; ++v) m_totals[v] += Total{set[v]};
        std::memset(m_sets, 0, sizeof m_sets);
        m_pending = 0;
    }

    // Bytes read at a time (a 64-bit word), each into a set of counters of
    // its own.
    static constexpr int kWord = 8;
    Counter m_sets[kWord][256] = {};
    Total m_totals[256] = {};
    uint64_t m_pending = 0;
};

// The histogram of the selected bytes of area (already normalised to the
// image) for pixels of one byte that is their luminance: valueRows(y) gives
// row y of the values, label rows as for CountHistograms. Each row's
// selection becomes a row of weights 0 or 1 first.
template <class ValueRows, class LabelRows>
void CountByteRows(LONG* histogram, const RECT& area, const Selection& selection, LabelRows rows,
                   ValueRows valueRows) {
    if (selection.Nothing() || area.right <= area.left) return;
    const int n = area.right - area.left;
    const bool weighed = selection.Map() && !selection.Everything();
    std::vector<BYTE> weights(weighed ? static_cast<size_t>(n) : 0);
    ByteCounts<BYTE> counts;
    for (int y = area.top; y < area.bottom; ++y) {
        const BYTE* values = valueRows(y) + area.left;
        if (y + 1 < area.bottom) {
            row_prefetch::RowBelow(values, valueRows(y + 1) + area.left, static_cast<size_t>(n));
            if (weighed)
                row_prefetch::RowBelow(rows(selection.Map(), y) + area.left, rows(selection.Map(), y + 1) + area.left,
                                       static_cast<size_t>(n));
        }
        // A row whose every pixel counts is counted without its weights.
        const bool all = !weighed || selection.CountsOfRow(rows(selection.Map(), y) + area.left, n, weights.data());
        counts.Row(values, all ? nullptr : weights.data(), n);
    }
    const uint64_t* total = counts.Totals();
    for (int v = 0; v < 256; ++v) histogram[v] += static_cast<LONG>(total[v]);
}

// Mean colour (0x00BBGGRR, each channel's sum divided by the count) of the
// pixels whose byte in map shares a bit with label; 0 when none does or
// there is no map. The sums are 64-bit, so page-sized images do not wrap.
template <class Access, class LabelRows>
DWORD AverageColour(int width, int height, CImageMap* map, BYTE label, LabelRows rows, const Access& pixels) {
    if (!map) return 0;
    int64_t count = 0, red = 0, green = 0, blue = 0;
    for (int y = 0; y < height; ++y) {
        const BYTE* labels = rows(map, y);
        for (int x = 0; x < width; ++x) {
            if (!(labels[x] & label)) continue;
            const Colour c = pixels.Get(x, y);
            red += c.red;
            green += c.green;
            blue += c.blue;
            ++count;
        }
    }
    if (count == 0) return 0;
    return static_cast<DWORD>(red / count) | static_cast<DWORD>(green / count) << 8 |
           static_cast<DWORD>(blue / count) << 16;
}

}  // namespace histogram_kernels
