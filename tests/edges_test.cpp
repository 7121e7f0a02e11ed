// CHiColorImage edge detection and edge-preserving smoothing: both against
// direct references that follow the formulas pixel by pixel and direction
// by direction on random images, the cases the operations are known by,
// margins, small images, images without pixel arrays, borrowed arrays, the
// backup, the fourth bytes and the dirty flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "archive_util.h"
#include "hicolorimage.h"
#include "varnelt.h"

namespace {

class EdgeProbe : public CHiColorImage {
public:
    using CHiColorImage::m_ppBackupLines;
    using CHiColorImage::m_ppLines;
    using CImage::m_bDirty;
    using CImage::m_bHasBackup;

    BYTE& Fourth(int x, int y) { return m_ppLines[y][x * 4 + 3]; }
    DWORD BackupColour(int x, int y) {
        const BYTE* p = m_ppBackupLines[y] + x * 4;
        return p[2] | p[1] << 8 | static_cast<DWORD>(p[0]) << 16;
    }
};

using Colours = std::vector<DWORD>;  // row by row from the top

DWORD rgb(int r, int g, int b) { return static_cast<DWORD>(r | g << 8 | b << 16); }
int redOf(DWORD c) { return c & 0xFF; }
int greenOf(DWORD c) { return (c >> 8) & 0xFF; }
int blueOf(DWORD c) { return (c >> 16) & 0xFF; }

Colours coloursOf(CImage& image) {
    Colours colours;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) colours.push_back(image.GetRGBColor(x, y));
    return colours;
}

// A width x height image painted by colour(x, y), with random fourth bytes.
void paint(EdgeProbe& image, int width, int height, const std::function<DWORD(int, int)>& colour, unsigned seed = 7) {
    image.Create(width, height, 0, L"edges");
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            image.SetRGBColor(x, y, colour(x, y));
            image.Fourth(x, y) = static_cast<BYTE>(random());
        }
    image.m_bDirty = 0;
}

std::vector<BYTE> fourthBytes(EdgeProbe& image) {
    std::vector<BYTE> bytes;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) bytes.push_back(image.Fourth(x, y));
    return bytes;
}

// Random images with structure: patches from a small palette of close and
// far colours, noise, gradients, blocks of few values, so that both kinds of
// edge, every smoothing branch and ties between windows occur.
std::function<DWORD(int, int)> randomPicture(unsigned seed, int width, int height) {
    std::mt19937 random(seed);
    static const DWORD palette[] = {rgb(255, 0, 0),   rgb(255, 46, 0),  rgb(255, 47, 0),   rgb(0, 0, 0),
                                    rgb(130, 130, 130), rgb(131, 131, 131), rgb(255, 255, 255), rgb(20, 90, 200),
                                    rgb(255, 0, 4),   rgb(255, 4, 0)};
    auto colours = std::make_shared<Colours>(static_cast<size_t>(width) * height);
    const int kind = static_cast<int>(seed % 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DWORD c;
            if (kind == 0) {
                c = palette[((x / 3) * 7 + (y / 2) * 3 + static_cast<int>(random() % 2)) % 10];
            } else if (kind == 1) {
                c = static_cast<DWORD>(random()) & 0xFFFFFF;
            } else if (kind == 3) {
                // Blocks of few exact values: many windows tie.
                static const int levels[] = {0, 100, 200};
                c = rgb(levels[random() % 3], levels[random() % 3], levels[random() % 3]);
                if (x % 2 || y % 2) c = (*colours)[static_cast<size_t>(y - y % 2) * width + (x - x % 2)];
            } else {
                const int noise = static_cast<int>(random() % 21) - 10;
                const int base = (x * 255) / width;
                c = rgb(std::clamp(base + noise, 0, 255), std::clamp(100 + noise, 0, 255),
                        std::clamp(255 - base - noise, 0, 255));
                if (random() % 9 == 0) c = palette[random() % 10];
            }
            (*colours)[static_cast<size_t>(y) * width + x] = c;
        }
    return [colours, width](int x, int y) { return (*colours)[static_cast<size_t>(y) * width + x]; };
}

