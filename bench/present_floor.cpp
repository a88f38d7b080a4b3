// The least a display on SDL can do to show a 25 fps side-by-side movie as
// the page-flip loop does, with none of the project's code: a window of the
// same size, one GPU texture per half-picture (linear filtering, no
// blending), both halves uploaded once per picture, and one eye's half
// stretched over the whole window and presented per refresh, alternating.
// bench/run adds its CPU time to ffmpeg's as a second reference for the
// playback cost, since ffmpeg's own run draws nothing.
//
//   velmora_bench_present_floor SECONDS [WIDTHxHEIGHT]
// prints {"presents": ..., "seconds": ..., "rate_hz": ...}
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/stats.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SECONDS [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  int width = 960;
  int height = 540;
  if (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2) return 2;
  constexpr int kPictureWidth = 1920;
  constexpr int kPictureHeight = 1080;
  constexpr int kHalf = kPictureWidth / 2;
  constexpr double kPictureRate = 25.0;

  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("floor", 0, 0, width, height, SDL_WINDOW_OPENGL);
  SDL_Renderer* renderer =
      window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  if (!renderer) return 1;
  SDL_Texture* halves[2];
  for (SDL_Texture*& half : halves) {
    half = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, kHalf,
                             kPictureHeight);
    if (!half) return 1;
    SDL_SetTextureScaleMode(half, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(half, SDL_BLENDMODE_NONE);
  }
  std::vector<uint8_t> picture(size_t(kPictureWidth) * kPictureHeight * 4);

  const int64_t start = velmora::bench::NowNs();
  const int64_t end = start + int64_t(seconds * 1e9);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
  auto previous = std::chrono::steady_clock::now();
  int64_t shownPicture = -1;
  int64_t presents = 0;
  bool uploaded[2] = {false, false};
  while (velmora::bench::NowNs() < end) {
    const int64_t pictureIndex =
        int64_t(double(velmora::bench::NowNs() - start) / 1e9 * kPictureRate);
    if (pictureIndex != shownPicture) {
      // A new picture: its bytes change, each half is uploaded on next use.
      picture[size_t(pictureIndex % 4096)] ^= 1;
      shownPicture = pictureIndex;
      uploaded[0] = uploaded[1] = false;
    }
    const int eye = int(presents % 2);
    if (!uploaded[eye]) {
      SDL_UpdateTexture(halves[eye], nullptr, picture.data() + size_t(eye) * kHalf * 4,
                        kPictureWidth * 4);
      uploaded[eye] = true;
    }
    SDL_RenderCopy(renderer, halves[eye], nullptr, nullptr);
    SDL_RenderPresent(renderer);
    // One present per refresh also where the present does not wait.
    const auto now = std::chrono::steady_clock::now();
    if (now < previous + period - period / 4) std::this_thread::sleep_until(previous + period);
    previous = std::max(now, previous + period);
    ++presents;
  }
  const double elapsed = double(velmora::bench::NowNs() - start) / 1e9;

  for (SDL_Texture* half : halves) SDL_DestroyTexture(half);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);

  velmora::bench::JsonReport report;
  report.Add("presents", presents);
  report.Add("seconds", elapsed);
  report.Add("rate_hz", elapsed > 0 ? double(presents) / elapsed : 0.0);
  report.Print();
  return 0;
}
