// TIFF helpers for the import, export and loader tests: a temporary folder
// per test, files written with libtiff from tag values and rows, raw reads
// of written files, and patches of directory entries for damaged files.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "afx.h"
#include "internal/tiff_io.h"

namespace tiff_test {

// A folder of its own for each test (tests run as parallel processes),
// removed afterwards.
class TiffFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::filesystem::temp_directory_path() /
                   ("pelmora_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A path in the folder, wide as the library takes it (names are ASCII
    // or given wide).
    std::wstring Path(const std::wstring& name) const { return Utf8ToWide(m_folder.string()) + L"/" + name; }
    static std::string Narrow(const std::wstring& path) { return WideToUtf8(path); }
    static bool Exists(const std::wstring& path) { return std::filesystem::exists(Narrow(path)); }

    std::filesystem::path m_folder;
};

// Tags of a file to write. Rows are given top first, scanline by scanline;
// with separate planes, all rows of sample 0 come first, then sample 1.
struct Tags {
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t samples = 1;
    uint16_t bits = 8;
    int photometric = PHOTOMETRIC_MINISBLACK;  // -1: no tag
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 0;  // 0: libtiff's choice
    uint16_t extraSample = 0xFFFF;  // EXTRASAMPLE_*, or none
    uint16_t inkSet = 0;
    bool colourMap = false;  // a grey ramp for palette files
    uint32_t tile = 0;       // square tiles of this size (whole bytes a pixel)
};

inline void Write(const std::string& path, const Tags& tags, const std::vector<std::vector<BYTE>>& rows) {
    const tiff_io::File file = tiff_io::Open(path, "w");
    ASSERT_TRUE(file) << path;
    TIFF* tif = file.get();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, tags.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, tags.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, tags.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, tags.bits);
    if (tags.photometric >= 0) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, tags.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, tags.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, tags.compression);
    if (tags.rowsPerStrip) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, tags.rowsPerStrip);
    if (tags.extraSample != 0xFFFF) {
        const uint16_t extra[] = {tags.extraSample};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (tags.inkSet) TIFFSetField(tif, TIFFTAG_INKSET, tags.inkSet);
    std::vector<uint16_t> ramp;
    if (tags.colourMap) {
        const size_t entries = size_t{1} << tags.bits;
        for (size_t i = 0; i < entries; ++i) ramp.push_back(static_cast<uint16_t>(i * 65535 / (entries - 1)));
        TIFFSetField(tif, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
    }
    if (tags.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tags.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tags.tile);
        const size_t pixelBytes = size_t{tags.samples} * tags.bits / 8;
        std::vector<BYTE> tile(static_cast<size_t>(TIFFTileSize(tif)));
        for (uint32_t top = 0; top < tags.height; top += tags.tile)
            for (uint32_t left = 0; left < tags.width; left += tags.tile) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = top; y < std::min(tags.height, top + tags.tile); ++y)
                    for (uint32_t x = left; x < std::min(tags.width, left + tags.tile); ++x)
                        std::memcpy(&tile[((y - top) * tags.tile + (x - left)) * pixelBytes], &rows[y][x * pixelBytes],
                                    pixelBytes);
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), left, top, 0, 0), 0);
            }
        return;
    }
    const size_t perPlane = tags.planar == PLANARCONFIG_SEPARATE ? tags.height : rows.size();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<BYTE> row = rows[i];
        row.resize(static_cast<size_t>(TIFFScanlineSize(tif)));
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(i % perPlane),
                                    static_cast<uint16_t>(i / perPlane)),
                  0);
    }
}

// Opens a file for reading as the loader does.
inline tiff_io::File OpenRead(const std::string& path) { return tiff_io::Open(path, "r"); }

// Scanlines of a written file, top first.
inline std::vector<std::vector<BYTE>> ReadRows(const std::string& path) {
    const tiff_io::File file = OpenRead(path);
    std::vector<std::vector<BYTE>> rows;
    if (!file) return rows;
    uint32_t height = 0;
    TIFFGetField(file.get(), TIFFTAG_IMAGELENGTH, &height);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<BYTE> row(static_cast<size_t>(TIFFScanlineSize(file.get())));
        TIFFReadScanline(file.get(), row.data(), y, 0);
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<BYTE> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Store(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets the value of tag in the first directory of a little-endian classic
// TIFF to the 32-bit value, as a LONG entry of count 1.
inline void PatchTag(std::vector<BYTE>& bytes, uint16_t tag, uint32_t value) {
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes.at(at) | (bytes.at(at + 1) << 8)); };
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.at(at + i) = static_cast<BYTE>(v >> (8 * i));
    };
    ASSERT_EQ(u16(0), 0x4949u);
    const size_t ifd = u16(4) | (u16(6) << 16);
    const uint32_t entries = u16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != tag) continue;
        put(entry + 2, TIFF_LONG, 2);
        put(entry + 4, 1, 4);
        put(entry + 8, value, 4);
        return;
    }
    ADD_FAILURE() << "no tag " << tag;
}

// Removes the given share of the image data, which libtiff writes between
// the header and the directory, and moves the directory up (its offsets
// with it). The strip offsets stay, so the later strips lie beyond the end
// of the file, as in a file cut short whose directory comes first.
inline void CutData(std::vector<BYTE>& bytes, double share) {
    auto get = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
        return v;
    };
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<BYTE>(v >> (8 * i));
    };
    const size_t ifd = get(4, 4);
    const size_t removed = static_cast<size_t>(static_cast<double>(ifd - 8) * share);
    const uint32_t entries = get(ifd, 2);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        static const int kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        const uint32_t type = get(entry + 2, 2);
        const uint64_t bytesOfValue = uint64_t{get(entry + 4, 4)} * (type < 13 ? kTypeBytes[type] : 8);
        if (bytesOfValue > 4) put(entry + 8, get(entry + 8, 4) - static_cast<uint32_t>(removed));
    }
    put(4, static_cast<uint32_t>(ifd - removed));
    bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(ifd - removed), bytes.begin() + static_cast<ptrdiff_t>(ifd));
}

// Open file descriptors of the process, to see that files are closed.
inline size_t OpenFiles() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// Captures trace lines while it lives.
struct TraceLines {
    TraceLines() { SetTraceSink([this](const char*, int, const char* text) { lines.emplace_back(text); }); }
    ~TraceLines() { SetTraceSink(nullptr); }
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    std::vector<std::string> lines;
};

}  // namespace tiff_test
