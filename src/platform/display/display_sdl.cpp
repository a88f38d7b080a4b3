// SDL2 backend of the display layer: an SDL renderer on the host's X11 window.
//
// - The host's window is adopted with SDL_CreateWindowFrom, after checking
//   over a connection of our own that it exists and can be drawn on (an X
//   error on SDL's connection would end the process). SDL selects no input on
//   an adopted window and does not destroy it with its SDL window, so the host
//   keeps its window and its events.
// - A texture keeps its pixels in memory, its own (made at the first Lock)
//   or the caller's (Share); each rectangle that is stretched gets a GPU
//   texture of its own, uploaded when the pixels have changed. Linear
//   filtering then never samples across the rectangle's border, so one eye's
//   half never bleeds into the other's edge.
// - Presents wait for the retrace where the driver does (vsync); where it does
//   not (software, offscreen, some EGL setups) the device waits out the rest of
//   the refresh itself, so there is one present per refresh either way.
// - SDL reports a lost device with SDL_RENDER_DEVICE_RESET or
//   SDL_RENDER_TARGETS_RESET; an event watch catches them as they are queued,
//   so nothing here pumps events (the host owns its window's events). After
//   one, Present answers kDeviceLost and TestCooperativeLevel kDeviceNotReset
//   until the device is made anew.
// - Threads: see display.h. With a GL renderer the context is released
//   in ReleaseThread and made current again by SDL on the next call.
// - Placement: the back buffer is the renderer's output, shown pixel for
//   pixel in the window; the window's screen position is asked over the
//   watch's connection of our own (SDL hears of no move of an adopted window).
// - The host may destroy its window while the page-flip thread draws on it.
//   Each device watches its window over a connection of its own and draws
//   nothing once the window is gone; X errors on SDL's connection (a request
//   that met the window just as it went) are dropped instead of ending the
//   process, errors on every other connection go to the process's handler
//   (platform/x11/x11_window.h).
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/display/display_backends.h"
#include "platform/sdl/sdl_lock.h"
#include "platform/sdl/sdl_thread_data.h"
#include "platform/x11/x11_window.h"

namespace velmora {
namespace {

// One reference to SDL's video subsystem (SDL counts them).
class SdlVideo {
 public:
  static std::shared_ptr<SdlVideo> Acquire() {
    std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
    // A library leaves the host's signals and screen saver alone.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    FreeSdlThreadDataAtExit();
    InstallX11ErrorHandler();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    return std::shared_ptr<SdlVideo>(new SdlVideo());
  }

  ~SdlVideo() {
    FreeSdlThreadDataAtExit();
    std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
    // Errors still on their way (requests that met a window the host
    // destroyed) are read now, while they are dropped: SDL puts the handler
    // it found back before it closes its connection.
    SyncDroppedX11Errors();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) StopDroppingX11Errors();
  }

 private:
  SdlVideo() = default;
};

int32_t DisplayRefreshRate(int displayIndex) {
  SDL_DisplayMode mode;
  if (displayIndex < 0 || SDL_GetCurrentDisplayMode(displayIndex, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

// The adopted window and its renderer, shared by a device and its textures so
// that neither outlives the other's SDL objects.
struct SdlTarget {
  std::shared_ptr<SdlVideo> video;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool usesGl = false;
  int32_t maxTextureSize = 0;

  ~SdlTarget() {
    FreeSdlThreadDataAtExit();
    std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);  // an adopted X window stays
  }
};

// Adopts window and puts a renderer on it; null on failure.
std::shared_ptr<SdlTarget> CreateTarget(std::shared_ptr<SdlVideo> video, uintptr_t window) {
  std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0 && !IsDrawableX11Window(window)) return nullptr;

  auto target = std::make_shared<SdlTarget>();
  target->video = std::move(video);
  // Adopted as a GL window, so that SDL need not remake it for a GL renderer;
  // as a plain one when GL cannot be loaded.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  target->window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(window));
  SDL_ResetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL);
  if (!target->window) target->window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(window));
  if (!target->window) return nullptr;
  SDL_SysWMinfo system;
  SDL_VERSION(&system.version);
  if (SDL_GetWindowWMInfo(target->window, &system) && system.subsystem == SDL_SYSWM_X11) {
    DropX11ErrorsOf(system.info.x11.display);
  }

  target->renderer = SDL_CreateRenderer(target->window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!target->renderer) target->renderer = SDL_CreateRenderer(target->window, -1, 0);
  if (!target->renderer) return nullptr;

  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(target->renderer, &info) == 0) {
    target->usesGl = std::strncmp(info.name, "opengl", 6) == 0;
    target->maxTextureSize = std::min(info.max_texture_width, info.max_texture_height);
  }
  if (target->maxTextureSize <= 0) target->maxTextureSize = 16384;
  return target;
}

