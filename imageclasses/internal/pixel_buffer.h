// Pixel storage that the pixel classes share: one buffer whose rows lie
// bottom-up, as a device-independent bitmap holds them, a row table whose
// entry 0 is the top row, and a backup of the same shape with a table of
// its own.
//
// PixelStore<Image> works on the fields m_pPixels, m_ppLines,
// m_pBackupPixels and m_ppBackupLines of a pixel class that names it a
// friend. Rows are m_nBytesPerLine bytes long and every row table is built
// by the image's SetupLineArray. Arrays borrowed from another image
// (m_bArraysByReference) are never freed here.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/archive_io.h"
#include "internal/run_bounds.h"
#include "image.h"
#include "imagemap.h"

namespace pixel_buffer {

// Luminance of a true-colour pixel: single-precision constants, blue first,
// and the running sum rounded to single precision after each step, while
// each product enters the sum unrounded (it is exact in double: 8 bits times
// 24). The order fixes which pixels land exactly on a threshold; with it,
// exactly 31 neutral greys (7, 14, 23, ...) come out one lower.
inline float Luminance(BYTE red, BYTE green, BYTE blue) {
    float sum = static_cast<float>(blue * static_cast<double>(0.11f));
    sum = static_cast<float>(sum + green * static_cast<double>(0.59f));
    sum = static_cast<float>(sum + red * static_cast<double>(0.3f));
    return sum;
}

// A display header for a bottom-up buffer (positive height), uncompressed,
// at 2835 pixels per metre, with an empty colour table for the caller to
// fill. The caller owns it.
inline BITMAPINFO* NewBitmapInfo(int width, int height, WORD bitCount, DWORD coloursUsed) {
    auto* info = new BITMAPINFO();
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biXPelsPerMeter = 2835;
    header.biYPelsPerMeter = 2835;
    header.biClrUsed = coloursUsed;
    header.biClrImportant = coloursUsed;
    return info;
}

// The common archive part of an image, and whether the pixel tail follows:
// not for borrowed arrays, and not when a loaded record came without its
// schema (the common part then showed the version message and read
// nothing). The schema is handed out once, so it is looked at here and put
// back for the common part. A loaded common part must describe rows of the
// pixel class (describesRows ()), whether or not its tail follows: a
// borrower's geometry sizes its copies, backups and display bits as an
// owner's does. Else it raises the archive exception.
template <class DescribesRows>
bool SerializeCommonPart(CImage& image, CArchive& ar, DescribesRows describesRows) {
    if (ar.IsStoring()) {
        image.CImage::Serialize(ar);
        return !image.GetArraysByReference();
    }
    const UINT schema = ar.GetObjectSchema();
    ar.SetObjectSchema(schema);
    image.CImage::Serialize(ar);
    if (schema == static_cast<UINT>(-1)) return false;
    if (!describesRows()) AfxThrowArchiveException(CArchiveException::genericException);
    return !image.GetArraysByReference();
}

// Rows of width pixels of bitsPerPixel rounded up to 32 bits, in bytes; in
// 64 bits, for widths that come from files.
constexpr long long PaddedStride(long long width, int bitsPerPixel) {
    return ((width * bitsPerPixel + 31) & ~31LL) / 8;
}

template <class Image>
struct PixelStore {
    // The row table, for a conversion of another class that reads the
    // image's bytes; none when the image has no pixel arrays.
    static BYTE* const* Lines(const Image& image) { return image.m_ppLines; }

    static size_t Rows(const Image& image) { return image.m_nHeight > 0 ? static_cast<size_t>(image.m_nHeight) : 0; }

    // Size of the buffer: every row with its padding.
    static size_t Bytes(const Image& image) {
        return image.m_nBytesPerLine > 0 ? static_cast<size_t>(image.m_nBytesPerLine) * Rows(image) : 0;
    }