// --- Edge detector reference: every direction, every conversion ---

Colours referenceEdges(const Colours& in, int width, int height, int n) {
    Colours out = in;
    const int step = 256 / n;
    auto at = [&](int x, int y) { return in[static_cast<size_t>(y) * width + x]; };
    for (int x = 1; x < width - 1; ++x)
        for (int y = 1; y < height - 1; ++y) {
            BYTE r = 255, g = 255, b = 255;
            for (int d = 0; d < n; ++d) {
                const double a = d * 6.283185307179586 / n;
                const int dx = static_cast<int>(std::cos(a) * 10.0) > 4 ? 1 : 0;
                const int dy = static_cast<int>(std::sin(a) * 10.0) > 4 ? 1 : 0;
                const DWORD c1 = at(x, y), c2 = at(x + dx, y - dy);
                float h1, l1, s1, h2, l2, s2;
                VT_RGB2HLS(redOf(c1), greenOf(c1), blueOf(c1), &h1, &l1, &s1, 0x12);
                VT_RGB2HLS(redOf(c2), greenOf(c2), blueOf(c2), &h2, &l2, &s2, 0x12);
                if (std::abs(static_cast<int>(h1 - h2)) > 10) {
                    r = static_cast<BYTE>(r - step);
                } else if (std::abs(static_cast<int>(l1 - l2)) > 50) {
                    r = static_cast<BYTE>(r - step);
                    g = static_cast<BYTE>(g - step);
                    b = static_cast<BYTE>(b - step);
                }
                g = r;
                b = r;
            }
            out[static_cast<size_t>(y) * width + x] = rgb(r, g, b);
        }
    return out;
}

TEST(EdgeDetector, MatchesDirectReferenceOnRandomImages) {
    const int directions[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 18, 24, 42, 100, 255, 256, 257};
    unsigned seed = 1;
    for (int n : directions)
        for (int size : {3, 9}) {
            const int width = size + static_cast<int>(seed % 5), height = size + static_cast<int>(seed % 3);
            EdgeProbe image;
            paint(image, width, height, randomPicture(seed, width, height), seed);
            const Colours before = coloursOf(image);
            const std::vector<BYTE> fourth = fourthBytes(image);
            image.EdgeDetector(n);
            EXPECT_EQ(coloursOf(image), referenceEdges(before, width, height, n)) << "n " << n << " seed " << seed;
            EXPECT_EQ(fourthBytes(image), fourth);
            ++seed;
        }
}

// An interior pixel of a 3 x 3 image of one colour whose right and/or upper
// neighbours have another.
struct EdgeCase {
    const char* what;
    int directions;
    DWORD centre;
    DWORD right;
    DWORD up;
    DWORD upperRight;
    int grey;
};

