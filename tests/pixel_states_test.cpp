// States that the pixel classes share: the bounds of creation, sources of
// none, copies from an image that borrows the copier's arrays, images
// without pixel arrays, and conversions chosen by the class of the source.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"
#include "locolorimage.h"
#include "pixel_test_util.h"

namespace {

// A pixel class by name, made new.
struct PixelClass {
    const char* name;
    std::function<std::unique_ptr<CImage>()> make;
};

template <class Image>
PixelClass classOf(const char* name) {
    return {name, [] { return std::unique_ptr<CImage>(new Image); }};
}

// The classes that have a Create of their own.
std::vector<PixelClass> creatable() {
    return {classOf<CBiLevelImage>("bi-level"), classOf<CGreyScaleImage>("grey-scale"),
            classOf<CHiColorImage>("true-colour")};
}

// What a test can see of an image without reaching inside it.
struct Seen {
    int width, height, maps;
    std::vector<DWORD> colours;
    bool operator==(const Seen&) const = default;
};

Seen seen(CImage& image) {
    return {image.GetWidth(), image.GetHeight(), image.GetImageMapCount(), ColoursOf(image)};
}

}  // namespace

TEST(PixelStates, CreateRefusesGeometryBeyondTheBoundsAndKeepsTheImage) {
    struct Geometry {
        int width, height;
    };
    const Geometry refused[] = {
        {-1, 4},      {4, -1},         {(1 << 20) + 1, 1}, {1, (1 << 20) + 1}, {1 << 26, 1},
        {1 << 28, 1}, {INT_MAX, 1},    {1 << 20, 1 << 20}, {1 << 20, 1 << 11},
    };
    const Geometry accepted[] = {{1 << 20, 1}, {1, 1 << 20}, {0, 5}, {5, 0}};
    for (const PixelClass& c : creatable()) {
        std::unique_ptr<CImage> image = c.make();
        ASSERT_EQ(image->Create(3, 2, 0xFFFFFF, L"kept"), 1) << c.name;
        image->SetRGBColor(1, 1, 0);
        const Seen before = seen(*image);
        for (const Geometry& g : refused) {
            EXPECT_EQ(image->Create(g.width, g.height, 0, L"new"), 0) << c.name << " " << g.width << "x" << g.height;
            EXPECT_EQ(seen(*image), before) << c.name << " " << g.width << "x" << g.height;
            EXPECT_STREQ(image->GetName(), L"kept") << c.name;
        }
        for (const Geometry& g : accepted) {
            std::unique_ptr<CImage> fresh = c.make();
            EXPECT_EQ(fresh->Create(g.width, g.height, 0, nullptr), 1) << c.name << " " << g.width << "x" << g.height;
            EXPECT_EQ(fresh->GetWidth(), g.width) << c.name;
        }
    }
}
