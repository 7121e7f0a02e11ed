// Window filters: the convolution of grey-scale and true-colour images, the
// rank-order filters of bi-level and true-colour images and the majority
// filter of bi-level images.
//
// Direct references below follow each filter cell by cell through the public
// accessors (literal window scans, the order statistic through a full sort
// with -1 fillers) and are compared with the filters on random images, random
// background labels in several kinds of maps and every window size, odd ones
// included. Then the documented cases, the abort through a posted message
// whose window procedure raises the abort flag, and the refused filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"

namespace {

using Filter = CImage::tagFilterStruct;

// Reaches the abort flag, the dirty flag, the current map and the raw buffer.
template <class Base>
class TestImage : public Base {
public:
    using CImage::m_bAbort;
    using CImage::m_bDirty;
    using CImage::m_nBytesPerLine;
    using CImage::m_nCurrentMap;

    BYTE* Buffer() { return this->UpdateNormal(); }
    size_t BufferBytes() const { return static_cast<size_t>(m_nBytesPerLine) * static_cast<size_t>(this->m_nHeight); }
    std::vector<BYTE> Bytes() { return std::vector<BYTE>(Buffer(), Buffer() + BufferBytes()); }
};
using Grey = TestImage<CGreyScaleImage>;
using Colour = TestImage<CHiColorImage>;
using BiLevel = TestImage<CBiLevelImage>;

// --- Pictures read through the accessors ---

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::array<int, 3>> rgb;
    std::vector<char> background;

    std::array<int, 3>& At(int x, int y) { return rgb[static_cast<size_t>(y) * width + x]; }
    const std::array<int, 3>& At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    bool Missing(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height || background[static_cast<size_t>(y) * width + x];
    }
    bool operator==(const Picture& other) const = default;
};

// Pixels, and the background of the current map where the image has one
// (and labels are asked for).
template <class Image>
Picture Snapshot(Image& image, bool labels = true) {
    const bool labelled = labels && image.GetImageMap(image.m_nCurrentMap) != nullptr;
    Picture p;
    p.width = image.GetWidth();
    p.height = image.GetHeight();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            p.rgb.push_back({image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)});
            p.background.push_back(labelled ? static_cast<char>(image.IsBackground(x, y) != 0) : 0);
        }
    return p;
}

std::vector<BYTE> Labels(CImageMap* map) {
    std::vector<BYTE> labels;
    for (int y = 0; y < map->GetHeight(); ++y)
        for (int x = 0; x < map->GetWidth(); ++x) labels.push_back(map->GetMapByte(x, y));
    return labels;
}

// The current map's labels after the filter: "Background" ORed into every
// pixel whose window had no present cell.
std::vector<BYTE> LabelsAfter(CImageMap* map, const std::vector<char>& allMissing) {
    std::vector<BYTE> labels = Labels(map);
    const BYTE label = map->GetPTByteLabel(L"Background");
    for (size_t i = 0; i < labels.size(); ++i)
        if (allMissing[i]) labels[i] = static_cast<BYTE>(labels[i] | label);
    return labels;
}

// --- Direct references ---

int RankHalfWidth(int size) { return size == 3 || size == 5 || size == 7 ? size / 2 : 1; }

// Convolution as written: 32-bit sums of the present cells, the divisor
// rescaled by the share of present cells in double, truncated toward zero,
// clamped above only (negative: the low byte).
Picture ReferenceConvolution(const Picture& in, const Filter& f, std::vector<char>& allMissing) {
    Picture out = in;
    allMissing.assign(in.rgb.size(), 0);
    const int s = f.nSize, h = (s - 1) / 2;
    for (int x = 0; x < in.width; ++x)
        for (int y = 0; y < in.height; ++y) {
            int64_t sum[3] = {0, 0, 0};
            int missing = 0;
            for (int dx = -h; dx <= h; ++dx)
                for (int dy = -h; dy <= h; ++dy) {
                    if (in.Missing(x + dx, y + dy)) {
                        ++missing;
                        continue;
                    }
                    for (int c = 0; c < 3; ++c)
                        sum[c] += static_cast<int64_t>(in.At(x + dx, y + dy)[c]) * f.nKernel[dx + 3][dy + 3];
                }
            if (static_cast<double>(missing) == static_cast<double>(s * s)) {
                allMissing[static_cast<size_t>(y) * in.width + x] = 1;
                continue;
            }
            const double divisor = static_cast<double>(s * s - missing) * f.nDivisor / static_cast<double>(s * s);
            for (int c = 0; c < 3; ++c) {
                const long long value = static_cast<long long>(static_cast<int32_t>(sum[c]) / divisor);
                out.At(x, y)[c] = value > 255 ? 255 : static_cast<int>(static_cast<uint8_t>(value));
            }
        }
    return out;
}