    // A new buffer with its row table: a copy of the rows of source (a row
    // table of at least the image's height, rows of at least its bytes per
    // line) when one is given, else all zero. Rows are copied through the
    // table, so an image that borrows the arrays of a wider one copies what
    // its accessors see. Nothing leaks when an allocation fails.
    static void Allocate(Image& image, BYTE*& pixels, BYTE**& lines, BYTE* const* source) {
        const size_t bytes = Bytes(image);
        std::unique_ptr<BYTE[]> buffer(source ? new BYTE[bytes] : new BYTE[bytes]());
        std::unique_ptr<BYTE*[]> table(new BYTE*[Rows(image)]);
        image.SetupLineArray(table.get(), buffer.get(), image.m_nHeight, image.m_nBytesPerLine);
        if (source) CopyRows(image, table.get(), source);
        pixels = buffer.release();
        lines = table.release();
    }

    // Row y of from into row y of to, bytes per line each (padding included).
    static void CopyRows(const Image& image, BYTE* const* to, BYTE* const* from) {
        const size_t row = image.m_nBytesPerLine > 0 ? static_cast<size_t>(image.m_nBytesPerLine) : 0;
        if (!row) return;
        for (size_t y = 0; y < Rows(image); ++y) std::memcpy(to[y], from[y], row);
    }

    static void Release(BYTE*& pixels, BYTE**& lines) {
        delete[] pixels;
        delete[] lines;
        pixels = nullptr;
        lines = nullptr;
    }

    // Drops the pixel arrays (and the palette of the palette class),
    // freeing them only when they are the image's own.
    static void FreePixels(Image& image) {
        if (!image.m_bArraysByReference) Release(image.m_pPixels, image.m_ppLines);
        image.m_pPixels = nullptr;
        image.m_ppLines = nullptr;
        if constexpr (requires { image.m_pPalette; }) {
            if (!image.m_bArraysByReference) delete[] image.m_pPalette;
            image.m_pPalette = nullptr;
        }
    }

    // Gives the image new arrays of its own (a copy of source, or zero);
    // borrowed ones go back to their owner.
    static void NewPixels(Image& image, BYTE* const* source) {
        BYTE* pixels = nullptr;
        BYTE** lines = nullptr;
        Allocate(image, pixels, lines, source);
        FreePixels(image);
        image.m_pPixels = pixels;
        image.m_ppLines = lines;
        image.m_bArraysByReference = 0;
    }

    // SetReferenceImage of a pixel class. A reference of the class that
    // can lend its arrays (lends (reference): it holds this image's pixels)
    // is borrowed from: the image's own arrays are freed first, unless the
    // reference shows them (the image itself, or one that borrows from it),
    // which leaves them its own. None ends a borrowing with arrays of the
    // image's own that ownArrays () makes. Both mark dirty; any other
    // reference changes nothing, not even the dirty flag. So the flag
    // always tells the truth: arrays the image owns are never taken for
    // borrowed and lost, nor borrowed ones freed.
    template <class Lends, class OwnArrays>
    static void SetReference(Image& image, CImage* reference, Lends lends, OwnArrays ownArrays) {
        if (!reference) {
            if (image.m_bArraysByReference) ownArrays();
            image.SetDirty();
            return;
        }
        Image* lender = dynamic_cast<Image*>(reference);
        if (!lender || !lends(*lender)) return;
        const bool own = lender == &image ||
                         (!image.m_bArraysByReference && image.m_ppLines && lender->m_ppLines == image.m_ppLines);
        if (!own) {
            FreePixels(image);
            image.m_bArraysByReference = 1;
            image.m_pPixels = lender->m_pPixels;
            image.m_ppLines = lender->m_ppLines;
            if constexpr (requires { image.m_pPalette; }) image.m_pPalette = lender->m_pPalette;
        }
        image.SetDirty();
    }

    // Whether lender's arrays are laid out as image's would be: the same
    // size.
    static bool SameSize(const Image& image, const Image& lender) {
        return lender.m_nWidth == image.m_nWidth && lender.m_nHeight == image.m_nHeight;
    }

    // SetReference with lenders of the image's own size, whose rows the
    // whole-buffer operations address as the image lays them out, and a
    // copy of the borrowed rows (zero rows when it borrowed none) when the
    // borrowing ends.
    static void SetSameSizeReference(Image& image, CImage* reference) {
        SetReference(
            image, reference, [&image](const Image& lender) { return SameSize(image, lender); },
            [&image] { NewPixels(image, image.m_ppLines); });
    }

    // FreeMem of a pixel class: the common part, the pixel arrays unless
    // borrowed, then the backup. Safe to call twice.
    static void FreeMem(Image& image) {
        image.CImage::FreeMem();
        FreePixels(image);
        FreeBackup(image);
    }

