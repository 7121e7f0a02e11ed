// Geometry of a page-sized image (A4 at 300 dpi): whole-image rotation by a
// small skew angle, shear, and resampling to half and to 150 % size, on the
// grey-scale and true-colour classes. Each iteration works on a fresh copy.
#include <benchmark/benchmark.h>

#include <random>

#include "greyscaleimage.h"
#include "hicolorimage.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// Puts a random colour on every third row and fifth column of a white page, 1170 x 496 pixels, and
// leaves the rest white. The fixed seed makes the content the same for each benchmark.
template <class Image>
void Fill(Image& image) {
    image.Create(kWidth, kHeight, 0xFFFFFF, nullptr);
    std::mt19937 random(42);
    for (int y = 0; y < kHeight; y += 3)
        for (int x = 0; x < kWidth; x += 5) image.SetRGBColor(x, y, random() & 0xFFFFFF);
}

// Times operation on a new duplicate of one page per iteration. Making the duplicate is excluded
// by the pause, but copy is destroyed at the end of the loop body, after timing has resumed, so
// its release is counted.
template <class Image, class Operation>
void Run(benchmark::State& state, Operation operation) {
    Image page;
    Fill(page);
    for (auto _ : state) {
        state.PauseTiming();
        Image copy;
        copy.CreateDuplicate(&page, 0);
        state.ResumeTiming();
        operation(copy);
        benchmark::DoNotOptimize(copy.GetWidth());
    }
}

template <class Image>
void BM_Rotate(benchmark::State& state) {
    Run<Image>(state, [](Image& image) { image.Rotate(0.03, 0xFFFFFF, 1); });
}

template <class Image>
void BM_Tilt(benchmark::State& state) {
    Run<Image>(state, [](Image& image) { image.Tilt(0.03, 3); });
}

template <class Image>
void BM_ReSample(benchmark::State& state) {
    const int percent = static_cast<int>(state.range(0));
    Run<Image>(state, [percent](Image& image) {
        // Multiplying before dividing keeps the integer arithmetic from collapsing to zero: 50
        // percent gives 1240 x 1754 at 150, and 150 percent gives 3720 x 5262 at 450.
        image.ReSample(kWidth * percent / 100, kHeight * percent / 100, 300 * percent / 100);
    });
}

BENCHMARK_TEMPLATE(BM_Rotate, CGreyScaleImage)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Rotate, CHiColorImage)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Tilt, CGreyScaleImage)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Tilt, CHiColorImage)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReSample, CGreyScaleImage)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReSample, CHiColorImage)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
