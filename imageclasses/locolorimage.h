// CLoColorImage: the indexed-colour pixel class. Every pixel is one byte
// that selects one of 256 palette colours.
//
// Palette images are made only from other images: converted from a
// bi-level image (indices 0 black and 1 white) or duplicated from another
// palette image; they have no Create and no TIFF reading or writing. The
// index rows are exactly width bytes long, without padding, and lie
// bottom-up with a row table whose entry 0 is the top row. Palette entries
// are 0x00BBGGRR. Colour writes take the nearest palette entry; the palette
// itself changes only through creation, duplication and the backup. An
// image without a palette (constructed, never created) answers with the
// grey ramp: entry i is (i, i, i). An image without index rows (never
// created, or loaded by reference without them) gives every operation on
// the pixels its empty answer: nothing changes, and 0 or none comes back.
//
// Sources: locolorimage.cpp (life cycle, conversions, backups, display,
// pixel and palette accessors), locolorimage_archive.cpp (the archive tail:
// the palette, then the index block).
// Also locolorimage_geometry.cpp (rotation, shear, cropping, resampling).
#pragma once

#include "image.h"

class CBiLevelImage;
class CGreyScaleImage;

namespace pixel_buffer {
template <class Image>
struct PixelStore;
}

namespace geometry {
template <class Image, class Format>
struct PixelTarget;
}

class PELMORA_API CLoColorImage : public virtual CImage {
    DECLARE_SERIAL(CLoColorImage)

public:
    CLoColorImage();
    ~CLoColorImage() override;

    // --- Overrides, in the order of CImage's virtual table ---

    // The common part, then (unless the arrays are borrowed) 256 palette
    // entries of red, green, blue and 0, and the index block of height x
    // bytes-per-line bytes: the index rows bottom row first, then zero
    // filler. A damaged tail raises the archive exception.
    void Serialize(CArchive& ar) override;
    // 0, changing nothing, unless source is a palette image. byReference
    // non-zero borrows the source's rows, row table and palette. Duplicating
    // the image itself changes nothing and returns 1.
    int CreateDuplicate(CImage* source, int byReference) override;
    // A new palette image with the source's geometry, name and maps, by the
    // class of the source (not its type flags). A bi-level source gives its
    // bytes as indices, 0 (black) and 1 (white), with a palette that is
    // black but for entry 1, white; a palette source is copied; a
    // grey-scale source keeps its grey values as indices into the grey
    // ramp; any other source gives index 0 everywhere and an all-black
    // palette. A source without pixel arrays gives index 0 with its class's
    // palette. The channel selector is not used. Converting the image
    // itself changes nothing. Returns 1; 0, changing nothing, for a source
    // of none.
    int CreateFromImage(CImage* source, BYTE channels) override;

protected:
    void FreeMem() override;

public:
    // Geometry (locolorimage_geometry.cpp), as in the other pixel classes: every
    // map follows the pixels, components keep their old coordinates,
    // nothing marks dirty, and all but the area Rotate discard the backups. New
    // pixels of both Rotate forms take the red byte of fill as their index;
    // Tilt fills index 255. Afterwards m_nBytesPerLine records the width
    // rounded up to an even number, while the rows stay width bytes long. A
    // borrowed palette is copied when the rows are replaced.
    void Rotate(CRect area, double angle, DWORD fill, int clip) override;
    void Rotate(double angle, DWORD fill, int keepSize) override;
    void Tilt(double angle, BYTE mode) override;
    void Crop(int x, int y, int width, int height) override;
    // Resamples as the bi-level class does, so that maps and pixels keep
    // one size: the base part, then each new pixel the most frequent index
    // of its box of old pixels (the higher index on a tie); the palette
    // stays, the backup goes; returns 1.
    // Returns 0, changing nothing, for a size beyond the bounds of Create,
    // an image without pixel arrays, or pixels to make from an empty image.
    int ReSample(int width, int height, int dpi) override;
    // 0 when there is no backup.
    int DiscardBackup() override;
    // The backup's rows and palette become the image's own (borrowed arrays
    // go back to their owner); nothing without a backup. Does not mark dirty.
    void RestoreBackup() override;
    // Copies the rows and the palette (none of what the image lacks); 0
    // when a backup exists already.
    int CreateBackup() override;
    // An 8-bit header whose 256-entry colour table is the palette.
    void FillBitmapInfo() override;
    // The display bits, rows padded to 4 bytes: the rows themselves when the
    // width is a multiple of 4, else a padded copy that the image keeps
    // until the next call (the caller must not free either). None without
    // rows.
    BYTE* UpdateNormal() override;
    // A new copy of the display bits that the caller frees with delete[]:
    // rows padded to 4 bytes, at least height x bytes-per-line bytes, zero
    // beyond the rows. None without rows.
    BYTE* UpdateDimmed() override;
    // A palette image of the same size lends its rows, row table and
    // palette: the image's own are freed first, unless the reference shows
    // them (the image itself, or an image that borrows from it). None: a
    // borrowing image takes a copy of what it borrowed as its own (rows of
    // zero when it borrowed none), an owning one keeps its arrays. Both
    // mark dirty; any other reference changes nothing.
    void SetReferenceImage(CImage* reference) override;
    // A channel of the pixel's palette colour; 0 outside the image or
    // without index rows.
    BYTE GetRed(int x, int y) override;
    BYTE GetGreen(int x, int y) override;
    BYTE GetBlue(int x, int y) override;
    // The pixel's palette colour with one channel replaced, matched to the
    // nearest palette entry through SetRGBColor; so the pixel may keep its
    // index. Positions outside the image are ignored, and so is every write
    // without index rows.
    void SetRed(int x, int y, BYTE value) override;
    void SetGreen(int x, int y, BYTE value) override;
    void SetBlue(int x, int y, BYTE value) override;
    // The pixel's palette entry; 0 outside the image or without index rows.
    DWORD GetRGBColor(int x, int y) override;
    // The pixel takes the index of the nearest palette entry. Positions
    // outside the image are ignored.
    void SetRGBColor(int x, int y, DWORD colour) override;

