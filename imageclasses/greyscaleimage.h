// CGreyScaleImage: the 8-bit grey pixel class, the usual input of
// binarisation.
//
// One byte per pixel, 0 black to 255 white. Rows lie bottom-up with a row
// table whose entry 0 is the top row, each GetBytesPerLine (width) bytes:
// the width rounded up to a multiple of 4, the bytes beyond the width being
// padding. Colour sources are converted by luminance or by one channel.
// An image without pixel arrays (never created, or loaded by reference
// without them) gives every operation on the pixels its empty answer:
// nothing changes, and 0 or none comes back.
//
// Sources: greyscaleimage.cpp (life cycle, conversions, backups, display
// header, pixel accessors, projection profile), greyscaleimage_archive.cpp
// (the archive tail: the buffer as it lies).
// greyscaleimage_filter.cpp: the convolution filter (window_filters.h).
// Also greyscaleimage_geometry.cpp (rotation, shear, cropping, resampling).
// greyscaleimage_histogram.cpp (histogram, average grey, look-up transform),
// greyscaleimage_threshold.cpp (global, Niblack and Weszka-Rosenfeld
// thresholds, histogram equalisation).
// greyscaleimage_tiff.cpp (TIFF import and export).
#pragma once

#include "image.h"

class CBiLevelImage;

namespace pixel_buffer {
template <class Image>
struct PixelStore;
}

