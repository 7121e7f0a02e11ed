// CHiColorImage colour segmentation by pixels (ExColorCC):
//   Page   a synthetic page (paper noise, dark text blocks, a colour
//          gradient) with the CIELAB difference at the threshold 20
//   Comb   vertical strokes joined by a bar along the bottom row, where
//          every stroke is merged into one growing region
//   Noise  random colours at a threshold of 0, so nearly every pixel starts
//          a region of its own
// Comb and Noise take a cheap difference (red alone) so that the cost of the
// region bookkeeping shows, not the colour conversions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "hicolorimage.h"

namespace {

class RedDifferenceImage : public CHiColorImage {
protected:
    using CHiColorImage::CheckLabSimilarity;
    double CheckLabSimilarity(int r1, int, int, int r2, int, int) override { return std::abs(r1 - r2); }
};

void FillPage(CHiColorImage& image, int width, int height) {
    image.Create(width, height, 0xF0F4F8, nullptr);
    std::mt19937 random(42);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int n = static_cast<int>(random() % 9) - 4;
            image.SetRGBColor(x, y, RGB(236 + n, 240 + n, 244 + n));
        }
    // Text: short dark blocks on lines.
    for (int line = 40; line + 20 < height / 2; line += 32)
        for (int x = 40; x + 12 < width - 40; x += 14 + static_cast<int>(random() % 6))
            for (int y = line; y < line + 18; ++y)
                for (int dx = 0; dx < 9; ++dx) image.SetRGBColor(x + dx, y, RGB(30, 30, 40));
    // A photo: a smooth gradient in the lower half.
    for (int y = height / 2; y < height - 40; ++y)
        for (int x = 40; x < width - 40; ++x)
            image.SetRGBColor(x, y, RGB(x * 255 / width, y * 255 / height, 128));
}

void Segment(benchmark::State& state, CHiColorImage& image, double threshold) {
    for (auto _ : state) {
        image.ExColorCC(0, threshold);
        benchmark::DoNotOptimize(image.GetMaxComponent());
    }
    state.counters["components"] = image.GetMaxComponent();
}

void BM_ExColorCC_Page(benchmark::State& state) {
    CHiColorImage image;
    FillPage(image, 800, 1100);
    Segment(state, image, 20.0);
}

void BM_ExColorCC_Comb(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    RedDifferenceImage image;
    image.Create(side, side, RGB(200, 0, 0), nullptr);
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 1; x < side; x += 2) image.SetRGBColor(x, y, RGB(0, 0, 0));
    Segment(state, image, 10.0);
}

void BM_ExColorCC_Noise(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    RedDifferenceImage image;
    image.Create(side, side, 0, nullptr);
    std::mt19937 random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.SetRGBColor(x, y, random() & 0xFFFFFF);
    Segment(state, image, 0.0);
}

}  // namespace

BENCHMARK(BM_ExColorCC_Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExColorCC_Comb)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExColorCC_Noise)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
