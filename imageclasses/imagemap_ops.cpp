// CImageMap: the morphological filter and the projection of one label.
//
// The filter decides every pixel from the labels as they were before the
// call and writes its changes into the map, so no change influences another
// decision of the same call. The window test is separable: a row's ORs over
// each window's columns are formed from the row before it changes and kept
// while the window passes over it, so the map itself is read for the rows
// not yet reached and no copy of the whole map is made. Each row that
// changes keeps its former labels, run-length coded, and an abort reported
// by the owner's keep-alive puts them back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "image.h"
#include "imagemap.h"

namespace {
int radiusOf(int size) { return size == 5 ? 2 : size == 7 ? 3 : 1; }

// Whether the window of each pixel holds a pixel that passes a test, for
// one row at a time: the window is square, so it is the OR over its rows of
// each row's OR over the columns, and each source row's column ORs are made
// once and kept while the window passes over it.
class WindowTest {
public:
    WindowTest(int width, int r)
        : m_width(width), m_r(r), m_rows(static_cast<size_t>(2 * r + 1)), m_rowPasses(m_rows.size(), false) {
        for (std::vector<BYTE>& row : m_rows) row.resize(static_cast<size_t>(width));
        m_passed.resize(static_cast<size_t>(width));
        m_any.resize(static_cast<size_t>(width));
    }

    // Takes source row y: passed[x] tells whether (row[x] & mask) == value,
    // or the opposite with invert; then the ORs of each pixel's 2r + 1
    // columns (r <= x < width - r), one shifted pass per column offset.
    void Take(int y, const BYTE* row, BYTE mask, BYTE value, bool invert) {
        // Locals, since stores through byte pointers could reach the members.
        const int width = m_width, r = m_r;
        BYTE* passed = m_passed.data();
        const BYTE flip = invert ? 1 : 0;
        BYTE some = 0;
        for (int x = 0; x < width; ++x) {
            passed[x] = static_cast<BYTE>(((row[x] & mask) == value) ^ flip);
            some |= passed[x];
        }
        const size_t slot = static_cast<size_t>(y % (2 * r + 1));
        m_rowPasses[slot] = some != 0;
        // A row where nothing passes keeps its slot's old column ORs: they
        // are not read while its flag is false.
        if (!some) return;
        BYTE* columns = m_rows[slot].data();
        for (int x = r; x < width - r; ++x) columns[x] = passed[x - r];
        for (int dx = 1 - r; dx <= r; ++dx)
            for (int x = r; x < width - r; ++x) columns[x] |= passed[x + dx];
    }

    // False when no pixel of the window's rows passes: then no window holds one.
    bool Found() const {
        for (bool passes : m_rowPasses)
            if (passes) return true;
        return false;
    }

    // any[x] for the window of (x, y), once rows y - r .. y + r are taken.
    const BYTE* Any() {
        const int width = m_width, r = m_r;
        BYTE* any = m_any.data();
        std::memset(any, 0, static_cast<size_t>(width));
        for (size_t k = 0; k < m_rows.size(); ++k) {
            if (!m_rowPasses[k]) continue;
            const BYTE* columns = m_rows[k].data();
            for (int x = r; x < width - r; ++x) any[x] |= columns[x];
        }
        return any;
    }

private:
    int m_width;
    int m_r;
    std::vector<std::vector<BYTE>> m_rows;  // the column ORs of the last 2r + 1 rows, by row modulo 2r + 1
    std::vector<bool> m_rowPasses;           // whether anything passes in each of them
    std::vector<BYTE> m_passed;
    std::vector<BYTE> m_any;
};

// Rows as they were before they changed, to put back: each as runs of one
// byte (the byte, then the run's length in 7-bit groups, low first), or as
// it lies when that is not shorter.
class FormerRows {
public:
    void Keep(int y, const BYTE* row, int width) {
        m_rows.push_back({y, m_bytes.size()});
        const size_t start = m_bytes.size();
        m_bytes.push_back(kRuns);
        for (int x = 0; x < width;) {
            const int end = RunEnd(row, x, width);
            m_bytes.push_back(row[x]);
            for (unsigned length = static_cast<unsigned>(end - x);; length >>= 7) {
                m_bytes.push_back(static_cast<BYTE>((length & 0x7F) | (length > 0x7F ? 0x80 : 0)));
                if (length <= 0x7F) break;
            }
            x = end;
            if (m_bytes.size() - start > static_cast<size_t>(width)) {
                m_bytes.resize(start);
                m_bytes.push_back(kAsItLies);
                m_bytes.insert(m_bytes.end(), row, row + width);
                return;
            }
        }
    }

    void PutBack(BYTE* const* lines, int width) const {
        for (const Row& row : m_rows) {
            const BYTE* in = m_bytes.data() + row.at;
            BYTE* out = lines[row.y];
            if (*in++ == kAsItLies) {
                std::memcpy(out, in, static_cast<size_t>(width));
                continue;
            }
            for (int x = 0; x < width;) {
                const BYTE value = *in++;
                unsigned length = 0;
                for (int shift = 0;; shift += 7) {
                    const BYTE group = *in++;
                    length |= static_cast<unsigned>(group & 0x7F) << shift;
                    if (!(group & 0x80)) break;
                }
                std::memset(out + x, value, length);
                x += static_cast<int>(length);
            }
        }
    }

private:
    // The end of the run of row[x]'s byte that starts at x, eight bytes a
    // step where it is long.
    static int RunEnd(const BYTE* row, int x, int width) {
        const uint64_t eight = row[x] * uint64_t{0x0101010101010101};
        int end = x + 1;
        for (uint64_t word; end + 8 <= width; end += 8) {
            std::memcpy(&word, row + end, 8);
            if (word != eight) break;
        }
        while (end < width && row[end] == row[x]) ++end;
        return end;
    }