namespace window_filters {
template <class Image>
struct ImageFilters;
}
namespace geometry {
template <class Image, class Format>
struct PixelTarget;
}
namespace tiff_io {
template <class Image>
struct Reader;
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
    // released first. Returns 1; 0, the image unchanged, for a geometry
    // CImage::Create refuses.
    int Create(int width, int height, DWORD colour, const wchar_t* name) override;
    // 0, changing nothing, when source is not a grey-scale image. byReference
    // non-zero borrows the source's buffer and row table. Duplicating the
    // image itself changes nothing and returns 1.
    int CreateDuplicate(CImage* source, int byReference) override;
    // Converts source into a new grey image with its geometry, name and
    // maps, by the class of the source (not its type flags). A bi-level
    // byte 1 (white) gives 255, any other byte 0; a grey-scale source is
    // copied byte for byte; a true-colour source gives its red (channels bit
    // 0x01), green (0x02) or blue (0x04) byte, the first bit set winning, or
    // with none of them its luminance truncated, computed in single
    // precision so that 31 neutral greys come out one lower (7 gives 6).
    // Palette and other sources, and sources without pixel arrays, leave the
    // image black. Returns 1, also when nothing was converted; 0, changing
    // nothing, for a source of none; converting the image itself changes
    // nothing.
    int CreateFromImage(CImage* source, BYTE channels) override;
    // Writes an uncompressed BlackIsZero file of 8 bits a pixel, the top
    // row first. 0 when the file cannot be created or written, or the image
    // has no pixel arrays (never created, or loaded with borrowed ones) or
    // no columns or rows.
    int ExportTIFF(const wchar_t* path) override;
    // Reads an open TIFF file, which stays open, into this new image named
    // name, with map 0 "Standard" and the resolution (1, 1, 1); what the
    // image held (maps, components, backup, name, pixels) goes first. 0, with
    // the image unchanged, for a file of none, a planar configuration other
    // than contiguous (trace "Planar cofiguration is not contiguous\n"), a
    // size beyond the readers' bound or not backed by the file, and any
    // read error. Else marks dirty and returns 1.
    // A WhiteIsZero file is inverted; files of other sample sizes (16-bit
    // grey among them) are copied as bytes, not converted.
    int CreateFromTIFF(TIFF* file, const wchar_t* name) override;

protected:
    void FreeMem() override;

public:
    // Geometry (greyscaleimage_geometry.cpp), as in the other pixel classes: every
    // map follows the pixels, components keep their old coordinates,
    // nothing marks dirty, and all but the area Rotate discard the backups. New
    // pixels of both Rotate forms take the red byte of fill as their grey;
    // Tilt fills 255.
    void Rotate(CRect area, double angle, DWORD fill, int clip) override;
    void Rotate(double angle, DWORD fill, int keepSize) override;
    void Tilt(double angle, BYTE mode) override;
    void Crop(int x, int y, int width, int height) override;
    // Resamples as the true-colour class does, so that maps and pixels keep
    // one size: drops the components, blanks every map at the new size,
    // sets the resolution (dpi, dpi, 0), gives each new pixel the truncated
    // mean grey of its box of old pixels, discards the backup, marks dirty
    // and returns 1.
    // Returns 0, changing nothing, for a size beyond the bounds of Create,
    // an image without pixel arrays, or pixels to make from an empty image.
    int ReSample(int width, int height, int dpi) override;
    // Equalises the grey values inside area in place (all zero: the whole
    // image) by the histogram of its pixels that are not "Background" in
    // the current map; every pixel of area is mapped, background included.
    // area comes back normalised. Nothing changes when no pixel is counted.
    void HistogramEqualization(RECT& area) override;
    // Pixels of area above threshold (a signed comparison: -1 takes every
    // pixel, 255 none) become bright and "Background" in the "Standard"
    // map; the others become 0 and keep their label. The result goes into
    // the image itself (255), a grey-scale target (255) or a bi-level target
    // (1) of the image's size; any other target changes nothing, area
    // included. area (-1, -1, -1, -1) is the whole image; other areas are
    // clamped, and the adjusted area is written back. An image without a
    // "Standard" map is binarised without marking.
    void Threshold(int threshold, CRect& area, CImage* target) override;
    // Niblack's local threshold over the (2 * halfWindow + 1)-pixel square
    // window clipped by area: a pixel is background when its window's
    // contrast is below 30, or it exceeds mean + 1.5 - sd / 256 (truncated),
    // or it exceeds 200. flags 0x01 marks background pixels in the
    // "Standard" map (added when missing), which is first filled with 0
    // everywhere; 0x02 writes bright and 0 into the destination. Without a
    // target the values come from a backup (an existing one is used as it
    // stands) and the image is left without a backup; the image passed as
    // its own target reads the pixels it is writing and also loses its
    // backup. Targets and area as for Threshold.
    void Threshold_Niblack(int halfWindow, CRect& area, CImage* target, BYTE flags) override;
    // Threshold with the least busy value between the two main peaks of the
    // smoothed histogram of the image's non-background pixels: the one with
    // the fewest 8-neighbour pairs of area on either side, the lowest on a
    // tie, -1 for an empty area. Without two peaks a warning is traced and
    // 0 .. 254 are searched. A refused target is refused by Threshold, after
    // area has been adjusted.
    void Threshold_WeszkaRosenfeld(CRect& area, CImage* target) override;
    // The mean grey g of the pixels whose byte in map shares a bit with
    // label, as g * 0x010101; map -1 takes the current map and its
    // "Background" label. 0 when no pixel counts or map does not exist.
    DWORD GetAverageColour(int map, BYTE label) override;
    // Only the luminance: with channels other than exactly 0x01 returns 0,
    // the histogram untouched (area is still normalised). Otherwise clears
    // histograms[0] and counts the grey bytes of the pixels of area that the
    // mode selects (0 not "Background" in the current map, 1 all, 2 and 3
    // map's IsPixelType(type) true or false, map -1 the current map; other
    // modes and missing maps select nothing). Returns 1.
    int GetHistograms(LONG** histograms, DWORD channels, RECT& area, BYTE mode, int map, BYTE type) override;
    // With channels bit 0x01 every pixel p becomes the low byte of table[p];
    // otherwise nothing changes. Returns 1.
    int HistogramTransformation(int* table, DWORD channels) override;
    // Counts over the rectangle (x, y, width, height) into rows[r] and
    // columns[c] (either may be none): with flag 0x01 the darkness 255 - p
    // of every counted pixel, else with 0x02 the number of counted pixels
    // below 255, else nothing (all zero). Without flag 0x10 pixels whose
    // "Standard" label is "Background" are not counted; an image without a
    // "Standard" map counts every pixel; positions outside the image are
    // never counted. Without pixel arrays both stay zero.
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
    // 0 when a backup exists already; without pixel arrays the backup holds
    // none.
    int CreateBackup() override;
    // A header for the buffer: 8 bits per pixel with the 256 greys.
    void FillBitmapInfo() override;
    // The pixel buffer itself, already in display order.
    BYTE* UpdateNormal() override;
    // An unchanged copy of the buffer; the caller frees it with delete[].
    // None without pixel arrays.
    BYTE* UpdateDimmed() override;
    // An image of this class and size lends its buffer and row table: the
    // image's own are freed first, unless the reference shows them (the
    // image itself, or an image that borrows from it). None: a borrowing
    // image takes a copy of the borrowed rows as its own (rows of zero when
    // it borrowed none), an owning one keeps its arrays. Both mark dirty;
    // any other reference changes nothing. So the by-reference flag tells
    // the truth, and nothing is lost or freed twice.
    void SetReferenceImage(CImage* reference) override;
    // The grey byte; 0 for a position outside the image or without pixel
    // arrays.
    BYTE GetRed(int x, int y) override;
    BYTE GetGreen(int x, int y) override;
    BYTE GetBlue(int x, int y) override;
    // The grey byte becomes value. Positions outside the image are ignored,
    // and so is every write without pixel arrays.
    void SetRed(int x, int y, BYTE value) override;
    void SetGreen(int x, int y, BYTE value) override;
    void SetBlue(int x, int y, BYTE value) override;
    // The grey in all three bytes (g * 0x010101); 0 outside the image or
    // without pixel arrays.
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
    template <class Image, class Format>
    friend struct geometry::PixelTarget;
    friend struct tiff_io::Reader<CGreyScaleImage>;

    // Whether the image has pixel arrays: not when it was never created or
    // was loaded by reference without them. Every operation on the pixels
    // gives its empty answer without them.
    bool HasPixelArrays() const { return m_ppLines != nullptr; }
    // Inside the image, and the image has pixel arrays to hold the point.
    bool Holds(int x, int y) const { return HasPixelArrays() && x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }
    // The conversion of CreateFromImage, one per class of source.
    void ConvertFrom(CImage* source, BYTE channels);
    void ConvertBiLevel(CBiLevelImage& source);
    void CopyGreyScale(CGreyScaleImage& source);
    void ConvertTrueColour(CImage* source, BYTE channels);
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CGreyScaleImage)