TEST(EdgeDetector, CasesOfOnePixel) {
    const DWORD red = rgb(255, 0, 0);
    const EdgeCase cases[] = {
        {"uniform", 4, red, red, red, red, 255},
        {"right 11 degrees off, 4 directions", 4, red, rgb(255, 47, 0), red, red, 191},
        {"right 10.8 degrees off is no edge", 4, red, rgb(255, 46, 0), red, red, 255},
        {"right and up, 4 directions", 4, red, rgb(255, 47, 0), rgb(255, 47, 0), red, 127},
        {"upper right alone, 4 directions", 4, red, red, red, rgb(0, 0, 255), 255},
        {"all three, 8 directions", 8, red, rgb(0, 255, 0), rgb(0, 255, 0), rgb(0, 255, 0), 95},
        {"upper right alone, 8 directions", 8, red, red, red, rgb(0, 255, 0), 223},
        {"up alone, 8 directions", 8, red, red, rgb(0, 255, 0), red, 191},
        {"one direction: a step of 256", 1, red, rgb(0, 255, 0), rgb(0, 255, 0), rgb(0, 255, 0), 255},
        {"257 directions: no step", 257, red, rgb(0, 255, 0), rgb(0, 255, 0), rgb(0, 255, 0), 255},
        {"lightness 51 apart", 4, rgb(0, 0, 0), rgb(131, 131, 131), rgb(0, 0, 0), rgb(0, 0, 0), 191},
        {"lightness 50.98 apart is no edge", 4, rgb(0, 0, 0), rgb(130, 130, 130), rgb(0, 0, 0), rgb(0, 0, 0), 255},
        {"hues across 0 degrees are far apart", 4, rgb(255, 0, 4), rgb(255, 4, 0), rgb(255, 0, 4), rgb(255, 0, 4),
         191},
        // 3 directions: 0 degrees looks right, 120 up, 240 at the pixel.
        {"3 directions", 3, red, rgb(0, 255, 0), rgb(0, 255, 0), rgb(0, 255, 0), 255 - 2 * 85},
        // 6 directions: 0 and 300 degrees look right (cos 300 lands just
        // above 0.5), 60 upper right, 120 up.
        {"6 directions", 6, red, rgb(0, 255, 0), red, red, 255 - 2 * 42},
        {"6 directions, upper right", 6, red, red, red, rgb(0, 255, 0), 255 - 42},
        // 12 directions: 30 degrees looks right (sin 30 lands just below
        // 0.5), 150 at the pixel.
        {"12 directions, up", 12, red, red, rgb(0, 255, 0), red, 255 - 2 * 21},
        // 5 directions: 72 and 144 degrees look up, 216 and 288 at the pixel.
        {"5 directions, right", 5, red, rgb(0, 255, 0), red, red, 255 - 51},
        {"5 directions, up", 5, red, red, rgb(0, 255, 0), red, 255 - 2 * 51},
    };
    for (const EdgeCase& c : cases) {
        EdgeProbe image;
        paint(image, 3, 3, [&](int x, int y) {
            if (x == 2 && y == 1) return c.right;
            if (x == 1 && y == 0) return c.up;
            if (x == 2 && y == 0) return c.upperRight;
            return c.centre;
        });
        const Colours before = coloursOf(image);
        image.EdgeDetector(c.directions);
        EXPECT_EQ(image.GetRGBColor(1, 1), rgb(c.grey, c.grey, c.grey)) << c.what;
        Colours after = coloursOf(image);
        after[4] = before[4];
        EXPECT_EQ(after, before) << c.what << ": the outermost rows and columns keep their colours";
    }
}

TEST(EdgeDetector, BackupHoldsTheImageAsItWas) {
    EdgeProbe image;
    paint(image, 9, 7, randomPicture(4, 9, 7));
    const Colours before = coloursOf(image);
    image.CreateBackup();
    image.Clear(1, 2, 3);  // an older backup that must be replaced
    image.m_bDirty = 0;
    const Colours cleared = coloursOf(image);
    image.EdgeDetector(8);
    ASSERT_TRUE(image.m_bHasBackup);
    Colours backup;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) backup.push_back(image.BackupColour(x, y));
    EXPECT_EQ(backup, cleared);
    EXPECT_EQ(image.m_bDirty, 0);
    image.RestoreBackup();
    EXPECT_EQ(coloursOf(image), cleared);
    EXPECT_NE(cleared, before);
}

TEST(EdgeDetector, SmallImagesOnlyGetTheNewBackup) {
    const int sizes[][2] = {{2, 5}, {5, 2}, {1, 1}, {2, 2}};
    for (const auto& size : sizes) {
        EdgeProbe image;
        paint(image, size[0], size[1], randomPicture(5, size[0], size[1]));
        const Colours before = coloursOf(image);
        image.EdgeDetector(4);
        EXPECT_EQ(coloursOf(image), before);
        EXPECT_TRUE(image.m_bHasBackup);
    }
}

TEST(EdgeDetector, FewerThanOneDirectionChangesNothing) {
    for (int n : {0, -1, -256}) {
        EdgeProbe image;
        paint(image, 5, 5, randomPicture(6, 5, 5));
        const Colours before = coloursOf(image);
        image.EdgeDetector(n);
        EXPECT_EQ(coloursOf(image), before) << n;
        EXPECT_FALSE(image.m_bHasBackup) << n;
    }
}