    // The projections of the byte-row classes: value (pixel byte) of every
    // counted pixel of the rectangle (x, y, width, height) added to rows[r]
    // and columns[c] where given. Unless countAll, pixels whose "Standard"
    // label is "Background" are not counted (all are without that map);
    // positions outside the image never are. The image has pixel arrays.
    template <class Value>
    static void AddProjection(Image& image, int x, int y, int width, int height, long* rows, long* columns,
                              bool countAll, Value value) {
        CImageMap* standard = image.GetImageMap(PREDEFINED_STANDARD);
        countAll = countAll || !standard;
        const BYTE background = standard ? standard->GetPTByteLabel(L"Background") : 0;
        int first = 0, end = 0, top = 0, bottom = 0;
        if (!run_bounds::ClipSpan(x, width, image.m_nWidth, first, end) ||
            !run_bounds::ClipSpan(y, height, image.m_nHeight, top, bottom))
            return;
        for (int row = top; row < bottom; ++row) {
            const BYTE* pixels = image.m_ppLines[row];
            const BYTE* labels = countAll ? nullptr : image.MapGetLine(standard, row);
            long* rowCount = rows ? rows + (row - int64_t{y}) : nullptr;
            for (int c = first; c < end; ++c) {
                if (!countAll && labels[c] == background) continue;
                const long v = value(pixels[c]);
                if (rowCount) *rowCount += v;
                if (columns) columns[c - int64_t{x}] += v;
            }
        }
    }

    // Every row, padding included, through the row table: rows borrowed
    // from a wider image are the part of its rows that this one shows.
    static void Fill(Image& image, BYTE value) {
        const size_t row = image.m_nBytesPerLine > 0 ? static_cast<size_t>(image.m_nBytesPerLine) : 0;
        for (size_t y = 0; y < Rows(image); ++y) std::fill_n(image.m_ppLines[y], row, value);
    }

    // A copy of the whole buffer, bottom row first, that the caller frees
    // with delete[]; none without pixel arrays.
    static BYTE* CopyOfPixels(Image& image) {
        if (!image.m_ppLines) return nullptr;
        const size_t bytes = Bytes(image);
        std::unique_ptr<BYTE[]> copy(new BYTE[bytes]);
        if (bytes) {
            std::unique_ptr<BYTE*[]> rows(new BYTE*[Rows(image)]);
            image.SetupLineArray(rows.get(), copy.get(), image.m_nHeight, image.m_nBytesPerLine);
            CopyRows(image, rows.get(), image.m_ppLines);
        }
        return copy.release();
    }

    static void FreeBackup(Image& image) {
        if (!image.m_bHasBackup) return;
        Release(image.m_pBackupPixels, image.m_ppBackupLines);
        image.m_bHasBackup = 0;
    }

    // 0 when a backup exists. An image without pixel arrays backs up none.
    static int CreateBackup(Image& image) {
        if (!image.CImage::CreateBackup()) return 0;
        if (image.m_ppLines) Allocate(image, image.m_pBackupPixels, image.m_ppBackupLines, image.m_ppLines);
        image.m_bHasBackup = 1;
        return 1;
    }

    // The backup's rows, padding included, go into the pixel rows, whose
    // row table stays; then the backup is freed.
    static void RestoreBackup(Image& image) {
        image.CImage::RestoreBackup();
        if (!image.m_bHasBackup) return;
        // A backup made without pixel arrays holds no rows.
        if (image.m_ppLines && image.m_ppBackupLines) CopyRows(image, image.m_ppLines, image.m_ppBackupLines);
        FreeBackup(image);
    }

    // The backup's arrays become the image's own, nothing copied: the live
    // ones are freed, or left to their owner when borrowed, which ends the
    // borrowing. Nothing without a backup.
    static void AdoptBackup(Image& image) {
        image.CImage::RestoreBackup();
        if (!image.m_bHasBackup) return;
        FreePixels(image);
        image.m_pPixels = std::exchange(image.m_pBackupPixels, nullptr);
        image.m_ppLines = std::exchange(image.m_ppBackupLines, nullptr);
        image.m_bArraysByReference = 0;
        image.m_bHasBackup = 0;
    }