// True-colour rank order with the 50 slots: present values in visiting
// order, -1 fillers up to and including slot (2h + 1)², type 8 the present
// value at rank (count - 1) / 2 after sorting all those slots.
Picture ReferenceRank(const Picture& in, int type, int size, int channel, std::vector<char>& allMissing) {
    Picture out = in;
    allMissing.assign(in.rgb.size(), 0);
    const int h = RankHalfWidth(size), cells = (2 * h + 1) * (2 * h + 1);
    for (int x = 0; x < in.width; ++x)
        for (int y = 0; y < in.height; ++y) {
            int slots[3][50];
            int low[3] = {255, 255, 255}, high[3] = {0, 0, 0}, n = 0;
            for (int dx = -h; dx <= h; ++dx)
                for (int dy = -h; dy <= h; ++dy) {
                    if (in.Missing(x + dx, y + dy)) continue;
                    for (int c = 0; c < 3; ++c) {
                        const int v = in.At(x + dx, y + dy)[c];
                        slots[c][n] = v;
                        low[c] = std::min(low[c], v);
                        high[c] = std::max(high[c], v);
                    }
                    ++n;
                }
            if (n == 0) {
                allMissing[static_cast<size_t>(y) * in.width + x] = 1;
                continue;
            }
            int result[3];
            for (int c = 0; c < 3; ++c) {
                for (int i = n; i <= cells; ++i) slots[c][i] = -1;
                if (type == 1) {
                    result[c] = low[c];
                } else if (type == 2) {
                    result[c] = high[c];
                } else if (type == 4) {
                    result[c] = high[c] - low[c];
                } else if (type == 8) {
                    std::sort(slots[c], slots[c] + cells + 1);
                    result[c] = slots[c][(cells + 1 - n) + (n - 1) / 2];
                } else {
                    result[c] = slots[c][0];
                }
            }
            for (int c = 0; c < 3; ++c)
                out.At(x, y)[c] = channel == 1   ? result[0]
                                  : channel == 2 ? result[1]
                                  : channel == 4 ? result[2]
                                                 : result[c];
        }
    return out;
}

// Bi-level window scans: rank order from "a white cell seen" and "a black
// cell seen", the majority from the counts. Other rank types: unchanged.
Picture ReferenceBiLevel(const Picture& in, int type, int size, bool majority) {
    Picture out = in;
    if (!majority && type != 1 && type != 2 && type != 4 && type != 8) return out;
    const int h = RankHalfWidth(size);
    for (int x = 0; x < in.width; ++x)
        for (int y = 0; y < in.height; ++y) {
            int cells = 0, white = 0;
            for (int dx = -h; dx <= h; ++dx)
                for (int dy = -h; dy <= h; ++dy) {
                    const int cx = x + dx, cy = y + dy;
                    if (cx < 0 || cy < 0 || cx >= in.width || cy >= in.height) continue;
                    ++cells;
                    white += in.At(cx, cy)[0] != 0;
                }
            const bool anyWhite = white > 0, anyBlack = white < cells;
            int value;
            if (majority)
                value = white > cells / 2;
            else if (type == 1)
                value = !anyBlack;
            else if (type == 2)
                value = anyWhite;
            else
                value = !anyWhite && anyBlack ? 0 : 1;
            out.At(x, y) = {value, value, value};
        }
    return out;
}

// --- Random images ---

class Random {
public:
    explicit Random(unsigned seed) : m_engine(seed) {}
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_engine) < p; }

private:
    std::mt19937 m_engine;
};

