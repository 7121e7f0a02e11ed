// CComp: growing a large component run by run (with and without the
// incremental upkeep) and pixel by pixel. Time per run or pixel should stay
// flat as the component grows; the complexity fit reports it.
#include <benchmark/benchmark.h>

#include "comp.h"
#include "image.h"

namespace {

// Colours from the coordinates, without a pixel buffer, over an area that
// holds the components (only pixels inside an image count for a colour).
class PatternImage : public CImage {
public:
    PatternImage() {
        m_nWidth = 64;
        m_nHeight = 1 << 17;
    }
    BYTE GetRed(int x, int y) override { return static_cast<BYTE>(x * 7 + y); }
    BYTE GetGreen(int x, int y) override { return static_cast<BYTE>(x + y * 3); }
    BYTE GetBlue(int x, int y) override { return static_cast<BYTE>(x ^ y); }
};

// rows rows of four runs of 8 pixels each, the runs of adjacent rows
// overlapping, added top row first as the run-based segmentation adds them.
void AddRows(benchmark::State& state, int update) {
    const int rows = static_cast<int>(state.range(0));
    PatternImage image;
    for (auto _ : state) {
        CComp comp;
        comp.SetImageReference(&image);
        for (int y = 0; y < rows; ++y) {
            for (int k = 0; k < 4; ++k) comp.AddRun(y, k * 12 + (y & 3), k * 12 + (y & 3) + 7, update);
        }
        benchmark::DoNotOptimize(comp.GetMaxRun());
    }
    state.SetComplexityN(rows);
}

void BM_AddRunIncremental(benchmark::State& state) { AddRows(state, 1); }
void BM_AddRunPlain(benchmark::State& state) { AddRows(state, 0); }

// A side x side square, pixel by pixel in row order, as the pixel-based
// segmentation grows its regions.
void BM_AddPoint(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CComp comp;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) comp.AddPoint(x, y);
        }
        benchmark::DoNotOptimize(comp.GetMaxRun());
    }
    state.SetComplexityN(static_cast<int64_t>(side) * side);
}

}  // namespace

BENCHMARK(BM_AddRunIncremental)->RangeMultiplier(4)->Range(256, 65536)->Complexity();
BENCHMARK(BM_AddRunPlain)->RangeMultiplier(4)->Range(256, 65536)->Complexity();
BENCHMARK(BM_AddPoint)->RangeMultiplier(2)->Range(64, 1024)->Complexity();