// --- Smoothing reference: the eight windows, straight from the formulas ---

const float kW[7][7] = {
    {0.3f, 0.4f, 0.5f, 0.6f, 0.5f, 0.4f, 0.3f},
    {0.4f, 0.6f, 0.7f, 0.8f, 0.7f, 0.6f, 0.4f},
    {0.5f, 0.7f, 0.9f, 1.0f, 0.9f, 0.7f, 0.5f},
    {0.6f, 0.8f, 1.0f, 0.0f, 1.0f, 0.8f, 0.6f},
    {0.5f, 0.7f, 0.9f, 1.0f, 0.9f, 0.7f, 0.5f},
    {0.4f, 0.6f, 0.7f, 0.8f, 0.7f, 0.6f, 0.4f},
    {0.3f, 0.4f, 0.5f, 0.6f, 0.5f, 0.4f, 0.3f},
};
const int kCx[8] = {-3, -1, 1, 1, 1, -1, -3, -3};
const int kCy[8] = {-3, -3, -3, -1, 1, 1, 1, -1};
const float kTotal[8] = {5.0f, 6.6f, 5.0f, 6.6f, 5.0f, 6.6f, 5.0f, 6.6f};

struct Branches {
    int all = 0, nearest = 0, side = 0;
};

Colours referenceSmoothing(const Colours& in, int width, int height, Branches* branches = nullptr) {
    Colours out = in;
    auto channel = [&](int x, int y, int c) { return (in[static_cast<size_t>(y) * width + x] >> (8 * c)) & 0xFF; };
    for (int x = 3; x < width - 4; ++x)
        for (int y = 3; y < height - 4; ++y) {
            float mean[8][3], d[8];
            for (int k = 0; k < 8; ++k) {
                for (int c = 0; c < 3; ++c) {
                    float sum = 0.0f;
                    for (int i = kCx[k]; i <= kCx[k] + 2; ++i)
                        for (int j = kCy[k]; j <= kCy[k] + 2; ++j)
                            sum += kW[i + 3][j + 3] * static_cast<float>(channel(x + i, y + j, c));
                    mean[k][c] = sum / kTotal[k];
                }
                float e[3];
                for (int c = 0; c < 3; ++c) e[c] = mean[k][c] - static_cast<float>(channel(x, y, c));
                d[k] = (e[0] * e[0] + e[1] * e[1]) + e[2] * e[2];
            }
            int M = 0, m = 0;
            for (int k = 0; k < 8; ++k) {
                if (d[k] > d[M]) M = k;
                if (d[k] < d[m]) m = k;
            }
            int result[3];
            if (d[M] < 5000.0) {
                for (int c = 0; c < 3; ++c) {
                    float num = 0.0f, den = 0.0f;
                    for (int k = 0; k < 8; ++k) {
                        num += kTotal[k] * mean[k][c];
                        den += kTotal[k];
                    }
                    result[c] = static_cast<int>(num / den);
                }
                if (branches) ++branches->all;
            } else if (d[m] < 5000.0) {
                for (int c = 0; c < 3; ++c) {
                    const float p = static_cast<float>(channel(x, y, c));
                    result[c] = static_cast<int>((p + kTotal[m] * mean[m][c]) / (kTotal[m] + 1.0));
                }
                if (branches) ++branches->nearest;
            } else {
                const int sides[4] = {1, 3, 5, 7};
                int best = 1;
                float bestScore = 0.0f;
                for (int s = 0; s < 4; ++s) {
                    const int k = sides[s];
                    float score = d[k];
                    for (int t = 0; t < 4; ++t) {
                        if (t == s) continue;
                        float e[3];
                        for (int c = 0; c < 3; ++c) e[c] = mean[k][c] - mean[sides[t]][c];
                        score += (e[0] * e[0] + e[1] * e[1]) + e[2] * e[2];
                    }
                    if (s == 0 || score < bestScore) {
                        best = k;
                        bestScore = score;
                    }
                }
                for (int c = 0; c < 3; ++c) result[c] = static_cast<int>(mean[best][c]);
                if (branches) ++branches->side;
            }
            out[static_cast<size_t>(y) * width + x] = rgb(result[0], result[1], result[2]);
        }
    return out;
}