class SdlSurface : public IDisplaySurface {
 public:
  explicit SdlSurface(const SdlTarget* target) : target(target) {}
  const SdlTarget* target;
};

class SdlTexture : public IDisplayTexture {
 public:
  SdlTexture(std::shared_ptr<SdlTarget> target, int32_t width, int32_t height)
      : target(std::move(target)), width(width), height(height), pitch(width * 4) {}

  ~SdlTexture() override {
    for (Part& part : parts) SDL_DestroyTexture(part.texture);
  }

  bool Lock(DisplayLock* locked) override {
    if (!locked || !OwnPixels()) return false;
    locked->bits = pixels.data();
    locked->pitch = pitch;
    return true;
  }

  void Unlock() override { ++version; }

  // The caller's pixels stand in for the texture's own, which are let go.
  bool Share(const uint8_t* bits, int32_t bitsPitch, std::shared_ptr<const void> keep) override {
    if (!bits || bitsPitch < pitch) return false;
    shared = std::move(keep);
    sharedBits = bits;
    sharedPitch = bitsPitch;
    std::vector<uint8_t>().swap(pixels);
    ++version;
    return true;
  }

  bool Contains(const DisplayRect& rect) const {
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           rect.right <= width && rect.bottom <= height;
  }

  // The GPU texture holding exactly rect of the pixels, uploaded if they
  // changed since; null when it cannot be made.
  SDL_Texture* PartFor(const DisplayRect& rect) {
    ++uses;
    auto found = std::find_if(parts.begin(), parts.end(),
                              [&](const Part& part) { return part.rect == rect; });
    if (found == parts.end()) {
      // RGB888 is a 32-bit 0x00RRGGBB value: bytes blue, green, red, unused here.
      SDL_Texture* texture =
          SDL_CreateTexture(target->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC,
                            rect.right - rect.left, rect.bottom - rect.top);
      if (!texture) return nullptr;
      SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
      if (parts.size() >= kMaxParts) {
        auto oldest =
            std::min_element(parts.begin(), parts.end(),
                             [](const Part& a, const Part& b) { return a.lastUse < b.lastUse; });
        SDL_DestroyTexture(oldest->texture);
        parts.erase(oldest);
      }
      parts.push_back(Part{rect, texture, version - 1, uses});
      found = parts.end() - 1;
    }
    found->lastUse = uses;
    if (found->version != version) {
      if (!sharedBits && !OwnPixels()) return nullptr;
      const uint8_t* bits = sharedBits ? sharedBits : pixels.data();
      const int32_t rowBytes = sharedBits ? sharedPitch : pitch;
      const uint8_t* first = bits + size_t(rect.top) * rowBytes + size_t(rect.left) * 4;
      if (SDL_UpdateTexture(found->texture, nullptr, first, rowBytes) != 0) return nullptr;
      found->version = version;
    }
    return found->texture;
  }

  const std::shared_ptr<SdlTarget> target;

 private:
  // Two halves in each of the two layouts.
  static constexpr size_t kMaxParts = 4;

  struct Part {
    DisplayRect rect;
    SDL_Texture* texture;
    uint64_t version;
    uint64_t lastUse;
  };

