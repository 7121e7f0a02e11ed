// CGreyScaleImage: the 8-bit grey pixel class, the usual input of
// binarisation.
//
// One byte per pixel, 0 black to 255 white. Rows lie bottom-up with a row
// table whose entry 0 is the top row, each GetBytesPerLine (width) bytes:
// the width rounded up to a multiple of 4, the bytes beyond the width being
// padding. Colour sources are converted by luminance or by one channel.
//
// Sources: greyscaleimage.cpp (life cycle, conversions, backups, display
// header, pixel accessors, projection profile), greyscaleimage_archive.cpp
// (the archive tail: the buffer as it lies).
// greyscaleimage_filter.cpp: the convolution filter (window_filters.h).
#pragma once

#include "image.h"
#include "pixel_buffer.h"

namespace window_filters {
template <class Image>
struct ImageFilters;
}

class PELMORA_API CGreyScaleImage : public virtual CImage {
    DECLARE_SERIAL(CGreyScaleImage)

public:
    CGreyScaleImage();
    ~CGreyScaleImage() override;

    // --- Overrides, in the order of CImage's virtual table ---

    // The common part, then (unless the arrays are borrowed) the buffer as
    // it lies: height rows of bytes per line, the bottom row first, padding
    // included. A damaged tail raises the archive exception.
    void Serialize(CArchive& ar) override;
    // A new image whose every byte, padding included, is the green byte of
    // the colour ((colour >> 8) & 0xFF). What the image held before is
    // released first. Returns 1.
    int Create(int width, int height, DWORD colour, const wchar_t* name) override;
    // 0, changing nothing, when source is not a grey-scale image. byReference
    // non-zero borrows the source's buffer and row table. Duplicating the
    // image itself changes nothing and returns 1.
    int CreateDuplicate(CImage* source, int byReference) override;
    // Converts source into a new grey image with its geometry, name and
    // maps. Bi-level white (1) gives 255, black 0; a grey-scale source is
    // copied byte for byte; a true-colour source gives its red (channels bit
    // 0x01), green (0x02) or blue (0x04) byte, the first bit set winning, or
    // with none of them its luminance truncated, computed in single
    // precision so that 31 neutral greys come out one lower (7 gives 6).
    // Palette and other sources leave the image black. Returns 1, also when
    // nothing was converted; converting the image itself changes nothing.
    int CreateFromImage(CImage* source, BYTE channels) override;

protected:
    void FreeMem() override;

public:
    // Counts over the rectangle (x, y, width, height), which must lie inside
    // the image, into rows[r] and columns[c] (either may be none): with flag
    // 0x01 the darkness 255 - p of every counted pixel, else with 0x02 the
    // number of counted pixels below 255, else nothing (all zero). Without
    // flag 0x10 pixels whose "Standard" label is "Background" are not
    // counted; an image without a "Standard" map counts every pixel.
    void GetProjection(int x, int y, int width, int height, long* rows, long* columns, BYTE flags) override;
    // Convolution with the central nSize x nSize cells of the kernel, read
    // from a copy taken before the call. Cells outside the image or labelled
    // "Background" in the current map are left out, and the sum of the
    // others is divided by present x nDivisor / (nSize x nSize) in double,
    // as if the missing cells held the mean of the present ones; the result
    // is truncated toward zero and written as 255 when above. Negative
    // results are not clamped (the low byte of the truncated value). A pixel
    // whose whole window is missing keeps its value and gets "Background"
    // added to its label. A filter that is none, has divisor 0 or a size
    // that is even or outside 1..7 changes nothing. Stops after a column,
    // every pixel put back (added labels stay), when the keep-alive reports
    // the abort flag. Does not mark dirty.
    void ApplyFilter(tagFilterStruct* filter) override;
    // 0 when there is no backup.
    int DiscardBackup() override;
    // The backup's arrays become the image's own (borrowed arrays go back to
    // their owner, and the image no longer borrows); nothing without a
    // backup. Does not mark dirty.
    void RestoreBackup() override;
    // 0 when a backup exists already.
    int CreateBackup() override;
    // A header for the buffer: 8 bits per pixel with the 256 greys.
    void FillBitmapInfo() override;
    // The pixel buffer itself, already in display order.
    BYTE* UpdateNormal() override;
    // An unchanged copy of the buffer; the caller frees it with delete[].
    BYTE* UpdateDimmed() override;
    // As the base, except that an image told it has no reference while it
    // still borrows another image's arrays takes a copy of them first, so
    // that it never frees what it does not own.
    void SetReferenceImage(CImage* reference) override;
    // The grey byte; 0 for a position outside the image.
    BYTE GetRed(int x, int y) override;
    BYTE GetGreen(int x, int y) override;
    BYTE GetBlue(int x, int y) override;
    // The grey byte becomes value. Positions outside the image are ignored.
    void SetRed(int x, int y, BYTE value) override;
    void SetGreen(int x, int y, BYTE value) override;
    void SetBlue(int x, int y, BYTE value) override;
    // The grey in all three bytes (g * 0x010101); 0 outside the image.
    DWORD GetRGBColor(int x, int y) override;
    // The grey byte becomes the green byte of the colour. Positions outside
    // the image are ignored.
    void SetRGBColor(int x, int y, DWORD colour) override;

protected:
    // Unchecked access to column x of row y.
    BYTE PrivateGetByte(int x, int y) { return m_ppLines[y][x]; }
    void PrivateSetByte(int x, int y, BYTE value) { m_ppLines[y][x] = value; }

    BYTE* m_pPixels;
    BYTE** m_ppLines;
    BYTE* m_pBackupPixels;
    BYTE** m_ppBackupLines;

private:
    friend struct pixel_buffer::PixelStore<CGreyScaleImage>;
    friend struct window_filters::ImageFilters<CGreyScaleImage>;

    bool Inside(int x, int y) const { return x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }
    void ConvertFrom(CImage* source, BYTE channels);
    void ConvertTrueColour(CImage* source, BYTE channels);
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CGreyScaleImage)
