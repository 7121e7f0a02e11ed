// CHiColorImage: the true-colour pixel class, the form in which scanned
// colour pages are held, filtered and segmented by colour.
//
// Four bytes per pixel in memory: blue, green, red and a fourth byte that no
// operation reads; whole-pixel copies (duplication, conversion from a
// true-colour image, backups) and the archive carry it along. Rows lie
// bottom-up, as a 32-bit device-independent bitmap holds them, with a row
// table whose entry 0 is the top row; a row is exactly 4 x width bytes, so
// the buffer goes to the display unchanged. Colours cross the interface as
// 0x00BBGGRR. The pixel buffer and row table may be borrowed from another
// true-colour image (m_bArraysByReference); the backup is always the
// image's own.
//
// Sources, one per operation family:
//   hicolorimage.cpp          life cycle, conversions, backups, borrowing,
//                             display header and bits, pixel accessors
//   hicolorimage_archive.cpp  the archive tail (the buffer as it lies)
//   hicolorimage_tiff.cpp     TIFF import and export
// The similarity tests, segmentations, filters, histograms, background
// marking, edge operations, drawing, geometry and TIFF join as files of
// their own (hicolorimage_segment.cpp, hicolorimage_filter.cpp, ...); until
// then those slots keep the CImage behaviour.
#pragma once

#include "image.h"
#include "pixel_buffer.h"

namespace tiff_io {
template <class Image>
struct Reader;
}

class PELMORA_API CHiColorImage : public virtual CImage {
    DECLARE_SERIAL(CHiColorImage)

public:
    CHiColorImage();
    ~CHiColorImage() override;

    // --- Overrides, in the order of CImage's virtual table ---

    // The common part, then (unless the arrays are borrowed) the pixel
    // buffer as it lies: bottom row first, 4 bytes a pixel. A damaged tail
    // raises the archive exception.
    void Serialize(CArchive& ar) override;
    // A new image of 32 bits per pixel whose pixels all take the colour's
    // red, green and blue; the fourth bytes are 0. What the image held
    // before (pixels, backup, maps, components) is released first, and the
    // name may be the image's own. Returns 1.
    int Create(int width, int height, DWORD colour, const wchar_t* name) override;
    // 0, changing nothing, when source is not a true-colour image. Else a
    // byte copy of the source's buffer (fourth bytes included), or with
    // byReference non-zero the source's own buffer and row table, borrowed.
    // The source's backup and components are not taken. Duplicating the
    // image itself changes nothing and returns 1.
    int CreateDuplicate(CImage* source, int byReference) override;
    // Converts source into a new true-colour image with its geometry, name
    // and maps: white bi-level pixels (value 1) become 255 in all three
    // channels and others 0; a grey pixel g gives g in all three; a
    // true-colour source is copied byte for byte; palette and other sources
    // leave the new buffer 0. Bi-level and grey-scale sources are told by
    // their type flags and read through the virtual accessors. Returns 1,
    // also when nothing was converted; converting the image itself changes
    // nothing. The channel selector is not used.
    int CreateFromImage(CImage* source, BYTE channels) override;
    // Writes an uncompressed RGB file of four 8-bit samples a pixel (red,
    // green, blue, the fourth byte; no extra-samples tag), the top row
    // first. With UPDATE_COLOURMAP set, a pixel that a label map paints is
    // written in the colour of the first such map in list order; the
    // pixels stay. 0 when the file cannot be created or written, or the
    // image has no pixel arrays (never created, or loaded with borrowed
    // ones).
    int ExportTIFF(const wchar_t* path) override;
    // Reads an open TIFF file, which stays open, into this new image named
    // name, with map 0 "Standard" and the resolution (1, 1, 1); the old
    // pixel arrays are replaced, maps and backup are not released. 0, with
    // the image unchanged, for a file of none, a planar configuration other
    // than contiguous (trace "Planar cofiguration is not contiguous\n"), a
    // size beyond the readers' bound or not backed by the file, and any
    // read error. Else marks dirty and returns 1.
    // Any file that libtiff reads as RGBA; the fourth byte takes the alpha
    // (255 without alpha).
    int CreateFromTIFF(TIFF* file, const wchar_t* name) override;

protected:
    // The common part first, then the pixel arrays unless borrowed, then
    // the backup. Safe to call twice.
    void FreeMem() override;

public:
    // Every pixel gets red & 0xFF, green & 0xFF and blue & 0xFF; the fourth
    // bytes stay. Marks dirty.
    void Clear(int red, int green, int blue) override;
    // 0 when there is no backup.
    int DiscardBackup() override;
    // The backup's arrays become the image's own (nothing is copied) and
    // the live ones are freed, or left to their owner when borrowed, which
    // ends the borrowing. Nothing without a backup. Does not mark dirty.
    void RestoreBackup() override;
    // A copy of the whole buffer with a row table of its own; 0 when a
    // backup exists already.
    int CreateBackup() override;
    // A 32-bit, bottom-up, uncompressed header at 2835 pixels per metre,
    // without colour table; replaced on every call.
    void FillBitmapInfo() override;
    // The pixel buffer itself, already in display order.
    BYTE* UpdateNormal() override;
    // An unchanged copy of the buffer that the caller frees with delete[];
    // none for an image without pixel arrays.
    BYTE* UpdateDimmed() override;
    // A true-colour reference: the image borrows its buffer and row table
    // (its own are freed first); the reference must keep them, at least as
    // large as this image, while they are borrowed. None: a borrowing image
    // gets an all-zero buffer of its own, an owning one keeps its pixels.
    // Both mark dirty. A reference of another class changes nothing; so
    // does one smaller than this image, whose arrays cannot hold its
    // pixels. A reference that holds this image's own arrays (the image
    // itself, or an image that borrows from it) leaves them its own and
    // only marks dirty.
    void SetReferenceImage(CImage* reference) override;
    // One channel of pixel (x, y); 0 outside the image.
    BYTE GetRed(int x, int y) override;
    BYTE GetGreen(int x, int y) override;
    BYTE GetBlue(int x, int y) override;
    // Writes one channel of pixel (x, y); ignored outside the image. Do not
    // mark dirty.
    void SetRed(int x, int y, BYTE value) override;
    void SetGreen(int x, int y, BYTE value) override;
    void SetBlue(int x, int y, BYTE value) override;
    // Pixel (x, y) as 0x00BBGGRR; 0 outside the image.
    DWORD GetRGBColor(int x, int y) override;
    // Red, green and blue from 0x00BBGGRR (the top byte is ignored); the
    // fourth byte stays. Ignored outside the image. Does not mark dirty.
    void SetRGBColor(int x, int y, DWORD colour) override;