TEST(EdgePreservingSmoothing, MatchesDirectReferenceOnRandomImages) {
    Branches branches;
    for (unsigned seed = 1; seed <= 15; ++seed) {
        // The last ones are wider than the runs of pixels weighed at once.
        const int width = seed > 12 ? 100 + static_cast<int>(seed * 37 % 200) : 8 + static_cast<int>(seed * 5 % 17);
        const int height = 8 + static_cast<int>(seed * 3 % 13);
        EdgeProbe image;
        paint(image, width, height, randomPicture(seed, width, height), seed);
        const Colours before = coloursOf(image);
        const std::vector<BYTE> fourth = fourthBytes(image);
        image.EdgePreservingSmoothing();
        EXPECT_EQ(coloursOf(image), referenceSmoothing(before, width, height, &branches)) << "seed " << seed;
        EXPECT_EQ(fourthBytes(image), fourth);
        EXPECT_EQ(image.m_bDirty, 0);
    }
    // The images reach every branch, many times.
    EXPECT_GT(branches.all, 100);
    EXPECT_GT(branches.nearest, 100);
    EXPECT_GT(branches.side, 100);
}

TEST(EdgePreservingSmoothing, UniformImagesStayUniformButForThreeGreys) {
    // The eight single-precision means and their weighted average land one
    // below 89, 178 and 183; every other value comes back as it was.
    for (int v = 0; v < 256; ++v) {
        EdgeProbe image;
        paint(image, 8, 8, [v](int, int) { return rgb(v, v, v); });
        image.EdgePreservingSmoothing();
        const int expected = v == 89 || v == 178 || v == 183 ? v - 1 : v;
        EXPECT_EQ(image.GetRGBColor(3, 3), rgb(expected, expected, expected)) << v;
    }
}

struct SmoothingCase {
    const char* what;
    std::function<DWORD(int, int)> picture;
    DWORD expected;  // of the pixel (5, 5) of an 11 x 11 image
};

TEST(EdgePreservingSmoothing, CasesOfOnePixel) {
    const SmoothingCase cases[] = {
        {"uniform", [](int, int) { return rgb(100, 100, 100); }, rgb(100, 100, 100)},
        {"edge through the neighbourhood, pixel on the dark side",
         [](int x, int) { return x <= 6 ? rgb(100, 100, 100) : rgb(200, 200, 200); }, rgb(100, 100, 100)},
        {"edge through the neighbourhood, pixel on the bright side",
         [](int x, int) { return x <= 4 ? rgb(100, 100, 100) : rgb(200, 200, 200); }, rgb(200, 200, 200)},
        {"isolated red pixel", [](int x, int y) { return x == 5 && y == 5 ? rgb(255, 0, 0) : rgb(0, 0, 0); },
         rgb(0, 0, 0)},
        // A white line between black above and dark grey below: no window
        // is similar, and the right window, which mixes the three rows,
        // agrees best with the other sides (the left one ties and is later).
        {"white line between dark areas",
         [](int, int y) { return y == 5 ? rgb(255, 255, 255) : y < 5 ? rgb(0, 0, 0) : rgb(40, 40, 40); },
         rgb(105, 105, 105)},
        // The six windows above and below lie 50 from the pixel in blue, the
        // two beside it farther: the first of the nearest, upper left, is
        // blended with the pixel.
        {"nearest windows tie",
         [](int x, int y) {
             if (y != 5) return y < 5 ? rgb(100, 100, 100) : rgb(100, 100, 200);
             return x == 5 ? rgb(100, 100, 150) : rgb(0, 0, 0);
         },
         rgb(100, 100, 108)},
        // Above and below mirror each other with red and green swapped, and
        // the windows beside are alike in red and green: the side windows
        // above and below score the same, and the first of them wins.
        {"side windows tie",
         [](int x, int y) {
             if (x == 5 && y == 5) return rgb(150, 150, 0);
             if (x >= 4 && x <= 6 && y < 5) return rgb(100, 200, 0);
             if (x >= 4 && x <= 6 && y > 5) return rgb(200, 100, 0);
             return y >= 4 && y <= 6 ? rgb(0, 0, 200) : rgb(0, 0, 0);
         },
         rgb(100, 200, 0)},
    };
    for (const SmoothingCase& c : cases) {
        EdgeProbe image;
        paint(image, 11, 11, c.picture);
        const Colours before = coloursOf(image);
        image.EdgePreservingSmoothing();
        EXPECT_EQ(image.GetRGBColor(5, 5), c.expected) << c.what;
        EXPECT_EQ(coloursOf(image), referenceSmoothing(before, 11, 11)) << c.what;
    }
}

