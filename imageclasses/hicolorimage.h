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
//   hicolorimage_similarity.cpp  perceptual (HLS) and CIELAB similarity tests
//   hicolorimage_background.cpp  background marking by colour ranges, map
//                             inversion, "Paper" by colour, colour reduction
//                             and the negative
//   hicolorimage_edges.cpp    edge detection, edge-preserving smoothing
//   hicolorimage_filter.cpp   the window filters: convolution and rank
//                             order (window_filters.h)
//   hicolorimage_segment.cpp  colour segmentation by runs (ColorCC)
//   hicolorimage_draw.cpp     painting into a device context, lines in the
//                             drawing colour, overlay blends
//   hicolorimage_geometry.cpp rotation, shear, cropping, resampling
//   hicolorimage_segment_pixels.cpp  colour segmentation by pixels (region
//                             growing by CIELAB difference)
//   hicolorimage_histogram.cpp  histograms, average colour, channel look-up
//   hicolorimage_tiff.cpp     TIFF import and export
// An image without pixel arrays (never created, or loaded by reference
// without them) gives every operation on the pixels its empty answer:
// nothing changes, and 0 or none comes back.
#pragma once

#include "image.h"

class CBiLevelImage;
class CGreyScaleImage;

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
    // name may be the image's own. Returns 1; 0, the image unchanged, for
    // a geometry CImage::Create refuses.
    int Create(int width, int height, DWORD colour, const wchar_t* name) override;
    // 0, changing nothing, when source is not a true-colour image. Else a
    // byte copy of the source's buffer (fourth bytes included), or with
    // byReference non-zero the source's own buffer and row table, borrowed.
    // The source's backup and components are not taken. Duplicating the
    // image itself changes nothing and returns 1.
    int CreateDuplicate(CImage* source, int byReference) override;
    // Converts source into a new true-colour image with its geometry, name
    // and maps, by the class of the source (not its type flags): bi-level
    // bytes 1 (white) become 255 in all three channels and others 0; a grey
    // pixel g gives g in all three; a true-colour source is copied byte for
    // byte; palette and other sources, and sources without pixel arrays,
    // leave the new buffer 0. Returns 1, also when nothing was converted;
    // 0, changing nothing, for a source of none; converting the image
    // itself changes nothing. The channel selector is not used.
    int CreateFromImage(CImage* source, BYTE channels) override;
    // Writes an uncompressed RGB file of four 8-bit samples a pixel (red,
    // green, blue, the fourth byte; no extra-samples tag), the top row
    // first. With UPDATE_COLOURMAP set, a pixel that a label map paints is
    // written in the colour of the first such map in list order; the
    // pixels stay. 0 when the file cannot be created or written, or the
    // image has no pixel arrays (never created, or loaded with borrowed
    // ones) or no columns or rows.
    int ExportTIFF(const wchar_t* path) override;
    // Reads an open TIFF file, which stays open, into this new image named
    // name, with map 0 "Standard" and the resolution (1, 1, 1); what the
    // image held (maps, components, backup, name, pixels) goes first. 0, with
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
    // In the current map, bytes that share bits with the "Background" label
    // lose them and all others gain them; the pixel count becomes width x
    // height minus its old value. Marks dirty. Nothing without a current map.
    void InvertMap() override;
    // Smooths every pixel at least three columns and rows from the left and
    // top and four from the right and bottom, reading a copy of the image:
    // with all eight 3 x 3 sub-windows of its 7 x 7 neighbourhood, with the
    // most similar one, or with the most consistent side window. Images
    // smaller than 8 x 8 or without pixel arrays are left unchanged. Leaves
    // the backup alone, does not mark dirty.
    void EdgePreservingSmoothing() override;
    // ORs the "Paper" label of the map "Korvale" (added when missing) into
    // every pixel whose red, green and blue each differ from the colour by
    // less than tolerance; background pixels are tested too. The current map
    // and the pixels stay. Does not mark dirty itself (adding the map does,
    // with UPDATE_COLOURMAP set).
    void ClearSimilar(BYTE red, BYTE green, BYTE blue, int tolerance) override;
    // Every pixel gets red & 0xFF, green & 0xFF and blue & 0xFF; the fourth
    // bytes stay. Marks dirty; nothing without pixel arrays.
    void Clear(int red, int green, int blue) override;
    // Red, green and blue of every pixel become 255 minus their value,
    // background included; the fourth bytes stay. Does not mark dirty.
    void GetNegative() override;
    // Foreground pixels keep the top three bits of each channel. Does not
    // mark dirty.
    void ColorReduction() override;
    // Replaces the backup by a copy of the image, then turns every pixel
    // but the outermost rows and columns into a grey of 255 minus 256 /
    // directions for each of the directions whose neighbour (right, above
    // or upper right; the pixel itself for the others) differs from it by
    // more than 10 degrees in hue or 50 in lightness, modulo 256. Fewer
    // than one direction changes nothing, not even the backup. Does not
    // mark dirty.
    void EdgeDetector(int directions) override;
    // Marks foreground pixels "Background" in the current map by range tests
    // on red, green, blue and on hue, lightness and saturation (0..255).
    // parameters: [0] mode, then minimum and maximum (inclusive) of red
    // [1, 2], green [3, 4], blue [5, 6], hue [7, 8], lightness [9, 10] and
    // saturation [11, 12]. A pixel becomes background in mode 0 when any
    // channel is outside its range, in mode 1 when all are, in mode 2 when
    // all are inside, in mode 3 and any other when any is inside. Hue,
    // lightness and saturation are rounded half down first, except in mode 1,
    // which compares them unrounded. Only adds labels; the pixels stay. Does
    // not mark dirty. Nothing without parameters or a current map.
    void ApplyAdvancedTreshold(int* parameters) override;
    // Rank-order filter of red, green and blue over the (2h + 1)-square
    // window of every pixel (size 3, 5 or 7; any other size is taken as 3),
    // read from a copy taken before the call. Only cells inside the image
    // and not labelled "Background" in the current map take part. Type 1
    // the minimum, 2 the maximum, 4 the maximum minus the minimum, 8 the
    // lower median (rank (count - 1) / 2 of the present values, so fewer
    // values near borders and background), any other type the first present
    // cell (smallest column offset, then row offset). Channel 1, 2 or 4
    // writes the red, green or blue result into all three channels; any
    // other value writes each channel's own. A pixel whose whole window is
    // missing keeps its colour and gets "Background" added to its label. The
    // fourth bytes stay. Stops after a column, every pixel put back (added
    // labels stay), when the keep-alive reports the abort flag. Does not
    // mark dirty.
    void ApplyRankOrderFilter(BYTE type, int size, BYTE channel) override;
    // The convolution of CGreyScaleImage::ApplyFilter, applied to red, green
    // and blue with the same kernel, each with its own sum; the fourth bytes
    // stay. Both filters reach the pixels through the row table, so with
    // arrays borrowed from a larger image they change, and an abort puts
    // back, only the part of its rows that this image shows.
    void ApplyFilter(tagFilterStruct* filter) override;
    // Replaces the component list by the regions of visually similar colour
    // (CheckVisualSimilarity, mode 100, through the virtual table): rows are
    // cut into runs that stay similar to their mean colour, and each run
    // joins the touching runs of the row above whose mean colours are
    // similar, merging their regions; eight non-zero lets runs that meet at a
    // corner touch. One component per region, in order of discovery, its
    // attributes kept up to date run by run. The last pixel of a row always
    // joins the run before it, so an image one pixel wide ends without
    // components. When the work tables cannot grow, the component list stays
    // as it was (a failed growth of the block table prints a message to
    // standard output). Not abortable.
    void ColorCC(int eight) override;
    // Geometry (hicolorimage_geometry.cpp), as in the other pixel classes: every
    // map follows the pixels, components keep their old coordinates,
    // nothing marks dirty, and all but the area Rotate discard the backups. Pixels
    // move whole, fourth byte included. New pixels of both Rotate forms take
    // the colour of fill (their fourth byte is 0 in a new canvas and kept
    // in the area form); Tilt fills 0xFF in all four bytes.
    void Rotate(CRect area, double angle, DWORD fill, int clip) override;
    void Rotate(double angle, DWORD fill, int keepSize) override;
    void Tilt(double angle, BYTE mode) override;
    void Crop(int x, int y, int width, int height) override;
    // Drops the components, blanks every map at the new size, sets the
    // resolution (dpi, dpi, 0) and gives each new pixel the truncated mean
    // red, green and blue of its box of old pixels (fourth byte 0);
    // discards the backup and marks dirty; returns 1.
    // Returns 0, changing nothing, for a size beyond the bounds of Create,
    // an image without pixel arrays, or pixels to make from an empty image.
    int ReSample(int width, int height, int dpi) override;
    // ExColorCC with the threshold 20.0, through the virtual table; the
    // argument is passed on and not used. Returns 1.
    int CCAnalysis(int eight) override;
    // Region growing in raster order: a pixel joins the neighbouring region
    // (left, up-left, up, up-right; the first of equals) whose mean colour,
    // truncated, differs from it by at most threshold in CheckLabSimilarity,
    // else starts a region; a difference that is not a number never takes a
    // pixel. After a join, neighbouring regions whose truncated means differ
    // from the grown one's by less than threshold are merged into it (after
    // a left or up-left join the up-right region; after an up-right join the
    // up-left, then the left region; none after an up join). The component
    // list is replaced by one component per region, in the order the regions
    // were started, referring to this image with its attributes undefined;
    // marks dirty with UPDATE_SHOWCOMPONENTS. The int argument is not used.
    // An image without pixel arrays is left as it is.
    void ExColorCC(int unused, double threshold) override;
    // The mean colour (each channel's sum divided by the count) of the
    // pixels whose byte in map shares a bit with label; map -1 takes the
    // current map and its "Background" label, so averages the background.
    // 0 when no pixel counts or map does not exist.
    DWORD GetAverageColour(int map, BYTE label) override;
    // Clears one histogram of 256 LONG counters per set bit of channels (every
    // bit of the 32 takes one, in order from the lowest) and counts the
    // pixels of area that mode selects (0 not "Background" in the current
    // map, 1 all, 2 and 3 map's IsPixelType(type) true or false, map -1 the
    // current map; other modes and missing maps select nothing): 0x01
    // luminance (red first, bins of neutral greys may be one lower), 0x02
    // red, 0x04 green, 0x08 blue, 0x10 hue (not for pure black or white),
    // 0x20 lightness, 0x40 saturation, the last three on 0..255 and
    // truncated. area (all zero: the whole image) comes back normalised.
    // Returns 1.
    int GetHistograms(LONG** histograms, DWORD channels, RECT& area, BYTE mode, int map, BYTE type) override;
    // Every pixel, row by row: 0x02, 0x04, 0x08 replace red, green, blue by
    // the low byte of their table entry; then with any of 0x10, 0x20, 0x40
    // the pixel goes to HLS, hue (except of pure black or white), lightness
    // and saturation are replaced by their entries as they are, and it comes
    // back with each channel truncated to a byte. Bit 0x01 does nothing.
    // Returns 1.
    int HistogramTransformation(int* table, DWORD channels) override;
    // 0 when there is no backup.
    int DiscardBackup() override;
    // The backup's arrays become the image's own (nothing is copied) and
    // the live ones are freed, or left to their owner when borrowed, which
    // ends the borrowing. Nothing without a backup. Does not mark dirty.
    void RestoreBackup() override;
    // A copy of the whole buffer with a row table of its own (none without
    // pixel arrays); 0 when a backup exists already.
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

    // Paints the whole image unscaled at (x, y) of the context with the
    // raster operation, after rebuilding the display header; the display
    // bitmap is neither used nor rebuilt. Nothing is painted without a
    // context or without pixels, and the transfer's answer is not passed on.
    virtual void Draw(HDC dc, int x, int y, DWORD rop);
    // The line x cos(theta) + y sin(theta) = rho, from x = 0 across the
    // width of the drawing limits (whatever their left edge), shifted by
    // (dx, dy) and drawn by the point form through the virtual table. Sine
    // and cosine are taken in single precision; theta exactly 0 gives the
    // vertical line x = trunc(rho) down the limits' height. An end point
    // that does not fit an int (theta close to 0 or pi) draws nothing.
    virtual void DrawLine(float rho, float theta, int dx, int dy);
    // The points from (x0, y0) towards (x1, y1), the end point excluded, in
    // the drawing colour (the fourth bytes stay): n = max(|x1 - x0|,
    // |y1 - y0|) steps of single-precision size, point i at x0 + trunc(i sx),
    // y0 + trunc(i sy). Only points inside the image and the inclusive
    // drawing limits are drawn, so with the default empty limits only (0, 0)
    // can change. Does not mark dirty.
    virtual void DrawLine(int x0, int y0, int x1, int y1);