  // The texture's own pixels from now on (black until written), the shared
  // ones let go; false when they cannot be had.
  bool OwnPixels() {
    shared.reset();
    sharedBits = nullptr;
    if (!pixels.empty()) return true;
    try {
      pixels.resize(size_t(pitch) * size_t(height));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  const int32_t width;
  const int32_t height;
  const int32_t pitch;
  std::vector<uint8_t> pixels;  // made at the first Lock, let go by Share
  std::shared_ptr<const void> shared;
  const uint8_t* sharedBits = nullptr;
  int32_t sharedPitch = 0;
  uint64_t version = 1;  // counts unlocks and shares
  uint64_t uses = 0;
  std::vector<Part> parts;
};

// Waits out the rest of a refresh after a present that came back well before
// one refresh had passed since the previous one (it did not wait for a retrace).
class PresentPacer {
 public:
  explicit PresentPacer(int32_t refreshRate)
      : period(std::chrono::nanoseconds(1'000'000'000LL / (refreshRate > 0 ? refreshRate : 60))) {}

  void AfterPresent() {
    auto now = Clock::now();
    if (previous) {
      const Clock::time_point due = *previous + period;
      if (now < due - period / 4) {
        std::this_thread::sleep_until(due);
        now = due;  // keep the cadence even when the sleep overshoots
      }
    }
    previous = now;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const Clock::duration period;
  std::optional<Clock::time_point> previous;
};

class SdlDevice : public IDisplayDevice {
 public:
  SdlDevice(std::shared_ptr<SdlTarget> target, uintptr_t window)
      : target(std::move(target)),
        pacer(DisplayRefreshRate(SDL_GetWindowDisplayIndex(this->target->window))) {
    SDL_AddEventWatch(&SdlDevice::WatchResets, this);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) watch = std::make_unique<X11WindowWatch>(window);
  }

  ~SdlDevice() override { SDL_DelEventWatch(&SdlDevice::WatchResets, this); }

  std::unique_ptr<IDisplayTexture> CreateTexture(int32_t width, int32_t height) override {
    if (width <= 0 || height <= 0 || width > target->maxTextureSize ||
        height > target->maxTextureSize)
      return nullptr;
    try {
      return std::make_unique<SdlTexture>(target, width, height);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  std::unique_ptr<IDisplaySurface> GetBackBuffer() override {
    if (watch && watch->Gone()) return nullptr;  // nothing to draw on any more
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(target->renderer, &width, &height) != 0 || width <= 0 ||
        height <= 0)
      return nullptr;
    return std::make_unique<SdlSurface>(target.get());
  }

  void BeginScene() override {
    SDL_SetRenderDrawColor(target->renderer, 0, 0, 0, 255);
    SDL_RenderClear(target->renderer);
  }

  void EndScene() override {}

  bool StretchRect(IDisplayTexture* source, const DisplayRect& sourceRect,
                   IDisplaySurface* surface) override {
    auto* texture = dynamic_cast<SdlTexture*>(source);
    auto* backBuffer = dynamic_cast<SdlSurface*>(surface);
    if (!texture || texture->target != target || !backBuffer || backBuffer->target != target.get())
      return false;
    if (!texture->Contains(sourceRect)) return false;
    SDL_Texture* part = texture->PartFor(sourceRect);
    return part && SDL_RenderCopy(target->renderer, part, nullptr, nullptr) == 0;
  }

  DisplayResult Present() override {
    SDL_RenderPresent(target->renderer);
    pacer.AfterPresent();
    return resetSeen.load() ? DisplayResult::kDeviceLost : DisplayResult::kOk;
  }

  DisplayResult TestCooperativeLevel() override {
    if (!resetSeen.load()) return DisplayResult::kOk;
    // The queued reset events are answered by this device; drop them.
    SDL_FlushEvents(SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET);
    return DisplayResult::kDeviceNotReset;
  }

  bool GetPlacement(DisplayPlacement* placement) override {
    if (!placement) return false;
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(target->renderer, &width, &height) != 0 || width <= 0 ||
        height <= 0)
      return false;
    int x = 0;
    int y = 0;
    if (watch) {
      int32_t originX = 0;
      int32_t originY = 0;
      if (!watch->ScreenOrigin(&originX, &originY)) return false;
      x = originX;
      y = originY;
    } else {
      SDL_GetWindowPosition(target->window, &x, &y);
    }
    *placement = DisplayPlacement{x, y, width, height};
    return true;
  }

  void Unbind() override { SDL_SetRenderTarget(target->renderer, nullptr); }

  void ReleaseThread() override {
    if (target->usesGl) SDL_GL_MakeCurrent(target->window, nullptr);
    FreeSdlThreadDataAtExit();
  }

 private:
  // Runs on whichever thread queues an event.
  static int SDLCALL WatchResets(void* self, SDL_Event* event) {
    if (event->type == SDL_RENDER_DEVICE_RESET || event->type == SDL_RENDER_TARGETS_RESET)
      static_cast<SdlDevice*>(self)->resetSeen.store(true);
    return 0;
  }

  const std::shared_ptr<SdlTarget> target;
  PresentPacer pacer;
  std::unique_ptr<X11WindowWatch> watch;
  std::atomic<bool> resetSeen{false};
};

class SdlDisplaySystem : public IDisplaySystem {
 public:
  explicit SdlDisplaySystem(std::shared_ptr<SdlVideo> video) : video(std::move(video)) {}

  std::unique_ptr<IDisplayDevice> CreateDevice(uintptr_t window) override {
    if (window == 0) return nullptr;
    std::shared_ptr<SdlTarget> target = CreateTarget(video, window);
    if (!target) return nullptr;
    return std::make_unique<SdlDevice>(std::move(target), window);
  }

  int32_t GetRefreshRate() override { return DisplayRefreshRate(0); }

 private:
  const std::shared_ptr<SdlVideo> video;
};

}  // namespace

std::unique_ptr<IDisplaySystem> CreateSdlDisplaySystem() {
  std::shared_ptr<SdlVideo> video = SdlVideo::Acquire();
  if (!video) return nullptr;
  return std::make_unique<SdlDisplaySystem>(std::move(video));
}

}  // namespace velmora