    // --- Own virtual operations ---

protected:
    // The palette entry nearest to the colour by the sum of the absolute
    // channel differences; the first of equally near entries wins, and 0
    // when none comes below 765.
    virtual int GetClosestPaletteColor(BYTE red, BYTE green, BYTE blue);

    // The same for a colour 0x00BBGGRR.
    int GetClosestPaletteColor(DWORD colour);

    // Unchecked access to column x of row y.
    BYTE PrivateGetByte(int x, int y) { return m_ppLines[y][x]; }
    void PrivateSetByte(int x, int y, BYTE value) { m_ppLines[y][x] = value; }

    // The channels of a palette entry; the index itself without a palette.
    BYTE GetPaletteRed(BYTE index) { return static_cast<BYTE>(PaletteEntry(index)); }
    BYTE GetPaletteGreen(BYTE index) { return static_cast<BYTE>(PaletteEntry(index) >> 8); }
    BYTE GetPaletteBlue(BYTE index) { return static_cast<BYTE>(PaletteEntry(index) >> 16); }

    BYTE* m_pPixels;
    BYTE** m_ppLines;
    DWORD* m_pPalette;
    BYTE* m_pBackupPixels;
    BYTE** m_ppBackupLines;
    DWORD* m_pBackupPalette;

private:
    friend struct pixel_buffer::PixelStore<CLoColorImage>;
    // Whether the image has index rows: not when it was never created or
    // was loaded by reference without them. Every operation on the pixels
    // gives its empty answer without them.
    bool HasPixelArrays() const { return m_ppLines != nullptr; }
    // Inside the image, and the image has rows to hold the point.
    bool Holds(int x, int y) const { return HasPixelArrays() && x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }
    static DWORD GreyEntry(BYTE index) { return index * static_cast<DWORD>(0x010101); }
    // Entry index of the palette, or of the grey ramp without one.
    DWORD PaletteEntry(BYTE index) const { return m_pPalette ? m_pPalette[index] : GreyEntry(index); }
    size_t IndexBytes() const;
    // New index rows with their row table (stride: the width): a copy of
    // source when one is given, else zero.
    void NewIndexRows(BYTE*& pixels, BYTE**& lines, const BYTE* source);
    void FreeIndexArrays();
    void FreeBackupArrays();
    // The rows with each padded to 4 bytes, in a new zeroed buffer of at
    // least bytes bytes.
    BYTE* PaddedRows(size_t bytes);
    // The conversion of CreateFromImage, one per class of source.
    void ConvertFrom(CImage* source);
    void ConvertBiLevel(CBiLevelImage& source);
    void CopyPalette(CLoColorImage& source);
    void ConvertGreyScale(CGreyScaleImage& source);
    void StoreTail(CArchive& ar);
    void LoadTail(CArchive& ar);

    template <class Image, class Format>
    friend struct geometry::PixelTarget;

    // The padded display bits UpdateNormal hands out for widths that are
    // not a multiple of 4.
    BYTE* m_pDisplayBits;
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CLoColorImage)