// Every byte of the buffer random, padding and fourth bytes included.
template <class Image>
void FillRandom(Image& image, Random& random, int width, int height) {
    image.Create(width, height, 0, nullptr);
    for (size_t i = 0; i < image.BufferBytes(); ++i) image.Buffer()[i] = static_cast<BYTE>(random.Int(0, 255));
}

// Bi-level pixels 0 or 1 at a random density; padding bytes random.
void FillRandom(BiLevel& image, Random& random, int width, int height) {
    image.Create(width, height, 0, nullptr);
    const double white = random.Int(1, 9) / 10.0;
    for (size_t i = 0; i < image.BufferBytes(); ++i)
        image.Buffer()[i] = static_cast<int>(i % image.m_nBytesPerLine) < width ? BYTE{random.Chance(white)}
                                                                                : static_cast<BYTE>(random.Int(0, 255));
}

// Labels the current map at random. Map 0 "Standard" (flag bits, other bits
// mixed in), a map of type indices with "Background" at index 5, or
// "Korvale", which has no "Background", so its label 0 marks background.
template <class Image>
void LabelRandom(Image& image, Random& random) {
    const int kind = random.Int(0, 2);
    CImageMap* map = image.GetImageMap(0);
    if (kind == 1) {
        map = image.AddImageMap(L"Layout", MAP_KIND_LABELS);
        map->SetPixelType(5, L"Background", 0, 0, 0, 1);
        image.m_nCurrentMap = 1;
    } else if (kind == 2) {
        map = image.AddImageMap(PREDEFINED_KORVALE);
        image.m_nCurrentMap = 1;
    }
    const double background = random.Int(0, 10) / 10.0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const bool mark = random.Chance(background);
            BYTE byte;
            if (kind == 0)
                byte = static_cast<BYTE>((random.Int(0, 127) << 1) | (mark ? 1 : 0));
            else if (kind == 1)
                byte = mark ? 5 : static_cast<BYTE>(random.Int(6, 255));
            else
                byte = mark ? 0 : static_cast<BYTE>(random.Int(1, 13));
            map->SetMapByte(x, y, byte);
        }
}

Filter RandomFilter(Random& random) {
    Filter f{};
    const bool huge = random.Chance(0.15);
    for (auto& column : f.nKernel)
        for (int& w : column) w = huge ? random.Int(INT_MIN, INT_MAX) : random.Int(-3, 9);
    do f.nDivisor = random.Chance(0.1) ? random.Int(INT_MIN, INT_MAX) : random.Int(-5, 60);
    while (f.nDivisor == 0);
    f.nSize = 2 * random.Int(0, 3) + 1;
    return f;
}

// Four bytes of every true-colour pixel that no filter may touch, and the
// row padding of the one-byte classes.
template <class Image>
std::vector<BYTE> Untouched(Image& image) {
    std::vector<BYTE> bytes;
    const int pixelBytes = image.IsType(IMAGE_TYPE_HICOLOR) ? 4 : 1;
    for (size_t i = 0; i < image.BufferBytes(); ++i) {
        const int column = static_cast<int>(i % image.m_nBytesPerLine);
        if (pixelBytes == 4 ? column % 4 == 3 : column >= image.GetWidth()) bytes.push_back(image.Buffer()[i]);
    }
    return bytes;
}

// Runs a labelled filter and checks pixels, labels, untouched bytes and the
// dirty flag against a reference.
template <class Image, class Run, class Reference>
void CheckLabelled(Image& image, Run run, Reference reference) {
    const Picture before = Snapshot(image);
    std::vector<char> allMissing;
    const Picture expected = reference(before, allMissing);
    CImageMap* map = image.GetImageMap(image.m_nCurrentMap);
    const std::vector<BYTE> labels = LabelsAfter(map, allMissing);
    const std::vector<BYTE> untouched = Untouched(image);
    image.m_bDirty = 0;
    run(image);
    Picture after = Snapshot(image);
    after.background = expected.background;  // compared through the labels
    ASSERT_EQ(after, expected);
    EXPECT_EQ(Labels(map), labels);
    EXPECT_EQ(Untouched(image), untouched);
    EXPECT_EQ(image.m_bDirty, 0);
}

