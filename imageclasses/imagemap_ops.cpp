// CImageMap: the morphological filter and the projection of one label.
//
// The filter decides every pixel from a work copy of the labels as they were
// before the call and writes its changes into the map, so no change
// influences another decision of the same call. An abort reported by the
// owner's keep-alive puts the work copy back.
#include <cstring>
#include <vector>

#include "image.h"
#include "imagemap.h"

namespace {
int radiusOf(int size) { return size == 5 ? 2 : size == 7 ? 3 : 1; }

// Does the window of (x, y) hold a pixel for which test is true?
template <typename Test>
bool windowHas(const std::vector<BYTE*>& rows, int x, int y, int r, Test test) {
    for (int dy = -r; dy <= r; ++dy) {
        const BYTE* row = rows[static_cast<size_t>(y + dy)];
        for (int dx = -r; dx <= r; ++dx)
            if (test(row[x + dx])) return true;
    }
    return false;
}
}  // namespace

void CImageMap::ApplyMorphologicalFilterToMap(BYTE operation, int size, BYTE label, BYTE keep) {
    if (operation != MAP_EROSION && operation != MAP_DILATION) return;
    if (m_byKind != MAP_KIND_FLAGS && m_byKind != MAP_KIND_LABELS) return;
    const int r = radiusOf(size);
    if (m_nWidth <= 2 * r || m_nHeight <= 2 * r) return;

    const size_t count = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight);
    std::vector<BYTE> work(m_pLabels, m_pLabels + count);
    std::vector<BYTE*> rows(static_cast<size_t>(m_nHeight));
    SetupLineArray(rows.data(), work.data(), m_nHeight, m_nWidth);

    const bool flags = m_byKind == MAP_KIND_FLAGS;
    auto carries = [&](BYTE b) { return flags ? (b & label) == label : b == label; };
    auto lacks = [&](BYTE b) { return !carries(b); };
    // Erosion of a type-index map with keep 1 restores the backup's byte; with
    // no backup to read, the pixel falls back to "Foreground" as with keep 0.
    const bool fromBackup = !flags && keep == 1 && m_pBackup && m_pBackup->m_ppLines &&
                            m_pBackup->m_nWidth == m_nWidth && m_pBackup->m_nHeight == m_nHeight;
    const BYTE foreground = flags ? 0 : GetPTByteLabel(L"Foreground");

    for (int y = r; y < m_nHeight - r; ++y) {
        for (int x = r; x < m_nWidth - r; ++x) {
            const BYTE b = rows[static_cast<size_t>(y)][x];
            if (operation == MAP_DILATION) {
                if (!carries(b) && windowHas(rows, x, y, r, carries))
                    m_ppLines[y][x] = flags ? static_cast<BYTE>(b | label) : label;
            } else if (carries(b) && windowHas(rows, x, y, r, lacks)) {
                if (flags)
                    m_ppLines[y][x] = (b & ~label) == 0 ? static_cast<BYTE>(b & ~label)
                                                        : static_cast<BYTE>(b & ~(label & ~keep));
                else
                    m_ppLines[y][x] = fromBackup ? m_pBackup->m_ppLines[y][x] : foreground;
            }
        }
        // A map without an owner has no keep-alive to ask.
        if (m_pImage && m_pImage->Progress_KeepAlive()) {
            std::memcpy(m_pLabels, work.data(), count);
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

    // Positions outside the map hold no label, so they never match.
    auto matches = [&](int col, int row) {
        return col >= 0 && row >= 0 && col < m_nWidth && row < m_nHeight && m_ppLines[row][col] == label;
    };
    for (int j = 0; j < height; ++j) {
        bool previous = false;
        for (int i = 0; i < width; ++i) {
            const bool match = matches(x + i, y + j);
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