    static int DiscardBackup(Image& image) {
        image.CImage::DiscardBackup();
        if (!image.m_bHasBackup) return 0;
        FreeBackup(image);
        return 1;
    }

    // Whether width x height fits the bounds with rows of bitsPerPixel.
    static bool GeometryFits(Image& image, int bitsPerPixel, int width, int height) {
        const int previous = std::exchange(image.m_nBitsPerPixel, bitsPerPixel);
        const bool fits = image.GeometryFits(width, height);
        image.m_nBitsPerPixel = previous;
        return fits;
    }

    // Create of a pixel class: empties the image, sets it up at
    // bitsPerPixel and gives it a zero buffer, which fill then fills; marks
    // dirty. 0, with the image as it was, for a geometry beyond the bounds.
    template <class Fill>
    static int Create(Image& image, int bitsPerPixel, int width, int height, DWORD colour, const wchar_t* name,
                      Fill fill) {
        if (!GeometryFits(image, bitsPerPixel, width, height)) return 0;
        // The name may be the image's own, which emptying the image frees.
        const std::optional<std::wstring> kept = name ? std::optional<std::wstring>(name) : std::nullopt;
        image.FreeMem();
        image.m_nBitsPerPixel = bitsPerPixel;
        if (!image.CImage::Create(width, height, colour, kept ? kept->c_str() : nullptr)) return 0;
        NewPixels(image, nullptr);
        fill();
        image.SetDirty();
        return 1;
    }

    // The image's own arrays (rows, row table and, in the palette class,
    // the palette), taken out of it so that emptying it leaves them alone;
    // they go when this goes. An image that borrows them may be the source
    // of a copy or conversion, which reads them after the image is emptied:
    // so the copy comes first and the release after it.
    struct OwnArrays {
        std::unique_ptr<BYTE[]> pixels;
        std::unique_ptr<BYTE*[]> lines;
        std::unique_ptr<DWORD[]> palette;
        int width = 0, height = 0, bytesPerLine = 0;

        explicit OwnArrays(Image& image) {
            if (image.m_bArraysByReference) return;
            pixels.reset(std::exchange(image.m_pPixels, nullptr));
            lines.reset(std::exchange(image.m_ppLines, nullptr));
            if constexpr (requires { image.m_pPalette; }) palette.reset(std::exchange(image.m_pPalette, nullptr));
            width = image.m_nWidth;
            height = image.m_nHeight;
            bytesPerLine = image.m_nBytesPerLine;
        }
        // Whether source reads these arrays: it borrows them.
        bool ReadBy(const Image& source) const { return lines && source.m_ppLines == lines.get(); }
        // Whether it shows exactly them, with the geometry they were made
        // for.
        bool ShownBy(const Image& source) const {
            return ReadBy(source) && source.m_nWidth == width && source.m_nHeight == height &&
                   source.m_nBytesPerLine == bytesPerLine;
        }
        // They become the image's own again.
        void GiveBack(Image& image) {
            image.m_pPixels = pixels.release();
            image.m_ppLines = lines.release();
            if constexpr (requires { image.m_pPalette; }) image.m_pPalette = palette.release();
            image.m_bArraysByReference = 0;
        }
    };

    // CreateFromImage of a pixel class: empties the image, takes the
    // source's geometry, name and maps at bitsPerPixel with arrays of its
    // own, then lets convert make the pixels; marks dirty. 0, with the image
    // unchanged, for a source of none. Converting the image itself changes
    // nothing.
    template <class Convert>
    static int FromImage(Image& image, int bitsPerPixel, CImage* source, Convert convert) {
        if (!source) return 0;
        // Emptying the image first would free the source's maps and pixels.
        if (source == &image) return 1;
        // Taken while the by-reference flag still tells which arrays are
        // the image's own; a source that borrows them reads them below.
        const OwnArrays previous(image);
        image.FreeMem();
        image.m_nBitsPerPixel = bitsPerPixel;
        image.m_bArraysByReference = 0;
        if (!image.CImage::CreateFromImage(source, 0)) return 0;
        convert();
        image.SetDirty();
        return 1;
    }

