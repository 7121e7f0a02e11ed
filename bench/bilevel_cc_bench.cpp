// CBiLevelImage: run labelling of a page-sized image (A4 at 300 dpi) of
// random noise at several densities of black (percent, the argument), with
// 4- and 8-connectivity, for the component list and for the boxes alone.
#include <benchmark/benchmark.h>

#include <random>

#include "bilevelimage.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

void Fill(CBiLevelImage& image, int blackPercent) {
    image.Create(kWidth, kHeight, 0xFFFFFF, nullptr);
    std::mt19937 random(42);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (static_cast<int>(random() % 100) < blackPercent) image.SetRed(x, y, 0);
}

void BM_CCAnalysis(benchmark::State& state) {
    CBiLevelImage image;
    Fill(image, static_cast<int>(state.range(0)));
    const int eight = static_cast<int>(state.range(1));
    for (auto _ : state) {
        image.CCAnalysis(eight);
        benchmark::DoNotOptimize(image.GetMaxComponent());
    }
    state.counters["components"] = image.GetMaxComponent();
}

void BM_BBAnalysis(benchmark::State& state) {
    CBiLevelImage image;
    Fill(image, static_cast<int>(state.range(0)));
    const int eight = static_cast<int>(state.range(1));
    int count = 0;
    for (auto _ : state) {
        RECT* boxes = nullptr;
        image.BBAnalysis(&boxes, &count, CRect(-1, -1, -1, -1), eight);
        benchmark::DoNotOptimize(boxes);
        delete[] static_cast<CRect*>(boxes);
    }
    state.counters["boxes"] = count;
}

}  // namespace

BENCHMARK(BM_CCAnalysis)->ArgsProduct({{5, 30, 50}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BBAnalysis)->ArgsProduct({{5, 30, 50}, {0, 1}})->Unit(benchmark::kMillisecond);