TEST(WindowFilters, ConvolutionMatchesTheDirectFormula) {
    Random random(1140);
    for (int trial = 0; trial < 400; ++trial) {
        const int width = random.Int(1, 11), height = random.Int(1, 11);
        const Filter f = RandomFilter(random);
        auto run = [&](auto& image) { image.ApplyFilter(const_cast<Filter*>(&f)); };
        auto reference = [&](const Picture& in, std::vector<char>& missing) {
            return ReferenceConvolution(in, f, missing);
        };
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", size " << f.nSize);
        if (trial % 2) {
            Grey image;
            FillRandom(image, random, width, height);
            LabelRandom(image, random);
            CheckLabelled(image, run, reference);
        } else {
            Colour image;
            FillRandom(image, random, width, height);
            LabelRandom(image, random);
            CheckLabelled(image, run, reference);
        }
    }
}

TEST(WindowFilters, TrueColourRankOrderMatchesTheDirectScan) {
    Random random(2140);
    const int types[] = {1, 2, 4, 8, 0, 3, 16, 255};
    const int sizes[] = {3, 5, 7, 1, 0, 4, 6, 9, -3};
    const int channels[] = {1, 2, 4, 0, 3, 7};
    for (int trial = 0; trial < 500; ++trial) {
        const int type = types[random.Int(0, 7)], size = sizes[random.Int(0, 8)], channel = channels[random.Int(0, 5)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", type " << type << ", size " << size);
        Colour image;
        FillRandom(image, random, random.Int(1, 12), random.Int(1, 12));
        LabelRandom(image, random);
        CheckLabelled(
            image,
            [&](Colour& im) { im.ApplyRankOrderFilter(static_cast<BYTE>(type), size, static_cast<BYTE>(channel)); },
            [&](const Picture& in, std::vector<char>& missing) {
                return ReferenceRank(in, type, size, channel, missing);
            });
    }
}

// Runs a bi-level filter and checks pixels (0 or 1), labels and padding
// against the reference.
void CheckBiLevel(BiLevel& image, int type, int size, bool majority) {
    const std::vector<BYTE> labels = Labels(image.GetImageMap(image.m_nCurrentMap));
    const std::vector<BYTE> padding = Untouched(image);
    const Picture expected = ReferenceBiLevel(Snapshot(image), type, size, majority);
    if (majority)
        image.SaltPepperRemoval(size);
    else
        image.ApplyRankOrderFilter(static_cast<BYTE>(type), size, 4);
    Picture after = Snapshot(image);
    after.background = expected.background;
    ASSERT_EQ(after, expected);
    EXPECT_EQ(Labels(image.GetImageMap(image.m_nCurrentMap)), labels);
    EXPECT_EQ(Untouched(image), padding);
    for (size_t i = 0; i < image.BufferBytes(); ++i)
        if (static_cast<int>(i % image.m_nBytesPerLine) < image.GetWidth()) {
            ASSERT_LE(image.Buffer()[i], 1);
        }
}

TEST(WindowFilters, BiLevelFiltersMatchTheDirectScan) {
    Random random(3140);
    const int types[] = {1, 2, 4, 8, 0, 3};
    const int sizes[] = {3, 5, 7, 1, 0, 4, 8, -1};
    for (int trial = 0; trial < 500; ++trial) {
        const bool majority = trial % 2;
        const int type = types[random.Int(0, 5)], size = sizes[random.Int(0, 7)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", type " << type << ", size " << size);
        BiLevel image;
        FillRandom(image, random, random.Int(1, 14), random.Int(1, 14));
        LabelRandom(image, random);
        CheckBiLevel(image, type, size, majority);
    }
}

// --- Documented cases ---

Filter Ones(int size, int divisor) {
    Filter f{};
    for (auto& column : f.nKernel)
        for (int& w : column) w = 1;
    f.nDivisor = divisor;
    f.nSize = size;
    return f;
}

void MarkAllBackground(CImage& image) {
    CImageMap* map = image.GetImageMap(0);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) map->SetMapByte(x, y, 1);
}

TEST(WindowFilters, AllBackgroundLeavesPixelsAndLabels) {
    Grey image;
    Random random(7);
    FillRandom(image, random, 6, 5);
    MarkAllBackground(image);
    const std::vector<BYTE> bytes = image.Bytes();
    const std::vector<BYTE> labels = Labels(image.GetImageMap(0));
    Filter f = Ones(3, 1);
    image.ApplyFilter(&f);
    EXPECT_EQ(image.Bytes(), bytes);
    EXPECT_EQ(Labels(image.GetImageMap(0)), labels);
}