    // Whether a loaded common part, which came from the file, describes
    // rows of a class of bitsPerPixel with a stride from minStride to
    // maxStride bytes. An image without columns may also carry the depth 0
    // of an image never created.
    static bool DescribesRows(const Image& image, int bitsPerPixel, long long minStride, long long maxStride) {
        const bool depth =
            image.m_nBitsPerPixel == bitsPerPixel || (image.m_nWidth == 0 && image.m_nBitsPerPixel == 0);
        return depth && image.m_nBytesPerLine >= minStride && image.m_nBytesPerLine <= maxStride;
    }

    // The pixel tail as it lies in memory: height rows of m_nBytesPerLine
    // bytes, the bottom row first, padding included. Loading expects a
    // common part whose rows the class's check accepted; an archive too
    // short for the tail raises the archive exception. The image owns the
    // new arrays at once, so an exception frees them. An image without
    // pixel arrays stores zero bytes, so that its record loads again.
    static void StoreAsItLies(Image& image, CArchive& ar) {
        if (!image.m_pPixels) {
            WriteZeros(ar, Bytes(image));
            return;
        }
        InBlocks(image.m_pPixels, Bytes(image), [&ar](BYTE* block, UINT n) { ar.Write(block, n); });
    }

    // Serialize of a class whose tail is the buffer as it lies, its rows of
    // bitsPerPixel padded to 32 bits.
    static void SerializeAsItLies(Image& image, CArchive& ar, int bitsPerPixel) {
        const auto describesRows = [&image, bitsPerPixel] {
            const long long stride = PaddedStride(image.m_nWidth, bitsPerPixel);
            return DescribesRows(image, bitsPerPixel, stride, stride);
        };
        if (!SerializeCommonPart(image, ar, describesRows)) return;
        if (ar.IsLoading())
            LoadAsItLies(image, ar);
        else
            StoreAsItLies(image, ar);
    }

    static void LoadAsItLies(Image& image, CArchive& ar) {
        archive_io::CheckCount(ar, image.m_nHeight, static_cast<ULONGLONG>(image.m_nBytesPerLine));
        NewPixels(image, nullptr);
        InBlocks(image.m_pPixels, Bytes(image), [&ar](BYTE* block, UINT n) { ar.Read(block, n); });
    }

    static void WriteZeros(CArchive& ar, size_t count) {
        static const BYTE zeros[4096] = {};
        for (size_t done = 0; done < count;) {
            const size_t block = std::min(count - done, sizeof zeros);
            ar.Write(zeros, static_cast<UINT>(block));
            done += block;
        }
    }

    // Raw blocks go through the archive in pieces its UINT count can
    // describe.
    template <class Transfer>
    static void InBlocks(BYTE* bytes, size_t count, Transfer transfer) {
        constexpr size_t kMaxBlock = size_t{1} << 30;
        for (size_t done = 0; done < count;) {
            const size_t block = std::min(count - done, kMaxBlock);
            transfer(bytes + done, static_cast<UINT>(block));
            done += block;
        }
    }

    // CreateDuplicate of a pixel class: 0 for a source of another class.
    // Byte copy or borrowed arrays; a source without pixel arrays gives a
    // zero buffer. Duplicating the image itself changes nothing, since
    // emptying it first would free what is to be copied. A source that
    // shows this image's own arrays (it borrows them) leaves them the
    // image's own, by copy or by reference alike: the copy would be the
    // same bytes, and the source keeps what it borrows.
    static int Duplicate(Image& image, CImage* source, int byReference) {
        Image* from = dynamic_cast<Image*>(source);
        if (!from) return 0;
        if (from == &image) return 1;
        OwnArrays previous(image);
        image.FreeMem();
        if (!image.CImage::CreateDuplicate(from, 0)) return 0;
        image.m_bArraysByReference = 0;
        if (previous.ShownBy(*from)) {
            previous.GiveBack(image);
        } else if (byReference && !previous.ReadBy(*from)) {
            image.m_bArraysByReference = 1;
            image.m_pPixels = from->m_pPixels;
            image.m_ppLines = from->m_ppLines;
        } else {
            // Also a source that shows part of this image's own arrays:
            // borrowing them would keep rows that go with previous.
            Allocate(image, image.m_pPixels, image.m_ppLines, from->m_ppLines);
        }
        image.SetDirty();
        return 1;
    }
};

}  // namespace pixel_buffer