protected:
    // Perceptual test of colour 1 against colour 2 (channels 0..255) through
    // the colour library's tests on hue, lightness and saturation (0..255,
    // truncated): mode 100 the full test, 0 hue (1 for two achromatic
    // colours, 0 for one of each), 1 lightness, 2 saturation; 0 for any other
    // mode. The hue test asks whether colour 1's hue lies in colour 2's hue
    // range, so the order of the colours matters.
    virtual int CheckVisualSimilarity(float r1, float g1, float b1, float r2, float g2, float b2, int mode);
    // Pixel (x, y) as colour 1 against (red, green, blue); 0 for a point
    // outside the image.
    virtual int CheckVisualSimilarity(int x, int y, int red, int green, int blue, int mode);
    // CIELAB difference (CIE 1976) of pixel (x, y) and a colour; 100.0 for a
    // point outside the image.
    virtual double CheckLabSimilarity(int x, int y, int red, int green, int blue);
    // Of two 0x00BBGGRR colours; the top bytes are ignored.
    virtual double CheckLabSimilarity(COLORREF colour1, COLORREF colour2);
    // Of two pixels; 100.0 unless both lie inside the image.
    virtual double CheckLabSimilarity(int x1, int y1, int x2, int y2);
    // Of two colours (channels 0..255): the squares summed in single
    // precision, the root taken in double. Every other form comes here
    // through the virtual table.
    virtual double CheckLabSimilarity(int r1, int g1, int b1, int r2, int g2, int b2);
    // 1 when the matching CheckLabSimilarity is at most threshold, else 0
    // (also for a difference that is not a number).
    virtual int IsLabSimilar(COLORREF colour1, COLORREF colour2, double threshold);
    virtual int IsLabSimilar(int x1, int y1, int x2, int y2, double threshold);
    virtual int IsLabSimilar(int r1, int g1, int b1, int r2, int g2, int b2, double threshold);
    // Blends a colour half and half into pixel (x, y) of a caller's 32-bit
    // array of top-down rows: each channel becomes (old + value) / 2 on a
    // foreground pixel, and (the current map's "Background" colour + value)
    // / 2 on a background one, whatever the array held there. Without a
    // current map every pixel counts as foreground; a position outside the
    // image changes nothing. The array is not checked.
    virtual void OverlayColor(int x, int y, int red, int green, int blue, BYTE* array, int bytesPerLine);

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
    friend struct window_filters::ImageFilters<CHiColorImage>;
    template <class Image, class Format>
    friend struct geometry::PixelTarget;
    friend struct tiff_io::Reader<CHiColorImage>;

    static BYTE* pixelAt(BYTE** lines, int x, int y) { return lines[y] + static_cast<ptrdiff_t>(x) * kPixelBytes; }
    // Whether the image has pixel arrays: not when it was never created or
    // was loaded by reference without them. Every operation on the pixels
    // gives its empty answer without them.
    bool HasPixelArrays() const { return m_ppLines != nullptr; }
    // Inside the image, and the image has pixel arrays to hold the point.
    bool Holds(int x, int y) const { return HasPixelArrays() && x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight; }
    // Red, green and blue of every pixel; the fourth bytes stay.
    void FillColour(BYTE red, BYTE green, BYTE blue);
    // The conversion of CreateFromImage, one per class of source.
    void ConvertFrom(CImage* source);
    void ConvertBiLevel(CBiLevelImage& source);
    void ConvertGreyScale(CGreyScaleImage& source);
    // The same value in all three channels of every pixel, row by row, as
    // value(x, y) gives it; keeps the message queue moving after each row.
    template <class Value>
    void ConvertGrey(Value value);
    // Truncation toward zero plus 1 when the rest exceeds 0.5: exactly .5
    // rounds down.
    static int RoundFloat(float value);
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CHiColorImage)