TEST(WindowFilters, LoneForegroundPixelIsScaledUpByTheMissingCells) {
    for (const int value : {20, 28, 29, 40}) {
        Grey image;
        image.Create(7, 7, 0x000700, nullptr);  // grey 7 everywhere
        MarkAllBackground(image);
        image.SetRed(3, 3, static_cast<BYTE>(value));
        image.GetImageMap(0)->SetMapByte(3, 3, 0);
        Filter f = Ones(3, 1);
        image.ApplyFilter(&f);
        const int nine = std::min(9 * value, 255);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool near = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
                EXPECT_EQ(image.GetRed(x, y), near ? nine : 7) << x << "," << y << " value " << value;
            }
    }
}

TEST(WindowFilters, MeanFilterTruncatesInsideAndAtTheCorner) {
    Grey image;
    image.Create(4, 3, 0, nullptr);
    const BYTE values[3][4] = {{10, 11, 13, 200}, {1, 2, 250, 7}, {0, 9, 9, 8}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) image.SetRed(x, y, values[y][x]);
    Filter f = Ones(3, 9);
    image.ApplyFilter(&f);
    EXPECT_EQ(image.GetRed(0, 0), (10 + 11 + 1 + 2) / 4);  // 6, sum x 9 / (4 x 9)
    EXPECT_EQ(image.GetRed(1, 1), (10 + 11 + 13 + 1 + 2 + 250 + 0 + 9 + 9) / 9);
    EXPECT_EQ(image.GetRed(3, 2), (250 + 7 + 9 + 8) / 4);
}

TEST(WindowFilters, SizeOneUsesOnlyTheCentreWeight) {
    struct Case {
        int value, weight, divisor, expected;
    } const cases[] = {{100, 3, 2, 150}, {100, 7, 2, 255}, {101, 1, 2, 50}, {255, 1, 1, 255}, {3, -1, -1, 3}};
    for (const Case& c : cases) {
        Colour image;
        image.Create(2, 2, 0, nullptr);
        image.SetRGBColor(1, 0, static_cast<DWORD>(c.value) * 0x010101u);
        Filter f{};
        f.nKernel[3][3] = c.weight;
        f.nKernel[2][3] = 1000;  // outside the 1 x 1 window
        f.nDivisor = c.divisor;
        f.nSize = 1;
        image.ApplyFilter(&f);
        EXPECT_EQ(image.GetRGBColor(1, 0), static_cast<DWORD>(c.expected) * 0x010101u) << c.value << " " << c.weight;
    }
}

TEST(WindowFilters, RankRangeOfOneChannelIsWrittenAsGrey) {
    Colour image;
    image.Create(3, 1, 0, nullptr);
    const int greens[3] = {10, 30, 200};
    for (int x = 0; x < 3; ++x) image.SetRGBColor(x, 0, 0x050007u | (static_cast<DWORD>(greens[x]) << 8));
    image.ApplyRankOrderFilter(4, 3, 2);
    EXPECT_EQ(image.GetRGBColor(1, 0), 190u * 0x010101u);
}

TEST(WindowFilters, UnknownRankTypeTakesTheFirstPresentCell) {
    Colour image;
    Random random(11);
    FillRandom(image, random, 5, 5);
    const Picture before = Snapshot(image);
    image.GetImageMap(0)->SetMapByte(0, 0, 1);  // the first cell of (1, 1) is missing
    image.ApplyRankOrderFilter(3, 3, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Snapshot(image).At(2, 2)[c], before.At(1, 1)[c]);
        EXPECT_EQ(Snapshot(image).At(1, 1)[c], before.At(0, 1)[c]);
    }
}

TEST(WindowFilters, BiLevelRankSpreadsBlackOrRemovesIt) {
    for (const int type : {1, 2}) {
        BiLevel image;
        image.Create(9, 9, 0xFFFFFF, nullptr);
        image.SetRed(4, 4, 0);
        image.ApplyRankOrderFilter(static_cast<BYTE>(type), 5, 0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool square = type == 1 && std::abs(x - 4) <= 2 && std::abs(y - 4) <= 2;
                EXPECT_EQ(image.GetRed(x, y), square ? 0 : 1) << type << ": " << x << "," << y;
            }
    }
}

