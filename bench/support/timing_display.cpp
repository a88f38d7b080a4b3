/*
 * Wraps each object of the display layer in a timed twin, so that uploads and presents are stamped
 * on their way to the real backend, or to plain memory and a simulated refresh clock when there is
 * none. Control runs from the installed factory to the system, then the device, then its textures
 * and back buffer, and a null inner object at any level means the paced backend. All the wrappers
 * hold the same State by shared pointer, so it lives as long as the last of them. The getters read
 * upload times from atomics and presents under a mutex.
 */
#include "support/timing_display.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display/display.h"
#include "support/stats.h"

namespace velmora::bench {

// The first three fields are plain because the constructor sets them before it installs the
// factory, and nothing here writes them afterwards.
struct TimingDisplay::State {
  Backend backend = Backend::kPaced;
  int32_t refreshHz = 60;
  bool detectFlash = false;
  std::atomic<int64_t> firstMovieUpload{0};
  std::atomic<int64_t> lastMovieUpload{0};
  mutable std::mutex lock;
  std::vector<Present> presents;
};

namespace {

using State = TimingDisplay::State;

// A picture counts as a flash when nearly all of an 8 x 8 grid of its pixels
// is bright on all three colours.
bool IsWhitePicture(const DisplayLock& locked, int32_t width, int32_t height) {
  if (locked.bits == nullptr || locked.pitch <= 0) return false;
  int bright = 0;
  for (int gy = 0; gy < 8; ++gy) {
    for (int gx = 0; gx < 8; ++gx) {
      // Samples the centre of each grid cell: a width of 960 gives x = 60, 180, ... 900. Even a
      // width of 1 stays in range, since 15 * 1 / 16 is 0.
      const int32_t x = (2 * gx + 1) * width / 16;
      const int32_t y = (2 * gy + 1) * height / 16;
      const uint8_t* pixel = locked.bits + size_t(y) * size_t(locked.pitch) + size_t(x) * 4;
      if (pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200) ++bright;
    }
  }
  // 58 of the 64 samples is about 91 %, so up to six darker ones are tolerated.
  return bright >= 58;
}

class TimedTexture : public IDisplayTexture {
 public:
  TimedTexture(std::shared_ptr<State> state, std::unique_ptr<IDisplayTexture> inner, int32_t width,
               int32_t height)
      : state(std::move(state)), inner(std::move(inner)), width(width), height(height) {}

  bool Lock(DisplayLock* out) override {
    if (out == nullptr) return false;
    if (inner) {
      if (!inner->Lock(&locked)) return false;
    } else {
      // Without a display, a texture holds what a sharing one would.
      shared.reset();
      // The size never changes, so this allocates only on the first Lock and after a Share, which
      // gives the memory up.
      memory.resize(size_t(width) * size_t(height) * 4);
      locked = DisplayLock{memory.data(), width * 4};
    }
    *out = locked;
    return true;
  }

  void Unlock() override {
    // Must come before the inner Unlock: flash detection reads the pixels through the locked
    // pointer. The recorded time therefore leaves out what the inner Unlock costs.
    NoteUpload();
    if (inner) inner->Unlock();
  }

  // Passed on to the display; without one the pixels are held as a sharing
  // texture holds them.
  bool Share(const uint8_t* bits, int32_t pitch, std::shared_ptr<const void> keep) override {
    if (inner) {
      if (!inner->Share(bits, pitch, keep)) return false;
    } else {
      if (bits == nullptr || pitch < width * 4) return false;
      // Swapping with an empty vector frees the storage, which clear() would keep.
      std::vector<uint8_t>().swap(memory);
      // Holds the owner of the shared pixels until the next Lock or Share replaces it.
      shared = std::move(keep);
    }
    // The cast only fits the pointer into DisplayLock; flash detection just reads through it.
    locked = DisplayLock{const_cast<uint8_t*>(bits), pitch};
    NoteUpload();
    return true;
  }