TEST(EdgePreservingSmoothing, MarginsKeepTheirColours) {
    const int width = 10, height = 12;
    EdgeProbe image;
    paint(image, width, height, randomPicture(2, width, height));
    const Colours before = coloursOf(image);
    image.EdgePreservingSmoothing();
    const Colours after = coloursOf(image);
    int changed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const bool inside = x >= 3 && x <= 5 && y >= 3 && y <= 7;
            if (!inside) {
                EXPECT_EQ(after[i], before[i]) << x << ", " << y;
            }
            changed += after[i] != before[i];
        }
    EXPECT_GT(changed, 0);
}

TEST(EdgePreservingSmoothing, SmallImagesAndTheBackupAreLeftAlone) {
    const int sizes[][2] = {{7, 20}, {20, 7}, {1, 1}, {8, 8}};
    for (const auto& size : sizes) {
        EdgeProbe image;
        paint(image, size[0], size[1], randomPicture(1, size[0], size[1]));
        image.CreateBackup();
        const Colours before = coloursOf(image);
        image.EdgePreservingSmoothing();
        if (size[0] < 8 || size[1] < 8) {
            EXPECT_EQ(coloursOf(image), before);
        }
        ASSERT_TRUE(image.m_bHasBackup);
        image.RestoreBackup();
        EXPECT_EQ(coloursOf(image), before);
    }
}

// Arrays borrowed from a larger image lie at its pitch: the operations see
// the same pixels through the row table as the accessors do.
TEST(EdgePreservingSmoothing, BorrowedArraysOfALargerImage) {
    EdgeProbe lender;
    paint(lender, 15, 13, randomPicture(3, 15, 13));
    EdgeProbe borrower;
    borrower.Create(11, 9, 0, nullptr);
    borrower.SetReferenceImage(&lender);
    ASSERT_EQ(borrower.GetArraysByReference(), 1);
    const Colours before = coloursOf(borrower);
    borrower.EdgePreservingSmoothing();
    EXPECT_EQ(coloursOf(borrower), referenceSmoothing(before, 11, 9));
}

// An image loaded from an archive with borrowed arrays has its size but no
// pixels; both operations find nothing to change.
TEST(EdgeOperations, ImageWithoutPixelArrays) {
    CHiColorImage lender;
    lender.Create(12, 10, 0x102030, nullptr);
    CHiColorImage borrower;
    borrower.Create(12, 10, 0, nullptr);
    borrower.SetReferenceImage(&lender);
    CMemFile file(StoreObject(&borrower));
    CArchive ar(&file, CArchive::load);
    CHiColorImage* loaded = nullptr;
    ar >> loaded;
    std::unique_ptr<CHiColorImage> owner(loaded);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->UpdateNormal(), nullptr);
    loaded->EdgeDetector(8);
    loaded->EdgePreservingSmoothing();
    EXPECT_EQ(loaded->UpdateNormal(), nullptr);
    EXPECT_EQ(loaded->GetRGBColor(5, 5), 0u);
}

}  // namespace