TEST(WindowFilters, SaltPepperRemovesSpecksAndKeepsEdges) {
    BiLevel image;
    image.Create(8, 6, 0, nullptr);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) image.SetRed(x, y, x >= 4);  // black left half, white right half
    image.SetRed(1, 2, 1);                                       // white speck in black
    image.SetRed(6, 3, 0);                                       // black speck in white
    image.SaltPepperRemoval(3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(image.GetRed(x, y), x >= 4 ? 1 : 0) << x << "," << y;
}

TEST(WindowFilters, TieInACornerGivesBlack) {
    BiLevel image;
    image.Create(2, 2, 0, nullptr);
    image.SetRed(0, 0, 1);
    image.SetRed(1, 1, 1);
    image.SaltPepperRemoval(4);  // taken as 3: each pixel sees the 2 x 2 image, 2 of 4 white
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(image.GetRed(x, y), 0);
}

// Images wider than a strip of the filters' work, mostly without
// background (runs of whole windows), with sparse background, and with
// weights that leave the single-precision quotient (huge weights) or the
// one-weight mean filter.
TEST(WindowFilters, WideImagesMatchTheDirectScan) {
    struct Case {
        int width, height;
        double background;
    } const cases[] = {{700, 9, 0.0}, {700, 9, 0.02}, {260, 12, 0.0}, {260, 12, 0.3}, {140, 20, 0.05}};
    Random random(4140);
    for (const Case& c : cases) {
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", trial " << trial);
            const int size = 2 * (trial % 4) + 1;
            Filter f = trial < 2 ? Ones(size, random.Int(1, 60)) : RandomFilter(random);
            f.nSize = size;
            auto label = [&](auto& image) {
                CImageMap* map = image.GetImageMap(0);
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) map->SetMapByte(x, y, random.Chance(c.background) ? 1 : 0);
            };
            auto convolve = [&](auto& image) { image.ApplyFilter(&f); };
            auto convolution = [&](const Picture& in, std::vector<char>& missing) {
                return ReferenceConvolution(in, f, missing);
            };
            Grey grey;
            FillRandom(grey, random, c.width, c.height);
            label(grey);
            CheckLabelled(grey, convolve, convolution);
            Colour colour;
            FillRandom(colour, random, c.width, c.height);
            label(colour);
            CheckLabelled(colour, convolve, convolution);

            const int type = std::array{8, 8, 1, 2, 4, 3}[trial];
            const int rankSize = trial % 2 ? 3 : 2 * random.Int(1, 3) + 1;
            const int channel = std::array{0, 1, 2, 4}[random.Int(0, 3)];
            Colour ranked;
            FillRandom(ranked, random, c.width, c.height);
            label(ranked);
            CheckLabelled(
                ranked,
                [&](Colour& im) {
                    im.ApplyRankOrderFilter(static_cast<BYTE>(type), rankSize, static_cast<BYTE>(channel));
                },
                [&](const Picture& in, std::vector<char>& missing) {
                    return ReferenceRank(in, type, rankSize, channel, missing);
                });

            const bool majority = trial % 2;
            const int biType = std::array{1, 2, 4, 8, 1, 2}[trial];
            BiLevel bilevel;
            FillRandom(bilevel, random, c.width, c.height);
            CheckBiLevel(bilevel, biType, size, majority);
        }
    }
}

// --- Abort ---

LRESULT RaiseAbortFlag(HWND window, UINT, WPARAM, LPARAM) {
    *static_cast<int*>(GetWindowUserData(window)) = 1;
    return 0;
}

// Posts a message whose window procedure raises the image's abort flag
// during the first keep-alive, then runs the filter.
template <class Image, class Run>
void RunAborted(Image& image, Run run) {
    HWND window = CreateMessageWindow(RaiseAbortFlag, &image.m_bAbort);
    PostMessageW(window, WM_USER, 0, 0);
    run(image);
    DestroyWindow(window);
}