  void NoteUpload() {
    if (!IsMovie()) return;
    int64_t none = 0;
    const int64_t now = NowNs();
    // Succeeds only while the stored time is still 0, so later uploads leave the first one alone.
    // The clock was read before the flash check, whose cost stays out of both times.
    state->firstMovieUpload.compare_exchange_strong(none, now);
    state->lastMovieUpload.store(now);
    if (state->detectFlash) flash = IsWhitePicture(locked, width, height);
  }

  bool IsMovie() const { return width > 1 || height > 1; }

  const std::shared_ptr<State> state;
  const std::unique_ptr<IDisplayTexture> inner;
  const int32_t width;
  const int32_t height;
  bool flash = false;

 private:
  std::vector<uint8_t> memory;
  std::shared_ptr<const void> shared;
  DisplayLock locked;
};

// Carries the inner back buffer so that StretchRect can unwrap it.
class TimedSurface : public IDisplaySurface {
 public:
  explicit TimedSurface(std::unique_ptr<IDisplaySurface> inner) : inner(std::move(inner)) {}
  const std::unique_ptr<IDisplaySurface> inner;
};

class TimedDevice : public IDisplayDevice {
 public:
  // The period reads this->state because the parameter has been moved from by then; it relies on
  // state being declared before period. At 60 Hz the period is 16,666,666 ns.
  TimedDevice(std::shared_ptr<State> state, std::unique_ptr<IDisplayDevice> inner)
      : state(std::move(state)),
        inner(std::move(inner)),
        period(std::chrono::nanoseconds(1'000'000'000LL / this->state->refreshHz)),
        origin(std::chrono::steady_clock::now()) {}

  std::unique_ptr<IDisplayTexture> CreateTexture(int32_t width, int32_t height) override {
    if (width <= 0 || height <= 0) return nullptr;
    std::unique_ptr<IDisplayTexture> made;
    if (inner) {
      made = inner->CreateTexture(width, height);
      // A failure has to be passed on as null here: a wrapper around a null texture would act as a
      // memory texture.
      if (!made) return nullptr;
    }
    return std::make_unique<TimedTexture>(state, std::move(made), width, height);
  }

  std::unique_ptr<IDisplaySurface> GetBackBuffer() override {
    std::unique_ptr<IDisplaySurface> made;
    if (inner) {
      made = inner->GetBackBuffer();
      if (!made) return nullptr;
    }
    return std::make_unique<TimedSurface>(std::move(made));
  }

  void BeginScene() override {
    // Present reads these flags after the scene has ended, so they are cleared here and not in
    // EndScene.
    drewMovie = false;
    drewFlash = false;
    if (inner) inner->BeginScene();
  }

  void EndScene() override {
    if (inner) inner->EndScene();
  }

  bool StretchRect(IDisplayTexture* source, const DisplayRect& sourceRect,
                   IDisplaySurface* target) override {
    auto* texture = dynamic_cast<TimedTexture*>(source);
    auto* surface = dynamic_cast<TimedSurface*>(target);
    if (texture == nullptr || surface == nullptr) return false;
    if (texture->IsMovie()) {
      drewMovie = true;
      // When a scene draws several movie textures, the last one decides; a 1 x 1 texture leaves
      // both flags as they are.
      drewFlash = texture->flash;
    }
    if (!inner) return true;
    return inner->StretchRect(texture->inner.get(), sourceRect, surface->inner.get());
  }

  DisplayResult Present() override {
    // The clock is read after the present returns and before the lock is taken, so waiting for a
    // reader does not shift the time. A present is recorded whatever its result.
    const DisplayResult result = inner ? inner->Present() : PacedPresent();
    const int64_t now = NowNs();
    std::lock_guard<std::mutex> lock(state->lock);
    state->presents.push_back(TimingDisplay::Present{now, drewMovie, drewFlash});
    return result;
  }

  DisplayResult TestCooperativeLevel() override {
    return inner ? inner->TestCooperativeLevel() : DisplayResult::kOk;
  }

  // The paced layer has no window, hence no place on a screen.
  bool GetPlacement(DisplayPlacement* placement) override {
    return inner && inner->GetPlacement(placement);
  }

  void Unbind() override {
    if (inner) inner->Unbind();
  }

  void ReleaseThread() override {
    if (inner) inner->ReleaseThread();
  }

 private:
  // Returns at the first tick of the refresh clock after the call.
  DisplayResult PacedPresent() {
    const auto now = std::chrono::steady_clock::now();
    // Counting from the origin keeps rounding and late wake-ups from adding up. At 60 Hz, a call
    // 20 ms after the origin gives 1 + 1 = 2 ticks and returns at about 33.3 ms; a call exactly on
    // a tick waits a whole period.
    const auto ticks = (now - origin) / period + 1;
    std::this_thread::sleep_until(origin + ticks * period);
    return DisplayResult::kOk;
  }

  const std::shared_ptr<State> state;
  const std::unique_ptr<IDisplayDevice> inner;
  const std::chrono::nanoseconds period;
  const std::chrono::steady_clock::time_point origin;
  bool drewMovie = false;
  bool drewFlash = false;
};

class TimedSystem : public IDisplaySystem {
 public:
  TimedSystem(std::shared_ptr<State> state, std::unique_ptr<IDisplaySystem> inner)
      : state(std::move(state)), inner(std::move(inner)) {}

  std::unique_ptr<IDisplayDevice> CreateDevice(uintptr_t window) override {
    std::unique_ptr<IDisplayDevice> made;
    if (inner) {
      made = inner->CreateDevice(window);
      if (!made) return nullptr;
    }
    return std::make_unique<TimedDevice>(state, std::move(made));
  }

  int32_t GetRefreshRate() override { return inner ? inner->GetRefreshRate() : state->refreshHz; }

 private:
  const std::shared_ptr<State> state;
  const std::unique_ptr<IDisplaySystem> inner;
};

// The factory installed while a TimingDisplay lives. It wraps the build's
// backend itself (the layer adds its one-device-per-window rule around the
// timed system, once).
DisplaySystemFactory TimedFactory(std::weak_ptr<State> weak) {
  return [weak]() -> std::unique_ptr<IDisplaySystem> {
    // The weak pointer keeps the installed factory from holding the state alive by itself; once
    // the state is gone, the factory yields no system.
    std::shared_ptr<State> state = weak.lock();
    if (!state) return nullptr;
    std::unique_ptr<IDisplaySystem> inner;
    if (state->backend == TimingDisplay::Backend::kReal) {
      inner = CreateBuiltDisplaySystem();
      // Without this check, a real backend that failed to start would silently run as the paced
      // one.
      if (!inner) return nullptr;
    }
    return std::make_unique<TimedSystem>(state, std::move(inner));
  };
}

}  // namespace

TimingDisplay::TimingDisplay(Backend backend, int32_t refreshHz, bool detectFlash)
    : state(std::make_shared<State>()) {
  state->backend = backend;
  // The fallback also keeps the device's period from dividing by zero, for the real backend too,
  // where callers may pass 0.
  state->refreshHz = refreshHz > 0 ? refreshHz : 60;
  state->detectFlash = detectFlash;
  // Room for 65,536 presents, about 18 minutes at 60 Hz, before an append has to reallocate while
  // holding the lock.
  state->presents.reserve(1 << 16);
  // Comes last, since a system made by the factory reads the settings above.
  SetDisplaySystemFactory(TimedFactory(state));
}

// Only removes the factory: devices and textures already made keep working on their own share of
// the state.
TimingDisplay::~TimingDisplay() { SetDisplaySystemFactory({}); }

std::vector<TimingDisplay::Present> TimingDisplay::Presents() const {
  // The copy is made under the lock because the presenting thread may be appending.
  std::lock_guard<std::mutex> lock(state->lock);
  return state->presents;
}

int64_t TimingDisplay::FirstMovieUploadNs() const { return state->firstMovieUpload.load(); }

int64_t TimingDisplay::LastMovieUploadNs() const { return state->lastMovieUpload.load(); }

}  // namespace velmora::bench
