// Binarisation of a page: an A4 page at 300 dpi is 2480 x 3508 pixels.
// Niblack's sliding window statistics make the cost independent of the
// window size; the image as its own target (which reads its own results)
// takes the window formula pixel by pixel and is shown on a smaller piece
// for comparison.
#include <benchmark/benchmark.h>

#include <random>

#include "bilevelimage.h"
#include "greyscaleimage.h"
#include "imagemap.h"

namespace {
constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;

// Paper of about 220 with dark strokes of about 40 and noise.
void fillPage(CGreyScaleImage& page) {
    std::mt19937 random(7);
    for (int y = 0; y < page.GetHeight(); ++y) {
        for (int x = 0; x < page.GetWidth(); ++x) {
            const bool ink = (y / 4) % 12 == 0 && (x / 3) % 5 != 0;
            page.SetRed(x, y, static_cast<BYTE>((ink ? 40 : 220) + static_cast<int>(random() % 21) - 10));
        }
    }
}

// A page and a bi-level target of its size.
struct Page {
    Page() {
        page.Create(kPageWidth, kPageHeight, 0, L"page");
        fillPage(page);
        target.Create(kPageWidth, kPageHeight, 0, L"binary");
    }
    CGreyScaleImage page;
    CBiLevelImage target;
};

void BM_NiblackPage(benchmark::State& state) {
    Page p;
    CGreyScaleImage& page = p.page;
    CBiLevelImage& target = p.target;
    const int half = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CRect area(-1, -1, -1, -1);
        page.Threshold_Niblack(half, area, &target, 0x03);
        benchmark::DoNotOptimize(target.UpdateNormal());
    }
    state.SetItemsProcessed(state.iterations() * kPageWidth * kPageHeight);
}
BENCHMARK(BM_NiblackPage)->Arg(7)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_NiblackWindowFormula(benchmark::State& state) {
    CGreyScaleImage piece;
    piece.Create(400, 400, 0, L"piece");
    const int half = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fillPage(piece);
        state.ResumeTiming();
        CRect area(-1, -1, -1, -1);
        piece.Threshold_Niblack(half, area, &piece, 0x03);
        benchmark::DoNotOptimize(piece.UpdateNormal());
    }
    state.SetItemsProcessed(state.iterations() * 400 * 400);
}
BENCHMARK(BM_NiblackWindowFormula)->Arg(7)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_WeszkaRosenfeldPage(benchmark::State& state) {
    Page p;
    CGreyScaleImage& page = p.page;
    CBiLevelImage& target = p.target;
    for (auto _ : state) {
        state.PauseTiming();
        page.GetImageMap(PREDEFINED_STANDARD)->ClearMap(0);  // the histogram skips what was marked
        state.ResumeTiming();
        CRect area(-1, -1, -1, -1);
        page.Threshold_WeszkaRosenfeld(area, &target);
        benchmark::DoNotOptimize(target.UpdateNormal());
    }
}
BENCHMARK(BM_WeszkaRosenfeldPage)->Unit(benchmark::kMillisecond);
}  // namespace