// The abort flag raised by a window procedure during the first keep-alive,
// or already raised before the call, with no message waiting.
template <class Image, class Run>
void CheckAbort(int width, int height, bool labels, Run run) {
    for (const bool raisedBefore : {false, true}) {
        Random random(static_cast<unsigned>(width * 31 + height));
        Image image;
        FillRandom(image, random, width, height);
        if (labels) LabelRandom(image, random);
        const std::vector<BYTE> bytes = image.Bytes();
        const std::vector<BYTE> mapBytes = Labels(image.GetImageMap(image.m_nCurrentMap));
        if (raisedBefore) {
            image.m_bAbort = 1;
            run(image);
        } else {
            RunAborted(image, run);
        }
        EXPECT_EQ(image.m_bAbort, 1);
        EXPECT_EQ(image.Bytes(), bytes);  // padding and fourth bytes included
        EXPECT_EQ(Labels(image.GetImageMap(image.m_nCurrentMap)), mapBytes);
    }
}

TEST(WindowFilters, AbortPutsEveryByteBack) {
    static Filter f = Ones(5, 7);
    // A width of 1 aborts after the last column as well.
    for (const int width : {9, 1, 600}) {
        SCOPED_TRACE(width);
        CheckAbort<Grey>(width, 7, true, [](Grey& im) { im.ApplyFilter(&f); });
        CheckAbort<Colour>(width, 7, true, [](Colour& im) { im.ApplyFilter(&f); });
        CheckAbort<Colour>(width, 7, true, [](Colour& im) { im.ApplyRankOrderFilter(8, 5, 0); });
        CheckAbort<BiLevel>(width, 7, false, [](BiLevel& im) { im.ApplyRankOrderFilter(1, 3, 0); });
        CheckAbort<BiLevel>(width, 7, false, [](BiLevel& im) { im.SaltPepperRemoval(7); });
    }
}

TEST(WindowFilters, AbortKeepsTheBackgroundLabelsOfEmptyWindows) {
    Grey image;
    Random random(5);
    FillRandom(image, random, 5, 4);
    MarkAllBackground(image);
    image.GetImageMap(0)->SetMapByte(2, 2, 0x81);  // background with another bit
    const std::vector<BYTE> bytes = image.Bytes();
    const std::vector<BYTE> labels = Labels(image.GetImageMap(0));
    static Filter f = Ones(3, 1);
    RunAborted(image, [](Grey& im) { im.ApplyFilter(&f); });
    EXPECT_EQ(image.Bytes(), bytes);
    EXPECT_EQ(Labels(image.GetImageMap(0)), labels);
}

LRESULT MarkMapBackground(HWND window, UINT, WPARAM, LPARAM) {
    auto* map = static_cast<CImageMap*>(GetWindowUserData(window));
    map->ClearMap(1);
    return 0;
}

// Labels are read as the filter goes: a window procedure that marks every
// pixel "Background" in the first keep-alive leaves the later columns with
// empty windows, so only the first column changes.
TEST(WindowFilters, LabelsChangedDuringTheKeepAliveCountFromTheNextColumn) {
    Random random(23);
    Grey image;
    FillRandom(image, random, 6, 5);
    std::vector<char> missing;
    const Filter f = Ones(3, 1);
    const Picture before = Snapshot(image);
    const Picture filtered = ReferenceConvolution(before, f, missing);
    HWND window = CreateMessageWindow(MarkMapBackground, image.GetImageMap(0));
    PostMessageW(window, WM_USER, 0, 0);
    image.ApplyFilter(const_cast<Filter*>(&f));
    DestroyWindow(window);
    const Picture after = Snapshot(image, false);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(after.At(x, y), x == 0 ? filtered.At(x, y) : before.At(x, y));
}

// --- Refused filters and odd images ---

TEST(WindowFilters, UnusableFiltersChangeNothing) {
    struct Case {
        int size, divisor;
    } const cases[] = {{3, 0}, {0, 1}, {2, 1}, {8, 1}, {9, 1}, {-1, 1}, {-3, 1}, {INT_MIN, 1}};
    Random random(9);
    for (const Case& c : cases) {
        Grey grey;
        Colour colour;
        FillRandom(grey, random, 6, 6);
        FillRandom(colour, random, 6, 6);
        const std::vector<BYTE> greyBytes = grey.Bytes(), colourBytes = colour.Bytes();
        Filter f = Ones(c.size, c.divisor);
        grey.ApplyFilter(&f);
        colour.ApplyFilter(&f);
        EXPECT_EQ(grey.Bytes(), greyBytes) << c.size << " / " << c.divisor;
        EXPECT_EQ(colour.Bytes(), colourBytes) << c.size << " / " << c.divisor;
    }
    Grey grey;
    FillRandom(grey, random, 3, 3);
    const std::vector<BYTE> bytes = grey.Bytes();
    grey.ApplyFilter(nullptr);
    EXPECT_EQ(grey.Bytes(), bytes);
}

