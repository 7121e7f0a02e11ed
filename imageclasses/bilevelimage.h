// CBiLevelImage: the black-and-white pixel class, the form in which binarised
// document pages are analysed.
//
// One byte per pixel in memory, 0 black and 1 white; black is the
// foreground of every analysis. Rows lie bottom-up with a row table whose
// entry 0 is the top row, each GetBytesPerLine (width) bytes: the width
// rounded up to a multiple of 4. Only files and archives hold the packed
// form of one bit per pixel. Every operation writes only 0 or 1; the
// accessors take any non-zero byte as white. An image without pixel arrays
// (never created, or loaded by reference without them) gives every
// operation on the pixels its empty answer: nothing changes, and 0 or none
// comes back.
//
// Sources: bilevelimage.cpp (life cycle, conversions, backups, display
// header, pixel accessors, whole-image operations), bilevelimage_archive.cpp
// (the packed archive tail), bilevelimage_cc.cpp (connected components and
// bounding boxes of the black pixels by run labelling).
// bilevelimage_filter.cpp: the rank-order filter and the salt-and-pepper
// removal (window_filters.h).
// Also bilevelimage_geometry.cpp (rotation, shear, cropping, resampling).
// bilevelimage_tiff.cpp (TIFF import and export).
#pragma once

#include "image.h"

class CGreyScaleImage;
class CHiColorImage;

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

class PELMORA_API CBiLevelImage : public virtual CImage {
    DECLARE_SERIAL(CBiLevelImage)

public:
    CBiLevelImage();
    ~CBiLevelImage() override;

    // --- Overrides, in the order of CImage's virtual table ---

    // The common part, then (unless the arrays are borrowed) the image
    // packed to one bit per pixel, top row first. A damaged tail raises the
    // archive exception.
    void Serialize(CArchive& ar) override;
    // A new image filled white when any byte of the colour is above 128,
    // else black. What the image held before is released first. Returns 1;
    // 0, the image unchanged, for a geometry CImage::Create refuses.
    int Create(int width, int height, DWORD colour, const wchar_t* name) override;
    // 0, changing nothing, when source is not a bi-level image. byReference
    // non-zero borrows the source's buffer and row table. Duplicating the
    // image itself changes nothing and returns 1.
    int CreateDuplicate(CImage* source, int byReference) override;
    // Converts source into a new bi-level image with its geometry, name and
    // maps, by the class of the source (not its type flags): a bi-level
    // source is copied; grey-scale pixels above 128 and true-colour pixels
    // whose luminance is above 128 become white; palette and other sources,
    // and sources without pixel arrays, give an all-black image. Returns 1,
    // also when nothing was converted; 0, changing nothing, for a source of
    // none; converting the image itself changes nothing.
    int CreateFromImage(CImage* source, BYTE channels) override;
    // Writes an uncompressed BlackIsZero file of one bit a pixel, the top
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
    // Bit 1 is white unless the file is WhiteIsZero; files of more bits a
    // pixel are copied as bytes, not converted.
    int CreateFromTIFF(TIFF* file, const wchar_t* name) override;

protected:
    void FreeMem() override;

public:
    // Geometry (bilevelimage_geometry.cpp). None marks dirty; every map
    // follows the pixels; components keep their old coordinates. New pixels
    // of both Rotate forms are white when the red byte of fill is above 128
    // (pure blue gives black); Tilt fills white.
    // Rotates area (right and bottom exclusive; clamped to the image) in
    // place about its centre; fill 0xFFFFFFFF keeps the area's pixels under
    // the rotated ones, clip keeps the writes inside the area. Backups stay.
    void Rotate(CRect area, double angle, DWORD fill, int clip) override;
    // Rotates the whole image (radians, clockwise on the screen) into a
    // canvas that holds it; keepSize cuts it back to the old size around
    // its centre unless it is smaller. An angle of 0.0, or one that is not
    // finite or does not reduce into [0, 2 pi), does nothing.
    void Rotate(double angle, DWORD fill, int keepSize) override;
    // Shears by tan(angle): rows with mode 0x01, columns with 0x02, into a
    // canvas that grows to hold the result; an angle that is not finite, or
    // a canvas beyond the bounds of Create (angles near pi/2), does
    // nothing.
    void Tilt(double angle, BYTE mode) override;
    // Cuts down to the rectangle from (x, y), which must start inside the
    // image and end inside it (width or height 0 accepted); else nothing.
    void Crop(int x, int y, int width, int height) override;
    // White when red + green + blue > 384, else black. Marks dirty.
    void Clear(int red, int green, int blue) override;
    // Bounding rectangles (inclusive: right the last column, bottom the last
    // row) of the black components inside area (right and bottom
    // exclusive; (-1, -1, -1, -1) is the whole image, other areas are
    // clamped to it), in the order of the labelling's group numbers. *out
    // receives a new array of *count CRect, also when the count is 0; the
    // caller releases it with delete[]. Returns 0, writing nothing, when out
    // or count is none or the image has no pixel arrays, else 1. A
    // component crossing the area's edge is cut there. The component list
    // stays as it is.
    int BBAnalysis(RECT** out, int* count, CRect area, int eight) override;
    // Black becomes white and white black. Does not mark dirty.
    void GetNegative() override;
    // Drops the components, blanks every map at the new size, sets the
    // resolution (dpi, dpi, 0) and builds each new pixel by majority vote
    // over its box of old pixels (a tie gives white); discards the backup
    // and marks dirty; returns 1. Returns 0, changing nothing, when the new
    // buffer cannot be had, and for a size beyond the bounds of Create, an
    // image without pixel arrays, or pixels to make from an empty image.
    int ReSample(int width, int height, int dpi) override;
    // Counts black pixels of the rectangle (x, y, width, height): rows[r] and
    // columns[c] (either may be none) get the number of pixels of their row
    // or column that are black or not counted. Without flag 0x10 pixels
    // whose "Standard" label equals the "Background" label are not counted;
    // an image without a "Standard" map counts every pixel; positions
    // outside the image are never counted. Without pixel arrays both stay
    // zero.
    void GetProjection(int x, int y, int width, int height, long* rows, long* columns, BYTE flags) override;
    // Rank-order filter over the (2h + 1)-square window of every pixel, read
    // from a copy taken before the call (size 3, 5 or 7; any other size is
    // taken as 3). Type 1: white only when no cell inside the image is black
    // (black spreads); type 2: white when any cell is white (white spreads);
    // types 4 and 8 give the result of type 2; other types change nothing.
    // The channel and the label maps are not used. Stops after a column,
    // every pixel put back, when the keep-alive reports the abort flag. Does
    // not mark dirty.
    void ApplyRankOrderFilter(BYTE type, int size, BYTE channel) override;
    // Only writes the parameters to the trace; the pixels stay.
    void ApplyAdvancedTreshold(int* parameters) override;
    // Replaces the component list by the components of the black pixels,
    // 8-connected when eight is non-zero, else 4-connected. The components
    // keep the type word of a new component and come in the order of the
    // group that survived each merge: the one reached first from the left in
    // the row where two branches meet, which need not be the older one.
    // Returns 1; 0, the list unchanged, for an image without pixel arrays.
    int CCAnalysis(int eight) override;
    // Paints the whole buffer white, then every run of every component in
    // the colour's pixel value (white when any byte is above 128). Runs are
    // clipped to the image. Does not mark dirty.
    void DrawComponents(DWORD colour) override;
    // 0 when there is no backup.
    int DiscardBackup() override;
    // Copies the backup into the pixels and frees it; nothing without a
    // backup. Does not mark dirty.
    void RestoreBackup() override;
    // 0 when a backup exists already; without pixel arrays the backup holds
    // none.
    int CreateBackup() override;
    // A header for the one-byte-per-pixel buffer: 8 bits per pixel with the
    // two colours black and white.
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
    // 1 for white, 0 for black (not 255); 0 outside the image or without
    // pixel arrays.
    BYTE GetRed(int x, int y) override;
    BYTE GetGreen(int x, int y) override;
    BYTE GetBlue(int x, int y) override;
    // White when value > 0. Positions outside the image are ignored, and
    // so is every write without pixel arrays.
    void SetRed(int x, int y, BYTE value) override;
    void SetGreen(int x, int y, BYTE value) override;
    void SetBlue(int x, int y, BYTE value) override;
    // 0xFFFFFF for white, 0 for black; 0 outside the image or without pixel
    // arrays.
    DWORD GetRGBColor(int x, int y) override;
    // White when the blue byte ((colour >> 16) & 0xFF) is non-zero, so pure
    // red gives black. Positions outside the image are ignored.
    void SetRGBColor(int x, int y, DWORD colour) override;

protected:
    // The width rounded up to a multiple of 4: 8 bits per pixel in memory.
    int GetBytesPerLine(int width) override;

