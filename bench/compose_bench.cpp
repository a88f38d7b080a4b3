// Output modes: the time to compose one picture of each mode that composes
// (Google Benchmark), from a 1920x1080 side-by-side picture (two 960x1080
// views, a gradient so that no row or column is uniform) for a 1920x1080
// window: the work the page-flip thread does once per movie picture, between
// two presents. Subtitles: the time to lay a two-line subtitle into both
// views of such a picture (the video stage's work for every picture while
// one shows), and to draw it anew with libass (only when it changes).
#include <ass/ass.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/ffmpeg.h"
#include "stereo/stereo_composer.h"
#include "stereo/stereo_overlay.h"
#include "subtitle/subtitle_renderer.h"
#include "subtitle/subtitle_track.h"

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

// Two lines of text, as a film's subtitle, for one 960x1080 view of a half
// side-by-side picture shown at 16:9 (its pixels twice as wide as high).
constexpr const char* kTwoLines =
    "0,0,Default,,0,0,0,,I never thought it would end like this,\\Nnot here, not with you.";
const velmora::SubtitleTarget kView{kWidth / 2, kHeight, 2.0};

void BM_LaySubtitle(benchmark::State& state) {
  ass_library* library = ass_library_init();
  velmora::SubtitleImage image;
  {
    velmora::CSubtitleRenderer renderer(library);
    velmora::CSubtitleTrack track(velmora::CSubtitleTrack::Kind::kText, library);
    track.AddText(0, 10000000, kTwoLines);
    renderer.DrawText(track, 1000000, kView, &image);
  }
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_BGRA;
  picture->width = kWidth;
  picture->height = kHeight;
  av_frame_get_buffer(picture, 0);
  velmora::OverlayPlaces places;
  places.left = velmora::ViewRect(kWidth, kHeight, false, true);
  places.right = velmora::ViewRect(kWidth, kHeight, false, false);
  places.leftShift = 10;  // a depth of 20 thousandths
  places.rightShift = -10;
  for (auto _ : state) {
    velmora::LayOverlay(picture, image, false, places);
    benchmark::ClobberMemory();
    state.PauseTiming();
    velmora::TakeOverlayOut(picture);
    state.ResumeTiming();
  }
  state.counters["pixels"] = double(image.width) * image.height * 2;
  av_frame_free(&picture);
  ass_library_done(library);
}

BENCHMARK(BM_LaySubtitle)->Unit(benchmark::kMillisecond);

// A new subtitle each time: one of a thousand of two lines each, its glyphs
// known from those before (as in a film).
void BM_DrawSubtitle(benchmark::State& state) {
  ass_library* library = ass_library_init();
  {
    velmora::CSubtitleRenderer renderer(library);
    velmora::CSubtitleTrack track(velmora::CSubtitleTrack::Kind::kText, library);
    constexpr int kEvents = 1000;
    for (int i = 0; i < kEvents; ++i) {
      track.AddText(int64_t(i) * 2000000, 2000000,
                    std::string(kTwoLines) + " (" + std::to_string(i) + ")");
    }
    velmora::SubtitleImage image;
    int next = 0;
    for (auto _ : state) {
      renderer.DrawText(track, int64_t(next) * 2000000 + 1000000, kView, &image);
      next = (next + 1) % kEvents;
      benchmark::DoNotOptimize(image.pixels.data());
    }
  }
  ass_library_done(library);
}

BENCHMARK(BM_DrawSubtitle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