TEST(WindowFilters, ImagesWithoutPixelsAreLeftAlone) {
    Filter f = Ones(3, 1);
    CGreyScaleImage grey;
    CHiColorImage colour;
    CBiLevelImage bilevel;
    grey.ApplyFilter(&f);
    colour.ApplyFilter(&f);
    colour.ApplyRankOrderFilter(1, 3, 0);
    bilevel.ApplyRankOrderFilter(1, 3, 0);
    bilevel.SaltPepperRemoval(3);
    EXPECT_EQ(grey.GetWidth(), 0);
}

// Without a current map no pixel is background.
TEST(WindowFilters, WithoutCurrentMapEveryCellIsPresent) {
    Random random(13);
    Colour image;
    FillRandom(image, random, 7, 6);
    Picture in = Snapshot(image);
    image.m_nCurrentMap = -1;
    std::vector<char> missing;
    const Filter f = Ones(5, 3);
    const Picture expected = ReferenceConvolution(in, f, missing);
    image.ApplyFilter(const_cast<Filter*>(&f));
    EXPECT_EQ(Snapshot(image).rgb, expected.rgb);
    image.m_nCurrentMap = 0;
}

// A map made smaller than its image (a client may resample one) holds no
// label beyond its edge; nothing is read or labelled there.
TEST(WindowFilters, SmallerMapLabelsOnlyItsOwnArea) {
    Random random(17);
    for (int trial = 0; trial < 20; ++trial) {
        Grey image;
        FillRandom(image, random, 9, 8);
        CImageMap* map = image.GetImageMap(0);
        map->ReSample(random.Int(1, 8), random.Int(1, 7));
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x) map->SetMapByte(x, y, random.Chance(0.8) ? 1 : 0);
        Picture in = Snapshot(image, false);
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x)
                in.background[static_cast<size_t>(y) * 9 + x] = map->GetMapByte(x, y) & 1;
        std::vector<char> missing;
        const Filter f = Ones(3, 2);
        const Picture expected = ReferenceConvolution(in, f, missing);
        const std::vector<BYTE> labels = Labels(map);
        image.ApplyFilter(const_cast<Filter*>(&f));
        EXPECT_EQ(Snapshot(image, false).rgb, expected.rgb);
        EXPECT_EQ(Labels(map), labels);
    }
}

// An image that borrows the rows of a larger one filters the pixels it
// shows (the top-left part of the lender) and an abort puts them back.
TEST(WindowFilters, BorrowedRowsOfALargerImage) {
    Random random(19);
    for (const bool abort : {false, true}) {
        Colour lender;
        FillRandom(lender, random, 9, 7);
        Colour borrower;
        borrower.Create(5, 4, 0, nullptr);
        borrower.SetReferenceImage(&lender);
        ASSERT_TRUE(borrower.GetArraysByReference());
        const Picture lenderBefore = Snapshot(lender);
        std::vector<char> missing;
        const Picture expected = ReferenceRank(Snapshot(borrower), 2, 3, 0, missing);
        const std::vector<BYTE> bytes = lender.Bytes();
        if (abort)
            RunAborted(borrower, [](Colour& im) { im.ApplyRankOrderFilter(2, 3, 0); });
        else
            borrower.ApplyRankOrderFilter(2, 3, 0);
        if (abort) {
            EXPECT_EQ(lender.Bytes(), bytes);
            continue;
        }
        EXPECT_EQ(Snapshot(borrower).rgb, expected.rgb);
        const Picture lenderAfter = Snapshot(lender);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(lenderAfter.At(x, y), x < 5 && y < 4 ? expected.At(x, y) : lenderBefore.At(x, y));
    }
}

}  // namespace
