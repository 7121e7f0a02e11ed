// CLoColorImage: the archive tail.
//
// After the common part comes, unless the arrays are borrowed, the palette
// (256 entries of red, green, blue and a byte 0) and then the index block of
// height x m_nBytesPerLine bytes: the index rows as the image keeps them,
// bottom row first, width bytes each without padding, followed by filler
// that is written 0 and skipped when read. The stride recorded in the
// common part may exceed the width (the creation rounds it up to 4 bytes,
// the geometry operations to 2), so the filler's length varies.
#include <algorithm>
#include <memory>
#include <vector>

#include "internal/archive_io.h"
#include "locolorimage.h"
#include "internal/pixel_buffer.h"

namespace {
constexpr int kPaletteSize = 256;
constexpr size_t kPaletteBytes = 4 * kPaletteSize;

void skipBytes(CArchive& ar, ULONGLONG count) {
    BYTE scratch[4096];
    while (count > 0) {
        const UINT chunk = static_cast<UINT>(std::min<ULONGLONG>(count, sizeof scratch));
        ar.Read(scratch, chunk);
        count -= chunk;
    }
}
}  // namespace

void CLoColorImage::Serialize(CArchive& ar) {
    // Rows of 8 bits; the recorded stride lies between the width (the
    // rows themselves) and the width rounded up to 4 bytes (what creation
    // records).
    const auto describesRows = [this] {
        return pixel_buffer::PixelStore<CLoColorImage>::DescribesRows(*this, 8, m_nWidth,
                                                                       pixel_buffer::PaddedStride(m_nWidth, 8));
    };
    if (!pixel_buffer::SerializeCommonPart(*this, ar, describesRows)) return;
    if (ar.IsLoading())
        LoadTail(ar);
    else
        StoreTail(ar);
}

void CLoColorImage::StoreTail(CArchive& ar) {
    // An image that was never created has no palette: it stores the grey
    // ramp it answers with.
    std::vector<BYTE> tail(kPaletteBytes + static_cast<size_t>(std::max(m_nBytesPerLine, 0)) *
                                               static_cast<size_t>(std::max(m_nHeight, 0)));
    for (int i = 0; i < kPaletteSize; ++i) {
        const BYTE index = static_cast<BYTE>(i);
        tail[4 * i] = GetPaletteRed(index);
        tail[4 * i + 1] = GetPaletteGreen(index);
        tail[4 * i + 2] = GetPaletteBlue(index);
    }
    if (m_pPixels) std::copy_n(m_pPixels, std::min(IndexBytes(), tail.size() - kPaletteBytes), &tail[kPaletteBytes]);
    ar.Write(tail.data(), static_cast<UINT>(tail.size()));
}

void CLoColorImage::LoadTail(CArchive& ar) {
    archive_io::CheckCount(ar, 1, kPaletteBytes);
    BYTE stored[kPaletteBytes];
    ar.Read(stored, sizeof stored);
    archive_io::CheckCount(ar, m_nHeight, static_cast<ULONGLONG>(m_nBytesPerLine));

    // The fourth byte of an entry is not part of its colour.
    std::unique_ptr<DWORD[]> palette(new DWORD[kPaletteSize]);
    for (int i = 0; i < kPaletteSize; ++i)
        palette[i] = stored[4 * i] | (stored[4 * i + 1] << 8) | (static_cast<DWORD>(stored[4 * i + 2]) << 16);
    BYTE* pixels = nullptr;
    BYTE** lines = nullptr;
    NewIndexRows(pixels, lines, nullptr);
    m_pPixels = pixels;
    m_ppLines = lines;
    m_pPalette = palette.release();
    const size_t indexBytes = IndexBytes();
    if (indexBytes) ar.Read(m_pPixels, static_cast<UINT>(indexBytes));
    skipBytes(ar, static_cast<ULONGLONG>(m_nBytesPerLine) * static_cast<ULONGLONG>(m_nHeight) - indexBytes);
}
