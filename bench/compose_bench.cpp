// Output modes: the time to compose one picture of each mode that composes
// (Google Benchmark), from a 1920x1080 side-by-side picture (two 960x1080
// views, a gradient so that no row or column is uniform) for a 1920x1080
// window: the work the page-flip thread does once per movie picture, between
// two presents.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "stereo/stereo_composer.h"

namespace {

using velmora::BgraCanvas;
using velmora::BgraView;
using velmora::Composite;
using velmora::DisplayPlacement;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void BM_Compose(benchmark::State& state) {
  const auto composite = Composite(state.range(0));
  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 4);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* pixel = &picture[(size_t(y) * kWidth + x) * 4];
      pixel[0] = uint8_t(x);
      pixel[1] = uint8_t(y);
      pixel[2] = uint8_t(x + y);
      pixel[3] = 0xFF;
    }
  }
  const BgraView whole{picture.data(), kWidth * 4, kWidth, kHeight};
  const BgraView left = velmora::SubView(whole, velmora::ViewRect(kWidth, kHeight, false, true));
  const BgraView right = velmora::SubView(whole, velmora::ViewRect(kWidth, kHeight, false, false));
  const DisplayPlacement window{13, 21, kWidth, kHeight};
  int32_t width = 0;
  int32_t height = 0;
  velmora::CompositeSize(composite, left, right, window, &width, &height);
  std::vector<uint8_t> out(size_t(width) * height * 4);
  const BgraCanvas canvas{out.data(), width * 4, width, height};
  for (auto _ : state) {
    velmora::Compose(composite, left, right, window, canvas);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = double(width) * height;
}

BENCHMARK(BM_Compose)
    ->ArgName("composite")
    ->DenseRange(int(Composite::kAnaglyph), int(Composite::kTopBottom))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
