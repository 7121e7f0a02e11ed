// TIFF steps that the readers and writers of the pixel classes and the
// loader share: files opened with libtiff's diagnostics routed to the trace,
// the checks every reader makes before it allocates, the scanline loop and
// the writer's common part.
//
// TIFF files are outside input, so a reader refuses a size before it
// allocates anything for it: the width must keep a row's bit count inside an
// int at 32 bits per pixel; the pixel buffer with its row table, and the
// data libtiff decodes for the rows, must stay within kMaxImageBytes, and a
// scanline within kMaxScanlineBytes; the sizes libtiff computes must exist
// (libtiff gives 0 when they overflow); and uncompressed rows must lie in
// the file. Compressed data may be far smaller than its image (CCITT G4
// spends about a bit on a blank row), so for it the bound alone applies.
// Read errors make the reader fail: an image with missing rows is not
// reported as read.
#pragma once

#include <tiffio.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "afx.h"
#include "internal/pixel_buffer.h"

namespace tiff_io {

// The largest pixel buffer with its row table, and the most data for it,
// that a file may ask for: ample for document pages (an A0 page at 300 dpi
// in true colour takes 0.56 GiB), and far from every int size of the image
// classes.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 30;
// The longest scanline a file may ask for: 64 MiB, 8 Mi pixels of four
// 16-bit samples, far beyond any page. The bits and samples a pixel are
// the file's own, so a scanline is bounded apart from the image it fills.
constexpr uint64_t kMaxScanlineBytes = uint64_t{64} << 20;
// The widest image whose rows, counted in bits at 32 bits per pixel and
// rounded up to 32 bits, still fit an int.
constexpr uint32_t kMaxWidth = (INT_MAX - 31) / 32;

// The path in the system's ANSI code page, as libtiff takes file names.
inline std::string AnsiPath(const wchar_t* path) {
    if (!path) return std::string();
    const int bytes = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::vector<char> text(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_ACP, 0, path, -1, text.data(), bytes, nullptr, nullptr);
    return std::string(text.data());
}

// libtiff's errors and warnings become trace lines "TIFF error: module:
// text\n" and "TIFF warning: ...", instead of lines on standard error.
inline void TraceDiagnostic(const char* kind, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    TRACE("TIFF %s: %s: %s\n", kind, module ? module : "", text);
}

inline int TraceError(TIFF*, void*, const char* module, const char* format, va_list args) {
    TraceDiagnostic("error", module, format, args);
    return 1;  // handled: libtiff's process-wide handler is not called
}

inline int TraceWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
    TraceDiagnostic("warning", module, format, args);
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using Options = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;

// Options of the files the library opens: diagnostics to the trace, and no
// single allocation inside libtiff above maxAllocation bytes, so that its
// own strip buffers obey the readers' bound. libtiff copies the options
// into the file when it opens it.
inline Options MakeOptions(tmsize_t maxAllocation = static_cast<tmsize_t>(kMaxImageBytes)) {
    Options options(TIFFOpenOptionsAlloc());
    if (!options) return options;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TraceError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TraceWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxAllocation);
    return options;
}

struct FileCloser {
    void operator()(TIFF* file) const { TIFFClose(file); }
};
// An open TIFF file, closed on every way out.
using File = std::unique_ptr<TIFF, FileCloser>;

inline File Open(const std::string& name, const char* mode) {
    const Options options = MakeOptions();
    return File(TIFFOpenExt(name.c_str(), mode, options.get()));
}

// What the readers take from the tags. A missing photometric
// interpretation is read as 1 (BlackIsZero).
struct Frame {
    int width = 0;
    int height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
};

// The readers' common first steps: a file of none, a planar configuration
// other than contiguous (with its trace line) and a size that is missing,
// zero or beyond the width bound give false.
inline bool ReadFrame(TIFF* file, Frame& frame) {
    if (!file) return false;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(file, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG) {
        TRACE("Planar cofiguration is not contiguous\n");
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height))
        return false;
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxImageBytes) return false;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    if (!TIFFGetField(file, TIFFTAG_PHOTOMETRIC, &frame.photometric)) frame.photometric = PHOTOMETRIC_MINISBLACK;
    return true;
}

// Whether a reader may allocate height rows of bytesPerLine bytes with a
// row table for them: within the bound, and the file can deliver the rows.
// The data libtiff decodes for the rows is held to the same bound.
inline bool RowsFit(TIFF* file, int height, int bytesPerLine) {
    const uint64_t rows = static_cast<uint64_t>(height);
    if (bytesPerLine <= 0 || rows * (static_cast<uint64_t>(bytesPerLine) + sizeof(BYTE*)) > kMaxImageBytes)
        return false;
    const uint64_t data = TIFFVStripSize64(file, static_cast<uint32_t>(height));
    if (data == 0 || data > kMaxImageBytes) return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE) return true;
    // A size procedure that answers 0 knows no size (no TIFF is empty).
    const toff_t fileBytes = TIFFGetSizeProc(file)(TIFFClientdata(file));
    return fileBytes == 0 || data <= fileBytes;
}