    // --- Own virtual operations ---
    // Drawing (Draw, both DrawLine forms), the similarity tests
    // (CheckVisualSimilarity, CheckLabSimilarity, IsLabSimilar) and
    // OverlayColor come here, in that order, with their families.

protected:
    // Unchecked access to pixel x of row y (row 0 the top row) through the
    // row tables; the segmentations and filters use these. The backup forms
    // need a backup.
    BYTE PrivateGetR(int x, int y) { return pixelAt(m_ppLines, x, y)[kRed]; }
    BYTE PrivateGetG(int x, int y) { return pixelAt(m_ppLines, x, y)[kGreen]; }
    BYTE PrivateGetB(int x, int y) { return pixelAt(m_ppLines, x, y)[kBlue]; }
    void PrivateSetR(int x, int y, BYTE value) { pixelAt(m_ppLines, x, y)[kRed] = value; }
    void PrivateSetG(int x, int y, BYTE value) { pixelAt(m_ppLines, x, y)[kGreen] = value; }
    void PrivateSetB(int x, int y, BYTE value) { pixelAt(m_ppLines, x, y)[kBlue] = value; }
    BYTE PrivateGetBackupR(int x, int y) { return pixelAt(m_ppBackupLines, x, y)[kRed]; }
    BYTE PrivateGetBackupG(int x, int y) { return pixelAt(m_ppBackupLines, x, y)[kGreen]; }
    BYTE PrivateGetBackupB(int x, int y) { return pixelAt(m_ppBackupLines, x, y)[kBlue]; }

    // Byte order inside a pixel.
    static constexpr int kBlue = 0;
    static constexpr int kGreen = 1;
    static constexpr int kRed = 2;
    static constexpr int kPixelBytes = 4;

    BYTE* m_pPixels;
    BYTE** m_ppLines;
    BYTE* m_pBackupPixels;
    BYTE** m_ppBackupLines;

private:
    friend struct pixel_buffer::PixelStore<CHiColorImage>;
    friend struct tiff_io::Reader<CHiColorImage>;

    static BYTE* pixelAt(BYTE** lines, int x, int y) { return lines[y] + static_cast<ptrdiff_t>(x) * kPixelBytes; }
    // Inside the image, and the image has pixel arrays to hold the point
    // (an image loaded with borrowed arrays has none).
    bool Holds(int x, int y) const { return m_ppLines && x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }
    // Red, green and blue of every pixel; the fourth bytes stay.
    void FillColour(BYTE red, BYTE green, BYTE blue);
    void ConvertFrom(CImage* source);
    // The same value in all three channels of every pixel, row by row, as
    // value(x, y) gives it; keeps the message queue moving after each row.
    template <class Value>
    void ConvertGrey(Value value);
    void LoadPixelTail(CArchive& ar);
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CHiColorImage)