    static constexpr BYTE kRuns = 0;
    static constexpr BYTE kAsItLies = 1;
    struct Row {
        int y;
        size_t at;
    };
    std::vector<Row> m_rows;
    std::vector<BYTE> m_bytes;
};
}  // namespace

void CImageMap::ApplyMorphologicalFilterToMap(BYTE operation, int size, BYTE label, BYTE keep) {
    if (operation != MAP_EROSION && operation != MAP_DILATION) return;
    if (m_byKind != MAP_KIND_FLAGS && m_byKind != MAP_KIND_LABELS) return;
    const int r = radiusOf(size);
    if (m_nWidth <= 2 * r || m_nHeight <= 2 * r) return;

    const bool flags = m_byKind == MAP_KIND_FLAGS;
    const bool dilation = operation == MAP_DILATION;
    // A byte carries the label when (b & mask) == label.
    const BYTE mask = flags ? label : BYTE(0xFF);
    auto carries = [&](BYTE b) { return (b & mask) == label; };
    // Dilation looks for a carrier in the window, erosion for a pixel without.
    // Rows below the one being decided have not changed yet.
    const auto take = [&](WindowTest& window, int y) { window.Take(y, m_ppLines[y], mask, label, !dilation); };
    // Erosion of a type-index map with keep 1 restores the backup's byte; with
    // no backup to read, the pixel falls back to "Foreground" as with keep 0.
    const bool fromBackup = !flags && keep == 1 && m_pBackup && m_pBackup->m_ppLines &&
                            m_pBackup->m_nWidth == m_nWidth && m_pBackup->m_nHeight == m_nHeight;
    const BYTE foreground = flags ? 0 : GetPTByteLabel(L"Foreground");

    WindowTest window(m_nWidth, r);
    std::vector<BYTE> former(static_cast<size_t>(m_nWidth)), decided(static_cast<size_t>(m_nWidth));
    FormerRows changed;
    for (int y = 0; y < 2 * r; ++y) take(window, y);
    // Each row is decided into a row of its own, branch-free, then written
    // over the map's row where it differs.
    const size_t first = static_cast<size_t>(r), span = static_cast<size_t>(m_nWidth - 2 * r);
    for (int y = r; y < m_nHeight - r; ++y) {
        take(window, y + r);
        // Without a sought pixel in the window's rows the row stays as it is.
        if (window.Found()) {
            const BYTE* found = window.Any();
            BYTE* out = m_ppLines[y];
            std::memcpy(former.data(), out, former.size());
            const BYTE* b = former.data();
            BYTE* now = decided.data();
            if (dilation) {
                for (size_t x = first; x < first + span; ++x) {
                    const bool grows = found[x] && !carries(b[x]);
                    now[x] = grows ? (flags ? static_cast<BYTE>(b[x] | label) : label) : b[x];
                }
            } else if (flags) {
                const BYTE alone = static_cast<BYTE>(~label), shared = static_cast<BYTE>(~(label & ~keep));
                for (size_t x = first; x < first + span; ++x) {
                    const bool shrinks = found[x] && carries(b[x]);
                    const BYTE kept = (b[x] & alone) == 0 ? alone : shared;
                    now[x] = shrinks ? static_cast<BYTE>(b[x] & kept) : b[x];
                }
            } else {
                const BYTE* backup = fromBackup ? m_pBackup->m_ppLines[y] : nullptr;
                for (size_t x = first; x < first + span; ++x) {
                    const bool shrinks = found[x] && carries(b[x]);
                    now[x] = shrinks ? (backup ? backup[x] : foreground) : b[x];
                }
            }
            if (std::memcmp(now + first, b + first, span) != 0) {
                std::memcpy(out + first, now + first, span);
                changed.Keep(y, b, m_nWidth);
            }
        }
        // A map without an owner has no keep-alive to ask.
        if (m_pImage && m_pImage->Progress_KeepAlive()) {
            changed.PutBack(m_ppLines, m_nWidth);
            return;
        }
    }
}

void CImageMap::GetProjection(BYTE label, int x, int y, int width, int height, long* rowCounts, long* columnCounts,
                              int invert, BYTE mode) {
    if (!rowCounts && !columnCounts) return;
    if (rowCounts)
        for (int i = 0; i < height; ++i) rowCounts[i] = 0;
    if (columnCounts)
        for (int i = 0; i < width; ++i) columnCounts[i] = 0;
    if (!(mode & 0x0C)) return;

    // Positions outside the map hold no label, so they never match; they
    // are formed wide, since the rectangle may reach past the int range.
    auto matches = [&](int64_t col, int64_t row) {
        return col >= 0 && row >= 0 && col < m_nWidth && row < m_nHeight && m_ppLines[row][col] == label;
    };
    for (int j = 0; j < height; ++j) {
        bool previous = false;
        for (int i = 0; i < width; ++i) {
            const bool match = matches(int64_t{x} + i, int64_t{y} + j);
            const bool counts = (mode & 0x08) ? (match && !previous) : match;
            previous = match;
            if (!counts) continue;
            if (rowCounts) ++rowCounts[j];
            if (columnCounts) ++columnCounts[i];
        }
    }
    if (!(mode & 0x08) && invert) {
        if (rowCounts)
            for (int j = 0; j < height; ++j) rowCounts[j] = width - rowCounts[j];
        if (columnCounts)
            for (int i = 0; i < width; ++i) columnCounts[i] = height - columnCounts[i];
    }
}