// The scanline length of the file, or 0 when libtiff cannot size it or it
// is beyond its bound.
inline size_t ScanlineSize(TIFF* file) {
    const uint64_t size = TIFFScanlineSize64(file);
    return size <= kMaxScanlineBytes ? static_cast<size_t>(size) : 0;
}

// Reads the rows from the top, each into one scanline buffer of size bytes,
// and hands it to row(y, scanline); false at the first read error.
template <class Row>
bool ReadScanlines(TIFF* file, int height, size_t size, Row row) {
    std::vector<BYTE> scanline(size);
    for (int y = 0; y < height; ++y) {
        if (TIFFReadScanline(file, scanline.data(), static_cast<uint32_t>(y), 0) < 0) return false;
        row(y, scanline.data());
    }
    return true;
}

// Row y of a reader: the scanline's bytes, cut at the row length, and
// zeros after a shorter scanline.
inline void CopyRow(BYTE* row, size_t rowBytes, const BYTE* scanline, size_t scanlineSize) {
    const size_t copied = scanlineSize < rowBytes ? scanlineSize : rowBytes;
    std::memcpy(row, scanline, copied);
    std::memset(row + copied, 0, rowBytes - copied);
}

// A pixel buffer of height rows of bytesPerLine bytes and its row table,
// freed unless an image adopts them. The buffer is not cleared: the readers
// write every byte, so the pages of a size that the data then fails to fill
// are never touched.
struct PixelArrays {
    PixelArrays() = default;
    PixelArrays(int height, int bytesPerLine)
        : pixels(new BYTE[static_cast<size_t>(height) * static_cast<size_t>(bytesPerLine)]),
          lines(new BYTE*[static_cast<size_t>(height)]) {}
    std::unique_ptr<BYTE[]> pixels;
    std::unique_ptr<BYTE*[]> lines;
};

// The readers' common frame, for a pixel class that names Reader<Image> a
// friend. Run takes ReadFrame's checks, sets the class's bits per pixel
// (the row lengths depend on it), checks the rows with RowsFit, and lets
// read(frame, bytesPerLine) read the pixels into buffers of the reader's
// own (false at a read error). Only then does the image change: the base
// Create (geometry, resolution, name, map 0 "Standard"), install(), which
// hands the buffers over, and the dirty flag. A refused file leaves the
// image as it was.
template <class Image>
struct Reader {
    template <class Read, class Install>
    static int Run(Image& image, TIFF* file, const wchar_t* name, int bitsPerPixel, Read read, Install install) {
        Frame frame;
        if (!ReadFrame(file, frame)) return 0;
        const int previous = image.m_nBitsPerPixel;
        image.m_nBitsPerPixel = bitsPerPixel;
        const int bytesPerLine = image.GetBytesPerLine(frame.width);
        if (!RowsFit(file, frame.height, bytesPerLine) || !read(frame, bytesPerLine)) {
            image.m_nBitsPerPixel = previous;
            return 0;
        }
        image.CImage::Create(frame.width, frame.height, 0, name);
        install();
        image.SetDirty();
        return 1;
    }

    // New arrays for the image's rows, the table laid out by the image.
    static PixelArrays Allocate(Image& image, int height, int bytesPerLine) {
        PixelArrays arrays(height, bytesPerLine);
        image.SetupLineArray(arrays.lines.get(), arrays.pixels.get(), height, bytesPerLine);
        return arrays;
    }

    // The arrays become the image's own. Arrays it owned are freed;
    // borrowed ones are left to their owner.
    static void Adopt(Image& image, PixelArrays& arrays) {
        pixel_buffer::PixelStore<Image>::FreePixels(image);
        image.m_pPixels = arrays.pixels.release();
        image.m_ppLines = arrays.lines.release();
        image.m_bArraysByReference = 0;
    }
};

// How the writers store a pixel.
struct Layout {
    uint16_t samplesPerPixel;
    uint16_t bitsPerSample;
    uint16_t photometric;
};

// The writers' common steps: creates path (0 when it cannot be created, and
// for an image without rows or columns), sets the tags, then fills each row
// from the top with fill(y, scanline, size) and writes it. 1 when every row
// and the directory were written; the file is closed either way.
template <class Fill>
int WriteImage(const wchar_t* path, int width, int height, Layout layout, Fill fill) {
    // A file without rows or columns would not load again.
    if (width <= 0 || height <= 0) return 0;
    File file = Open(AnsiPath(path), "w");
    if (!file) return 0;
    TIFF* tif = file.get();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    const tmsize_t size = TIFFScanlineSize(tif);
    std::vector<BYTE> scanline(size > 0 ? static_cast<size_t>(size) : 0);
    for (int y = 0; y < height; ++y) {
        fill(y, scanline.data(), scanline.size());
        if (TIFFWriteScanline(tif, scanline.data(), static_cast<uint32_t>(y), 0) < 0) return 0;
    }
    // Data still buffered and the directory go out here, so their errors
    // show here.
    return TIFFFlush(tif) ? 1 : 0;
}

}  // namespace tiff_io
