// Window filters on a page-sized image (A4 at 150 dpi) of random pixels with
// a tenth of them labelled "Background": the grey-scale and true-colour
// convolution, the true-colour rank order (range and median) and the
// bi-level filters, by window size (the argument).
#include <benchmark/benchmark.h>

#include <random>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "hicolorimage.h"
#include "imagemap.h"

namespace {

constexpr int kWidth = 1240;
constexpr int kHeight = 1754;

// The generator's fixed seed gives repeated runs the same pixels and labels, so timings by window
// size compare like with like.
void Fill(CImage& image, int levels) {
    image.Create(kWidth, kHeight, 0, nullptr);
    std::mt19937 random(42);
    CImageMap* map = image.GetImageMap(0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // One random level goes into all three colour bytes, then noise of 0 to 31 is added at
            // the lowest byte: level 0x64 with noise 5 gives 0x646469.
            image.SetRGBColor(x, y,
                              static_cast<DWORD>(random() % levels) * 0x010101u + static_cast<DWORD>(random() & 0x1F));
            if (random() % 10 == 0) map->SetMapByte(x, y, 1);
        }
}

// The divisor equals the sum of the weights inside the window, so the filter is a plain mean: size
// 3 sums nine ones and divides by 9.
CImage::tagFilterStruct Ones(int size) {
    CImage::tagFilterStruct filter{};
    for (auto& column : filter.nKernel)
        for (int& weight : column) weight = 1;
    filter.nDivisor = size * size;
    filter.nSize = size;
    return filter;
}

template <class Image>
void BM_Convolution(benchmark::State& state) {
    Image image;
    Fill(image, 256);
    CImage::tagFilterStruct filter = Ones(static_cast<int>(state.range(0)));
    // Filling stays outside the timed loop. The image is not refilled between iterations, so each
    // starts from what the previous one left.
    for (auto _ : state) image.ApplyFilter(&filter);
}

void BM_RankOrder(benchmark::State& state) {
    CHiColorImage image;
    Fill(image, 256);
    const BYTE type = static_cast<BYTE>(state.range(1));
    for (auto _ : state) image.ApplyRankOrderFilter(type, static_cast<int>(state.range(0)), 0);
}

void BM_BiLevelRankOrder(benchmark::State& state) {
    CBiLevelImage image;
    // Two levels only: the base colour is 0 or 0x010101 before the noise.
    Fill(image, 2);
    for (auto _ : state) image.ApplyRankOrderFilter(1, static_cast<int>(state.range(0)), 0);
}

void BM_SaltPepperRemoval(benchmark::State& state) {
    CBiLevelImage image;
    Fill(image, 2);
    for (auto _ : state) image.SaltPepperRemoval(static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Convolution, CGreyScaleImage)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Convolution, CHiColorImage)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
// Each pair is window size, then filter type, matching range(0) and range(1) in BM_RankOrder.
BENCHMARK(BM_RankOrder)
    ->Args({3, 4})
    ->Args({5, 4})
    ->Args({5, 8})
    ->Args({7, 4})
    ->Args({7, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BiLevelRankOrder)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaltPepperRemoval)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