    // --- Own virtual operations ---

public:
    // Majority filter: a pixel becomes white when more than half (the half
    // truncated) of its window's cells inside the image are white, else
    // black, so a tie gives black. Window and abort as in
    // ApplyRankOrderFilter; the label maps are not used. Does not mark dirty.
    virtual void SaltPepperRemoval(int size);
    // Blends the colour half and half into pixel (x, y) of a top-down array
    // of 32-bit pixels, width pixels a row. No bounds checks.
    virtual void OverlayColor(int x, int y, int red, int green, int blue, BYTE* bits, int width);

protected:
    // Unchecked access to column x of row y.
    BYTE PrivateGetByte(int x, int y) { return m_ppLines[y][x]; }
    void PrivateSetByte(int x, int y, BYTE value) { m_ppLines[y][x] = value; }
    // Packed row length of files and archives: the width in bits rounded up
    // to 32 bits, in bytes.
    int GetPackedBytesPerLine(int width);

    BYTE* m_pPixels;
    BYTE** m_ppLines;
    BYTE* m_pBackupPixels;
    BYTE** m_ppBackupLines;

private:
    friend struct pixel_buffer::PixelStore<CBiLevelImage>;
    friend struct window_filters::ImageFilters<CBiLevelImage>;
    template <class Image, class Format>
    friend struct geometry::PixelTarget;
    friend struct tiff_io::Reader<CBiLevelImage>;

    // Whether the image has pixel arrays: not when it was never created or
    // was loaded by reference without them. Every operation on the pixels
    // gives its empty answer without them.
    bool HasPixelArrays() const { return m_ppLines != nullptr; }
    // Inside the image, and the image has pixel arrays to hold the point.
    bool Holds(int x, int y) const { return HasPixelArrays() && x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }

    // The whole image packed, top row first, into height packed rows that
    // the caller provides.
    void PackByteArray(BYTE* packed);
    // New pixel arrays filled from height packed rows.
    void UnPackBitArray(BYTE* packed);
    void LoadPackedTail(CArchive& ar);
    // The conversion of CreateFromImage, one per class of source.
    void ConvertFrom(CImage* source);
    void CopyBiLevel(CBiLevelImage& source);
    void ConvertGreyScale(CGreyScaleImage& source);
    void ConvertTrueColour(CHiColorImage& source);
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CBiLevelImage)
