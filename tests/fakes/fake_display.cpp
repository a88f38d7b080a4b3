// The recording, scriptable display layer of fake_display.h.
#include "fakes/fake_display.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::test {

namespace {

// Plays the display backend for tests: the factory installed by FakeDisplay makes systems, systems
// make devices, and devices make textures and surfaces. These objects share one State behind one
// mutex, where a test sets failures and results beforehand and reads logs, pictures and misuses
// afterwards. Pixels reach a texture's record at Unlock or Share, are drawn into the device's back
// buffer by StretchRect, and become the window's screen at Present. Breaches of call order,
// threading or ownership are noted as misuses, so the test has to look at that list to see them.
constexpr size_t kLogLimit = 100000;
// Largest side CreateTexture accepts: 16384 passes, 16385 fails.
constexpr int32_t kMaxTextureSize = 16384;

std::string RectText(const DisplayRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

}  // namespace

// Held by shared_ptr from FakeDisplay, its factory and each fake object, so a texture or device
// that outlives the FakeDisplay can still record its release.
struct FakeDisplay::State {
  // The next `count` matching calls fail (kAlways: all of them).
  struct Failure {
    // A negative count is not used up, so it fails matching calls until another Failure replaces
    // it; 0 fails none.
    int count = 0;
    // With both sides 0 a call of any size matches; otherwise both sides must be equal.
    int32_t width = 0;
    int32_t height = 0;

    // A call of another size passes and uses nothing up: with {1, 64, 48}, a 32x32 call succeeds
    // and leaves count at 1, then the first 64x48 call fails and brings it to 0.
    bool Take(int32_t w = 0, int32_t h = 0) {
      if (count == 0) return false;
      if ((width != 0 || height != 0) && (w != width || h != height)) return false;
      if (count > 0) --count;
      return true;
    }
  };

  // Keeps two copies of the pixels: `live`, which a caller can write through the pointer from
  // Lock, and record.pixels, the contents last published. Outside a lock the two must be equal,
  // which is how a stray write is noticed.
  struct TextureState {
    Texture record;
    std::vector<uint8_t> live;  // what Lock hands out
    bool locked = false;
    // The caller's pixels while shared, as they were when shared.
    std::shared_ptr<const void> keep;
    const uint8_t* sharedBits = nullptr;
    int32_t sharedPitch = 0;

    // Must come after CheckShared, because dropping `keep` may free the memory sharedBits points
    // into. The owner is let go with State's lock held, so its deleter must not call back into the
    // fake.
    void Unshare() {
      keep.reset();
      sharedBits = nullptr;
      record.sharing = false;
    }
    // Reports shared pixels that changed while the texture held them.
    void CheckShared(State& state) {
      if (!sharedBits) return;
      // Compares the picture bytes of a row and leaves out the padding; the caller's pitch and the
      // texture's may differ, so each side steps by its own.
      const size_t row = size_t(record.width) * 4;
      for (int32_t y = 0; y < record.height; ++y) {
        if (std::memcmp(sharedBits + size_t(y) * size_t(sharedPitch),
                        live.data() + size_t(y) * size_t(record.pitch), row) != 0) {
          state.Misuse("texture #" + std::to_string(record.id) + ": shared pixels changed");
          // One changed row is enough: a check adds at most one misuse per texture.
          return;
        }
      }
    }
  };

  // Stays in the map after the device is released, so that a late call on it can be recognised.
  struct DeviceState {
    int systemId = 0;
    uintptr_t window = 0;
    bool released = false;
    // Thread that may use the device now; empty after ReleaseThread, when the next thread to call
    // takes it over.
    std::optional<std::thread::id> owner;
    bool inScene = false;
    // Texture and rectangle of the scene's last successful StretchRect, copied into the record at
    // Present; 0 means nothing was drawn since BeginScene.
    int sceneTexture = 0;
    DisplayRect sceneRect;
    FakeDisplay::Picture backBuffer;  // the window's size when the device was made
  };

  // Guards everything below. Call, Misuse, Use, PlacementOf and CheckUntouched expect it to be
  // held already and must not take it themselves, as it is not recursive.
  mutable std::mutex lock;
  mutable std::condition_variable presented;

  Failure systemFailures, deviceFailures, deviceThrows, textureFailures, lockFailures,
      backBufferFailures, placementFailures;
  // Results for the coming Presents, one taken by each; once empty, Present returns kOk.
  std::deque<DisplayResult> presentScript;
  std::vector<DisplayResult> cooperativeScript;
  size_t cooperativeNext = 0;
  // Device the cooperative script answers for. Device ids start at 1, so 0 matches none.
  int cooperativeDevice = 0;
  std::chrono::microseconds presentDelay{0};
  std::function<void(const FakeDisplay::Present&)> presentHook;
  int32_t refreshRate = 60;
  int32_t pitchPadding = 0;
  bool acceptShares = false;
  std::map<uintptr_t, DisplayPlacement> placements;
  // Last picture presented to each window; it remains after the device is gone.
  std::map<uintptr_t, FakeDisplay::Picture> screens;

  std::deque<std::string> calls;
  std::deque<Present> presents;
  std::vector<std::string> misuses;
  std::vector<uintptr_t> deviceWindows;
  // Total since the fake was made. Unlike the size of `presents`, it is neither capped by
  // kLogLimit nor reset by ClearLogs.
  size_t presentCount = 0;
  int systemsCreated = 0;
  int liveSystems = 0;
  int devicesCreated = 0;
  int liveDevices = 0;
  int liveTextures = 0;
  int nextSystemId = 1;
  int nextDeviceId = 1;
  int nextTextureId = 1;
  std::map<int, DeviceState> devices;
  // Released textures stay here with their last pixels, so a test can still examine them.
  std::map<int, TextureState> textures;

  void Call(std::string text) {
    calls.push_back(std::move(text));
    // The oldest entry goes when the log is full, whereas Misuse keeps the first 1000 and drops
    // later ones, so the first cause of a run of misuses is not lost.
    if (calls.size() > kLogLimit) calls.pop_front();
  }

  void Misuse(std::string text) {
    if (misuses.size() < 1000) misuses.push_back(std::move(text));
  }

  // A call on device id from this thread: one thread at a time, handed over
  // with ReleaseThread.
  DeviceState& Use(int id, const char* what) {
    // Returns a reference into the map, which stays valid while other devices are added. A misuse
    // is noted but does not stop the call, so callers go on as usual.
    DeviceState& device = devices[id];
    const std::thread::id self = std::this_thread::get_id();
    if (device.released) Misuse(std::string(what) + " on released device #" + std::to_string(id));
    if (device.owner && *device.owner != self) {
      Misuse(std::string(what) + ": device #" + std::to_string(id) +
             " used by a second thread without ReleaseThread");
    }
    // The calling thread becomes the owner even after a misuse, so a wrong handover is reported
    // once per change of thread, not at each later call.
    device.owner = self;
    return device;
  }

  // A window without a placement set by the test counts as 64x48 at 0,0.
  DisplayPlacement PlacementOf(uintptr_t window) const {
    auto found = placements.find(window);
    return found != placements.end() ? found->second : DisplayPlacement{0, 0, 64, 48};
  }

  // Reports bytes written into a texture while it was not locked.
  void CheckUntouched(TextureState& texture) {
    if (texture.locked || texture.live == texture.record.pixels) return;
    Misuse("texture #" + std::to_string(texture.record.id) + " written while not locked");
    // Takes the stray bytes over as the contents, so the same write is not reported again by the
    // next check.
    texture.record.pixels = texture.live;
  }
};

namespace {

using State = FakeDisplay::State;

// Carries no pixels of its own: it names the device whose back buffer StretchRect draws into. Its
// release counts as a use of that device, so it must happen on the owning thread and before the
// device's release.
class FakeSurface : public IDisplaySurface {
 public:
  FakeSurface(std::shared_ptr<State> state, int deviceId)
      : state(std::move(state)), deviceId(deviceId) {}

  ~FakeSurface() override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(deviceId, "ReleaseSurface");
    state->Call("ReleaseSurface");
  }

  const std::shared_ptr<State> state;
  const int deviceId;
};

// A handle to the TextureState of the same id; the pixels and counters live in State, not here.
class FakeTexture : public IDisplayTexture {
 public:
  FakeTexture(std::shared_ptr<State> state, int id, int deviceId)
      : state(std::move(state)), id(id), deviceId(deviceId) {}

  ~FakeTexture() override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(deviceId, "ReleaseTexture");
    State::TextureState& texture = state->textures[id];
    state->CheckUntouched(texture);
    if (texture.locked) state->Misuse("texture #" + std::to_string(id) + " released while locked");
    texture.record.released = true;
    // Shared pixels are compared one last time while `keep` still holds them; Unshare then lets
    // them go.
    texture.CheckShared(*state);
    texture.Unshare();
    --state->liveTextures;
    state->Call("ReleaseTexture #" + std::to_string(id));
  }

  bool Lock(DisplayLock* locked) override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(deviceId, "Lock");
    State::TextureState& texture = state->textures[id];
    const std::string name = "Lock #" + std::to_string(id);
    // A scripted failure returns before the checks, so the texture keeps its share and its
    // contents and stays unlocked.
    if (state->lockFailures.Take(texture.record.width, texture.record.height)) {
      state->Call(name + " failed");
      return false;
    }
    state->CheckUntouched(texture);
    if (texture.locked) state->Misuse(name + " while locked");
    texture.CheckShared(*state);
    // Locking ends a share. `live` still has the copy made by Share, so the caller finds the
    // shared picture in the locked bytes.
    texture.Unshare();
    texture.locked = true;
    ++texture.record.locks;
    locked->bits = texture.live.data();
    locked->pitch = texture.record.pitch;
    state->Call(name);
    return true;
  }

  void Unlock() override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(deviceId, "Unlock");
    State::TextureState& texture = state->textures[id];
    const std::string name = "Unlock #" + std::to_string(id);
    if (!texture.locked) state->Misuse(name + " without a lock");
    texture.locked = false;
    ++texture.record.unlocks;
    // Publishes what was written under the lock; until here StretchRect still draws the earlier
    // contents.
    texture.record.pixels = texture.live;
    state->Call(name);
  }

  // Copies the caller's pixels even though it reports them as shared: the copy is drawn from and
  // is the reference for CheckShared, which notes a misuse if the caller changes the originals
  // before the share ends.
  bool Share(const uint8_t* bits, int32_t pitch, std::shared_ptr<const void> keep) override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(deviceId, "Share");
    State::TextureState& texture = state->textures[id];
    const std::string name = "Share #" + std::to_string(id);
    if (!state->acceptShares) return false;  // as a backend that copies: not a call
    if (texture.locked) state->Misuse(name + " while locked");
    // A row needs four bytes per pixel, so a texture 64 wide takes a pitch of 256 or more. On
    // failure an earlier share stays in force.
    if (!bits || pitch < texture.record.width * 4) {
      state->Call(name + " failed");
      return false;
    }
    // Checks the earlier share against `live` before the copy below overwrites it; after that the
    // comparison would be with the new pixels.
    texture.CheckShared(*state);
    const size_t row = size_t(texture.record.width) * 4;
    for (int32_t y = 0; y < texture.record.height; ++y) {
      std::memcpy(texture.live.data() + size_t(y) * size_t(texture.record.pitch),
                  bits + size_t(y) * size_t(pitch), row);
    }
    texture.record.pixels = texture.live;
    // Lets go of the owner of an earlier share, whose pixels have just been checked.
    texture.keep = std::move(keep);
    texture.sharedBits = bits;
    texture.sharedPitch = pitch;
    texture.record.sharing = true;
    ++texture.record.shares;
    state->Call(name);
    return true;
  }

  const std::shared_ptr<State> state;
  const int id;
  const int deviceId;
};

class FakeDevice : public IDisplayDevice {
 public:
  FakeDevice(std::shared_ptr<State> state, int id) : state(std::move(state)), id(id) {}

  // Textures must be released first: each one still alive adds a misuse. A surface still alive is
  // noticed later, when its own release uses the released device.
  ~FakeDevice() override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(id, "ReleaseDevice").released = true;
    for (auto& [textureId, texture] : state->textures) {
      if (texture.record.deviceId == id && !texture.record.released) {
        state->Misuse("device #" + std::to_string(id) + " released before texture #" +
                      std::to_string(textureId));
      }
    }
    --state->liveDevices;
    state->Call("ReleaseDevice #" + std::to_string(id));
  }

  std::unique_ptr<IDisplayTexture> CreateTexture(int32_t width, int32_t height) override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(id, "CreateTexture");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Sizes out of range are refused before Take is reached, so they do not use up a scripted
    // failure.
    if (width <= 0 || height <= 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
        state->textureFailures.Take(width, height)) {
      state->Call("CreateTexture " + size + " failed");
      return nullptr;
    }
    const int textureId = state->nextTextureId++;
    State::TextureState& texture = state->textures[textureId];
    texture.record.id = textureId;
    texture.record.deviceId = id;
    texture.record.width = width;
    texture.record.height = height;
    // Padding lets a test make the pitch differ from the row size: width 100 with 16 bytes of
    // padding gives 416. Callers must step by pitch, not by width * 4.
    texture.record.pitch = width * 4 + state->pitchPadding;
    texture.live.assign(size_t(texture.record.pitch) * size_t(height), 0);
    texture.record.pixels = texture.live;
    ++state->liveTextures;
    state->Call("CreateTexture " + size + " #" + std::to_string(textureId));
    return std::make_unique<FakeTexture>(state, textureId, id);
  }

  std::unique_ptr<IDisplaySurface> GetBackBuffer() override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(id, "GetBackBuffer");
    if (state->backBufferFailures.Take()) {
      state->Call("GetBackBuffer failed");
      return nullptr;
    }
    state->Call("GetBackBuffer");
    return std::make_unique<FakeSurface>(state, id);
  }

  // Clears the back buffer and forgets the last draw, so a scene without a StretchRect presents a
  // black picture with texture 0.
  void BeginScene() override {
    std::lock_guard<std::mutex> lock(state->lock);
    State::DeviceState& device = state->Use(id, "BeginScene");
    if (device.inScene) state->Misuse("BeginScene inside a scene");
    device.inScene = true;
    device.sceneTexture = 0;
    device.sceneRect = DisplayRect{};
    std::fill(device.backBuffer.pixels.begin(), device.backBuffer.pixels.end(), 0u);
    state->Call("BeginScene");
  }

  void EndScene() override {
    std::lock_guard<std::mutex> lock(state->lock);
    State::DeviceState& device = state->Use(id, "EndScene");
    if (!device.inScene) state->Misuse("EndScene outside a scene");
    device.inScene = false;
    state->Call("EndScene");
  }

  bool StretchRect(IDisplayTexture* source, const DisplayRect& rect,
                   IDisplaySurface* target) override {
    std::lock_guard<std::mutex> lock(state->lock);
    State::DeviceState& device = state->Use(id, "StretchRect");
    // A null pointer or an object of another class gives null here, which is logged as #0 and
    // refused below as a foreign texture or surface.
    auto* texture = dynamic_cast<FakeTexture*>(source);
    auto* surface = dynamic_cast<FakeSurface*>(target);
    std::string call =
        "StretchRect #" + std::to_string(texture ? texture->id : 0) + " " + RectText(rect);
    std::string fault;
    // Later tests overwrite earlier ones, so with several faults the misuse names the last. The
    // rectangle is examined only once the texture is known to belong to this device.
    if (!device.inScene) fault = "outside a scene";
    if (!texture || texture->deviceId != id) fault = "of a texture of another device";
    if (!surface || surface->deviceId != id) fault = "onto a surface of another device";
    if (fault.empty()) {
      const FakeDisplay::Texture& record = state->textures[texture->id].record;
      // Right and bottom are exclusive: on a 64x48 texture 0,0,64,48 is the whole picture, and a
      // right edge of 65 is refused.
      if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
          rect.right > record.width || rect.bottom > record.height) {
        fault = "of a rectangle outside the texture";
      }
    }
    if (!fault.empty()) {
      state->Misuse(call + " " + fault);
      state->Call(call + " failed");
      return false;
    }
    // Drawing is a moment when the shared pixels matter, so they are checked against the copy that
    // is drawn.
    state->textures[texture->id].CheckShared(*state);
    device.sceneTexture = texture->id;
    device.sceneRect = rect;
    Draw(state->textures[texture->id].record, rect, device.backBuffer);
    state->Call(call);
    return true;
  }

  // Records the result and updates the window's screen under the lock, then runs the hook and the
  // delay without it. A scripted failure still counts as a present and still changes the screen.
  DisplayResult Present() override {
    std::chrono::microseconds delay;
    DisplayResult result = DisplayResult::kOk;
    std::function<void(const FakeDisplay::Present&)> hook;
    FakeDisplay::Present record;
    {
      std::lock_guard<std::mutex> lock(state->lock);
      State::DeviceState& device = state->Use(id, "Present");
      if (device.inScene) state->Misuse("Present inside a scene");
      if (!state->presentScript.empty()) {
        result = state->presentScript.front();
        state->presentScript.pop_front();
      }
      record = FakeDisplay::Present{id, device.sceneTexture, device.sceneRect, result};
      // Copies the back buffer without clearing it, so a second Present without a new scene shows
      // the same picture again.
      state->screens[device.window] = device.backBuffer;
      state->presents.push_back(record);
      if (state->presents.size() > kLogLimit) state->presents.pop_front();
      ++state->presentCount;
      state->Call("Present");
      delay = state->presentDelay;
      hook = state->presentHook;
    }
    // Called on the presenting thread with the lock released, so the hook may script the fake or
    // read its logs without deadlock.
    if (hook) hook(record);
    state->presented.notify_all();
    // Sleeping outside the lock keeps other threads' calls on the fake from waiting for this
    // Present.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return result;
  }

  DisplayResult TestCooperativeLevel() override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(id, "TestCooperativeLevel");
    state->Call("TestCooperativeLevel");
    const std::vector<DisplayResult>& script = state->cooperativeScript;
    if (state->cooperativeDevice != id || script.empty()) return DisplayResult::kOk;
    // The last answer repeats: with two answers, calls one and two get indices 0 and 1, and call
    // three gets min(2, 1) = 1.
    const size_t next = std::min(state->cooperativeNext++, script.size() - 1);
    return script[next];
  }

  // On failure *placement is left as it was.
  bool GetPlacement(DisplayPlacement* placement) override {
    std::lock_guard<std::mutex> lock(state->lock);
    State::DeviceState& device = state->Use(id, "GetPlacement");
    if (state->placementFailures.Take()) {
      state->Call("GetPlacement failed");
      return false;
    }
    // The position is the window's present one, but the size stays that of the back buffer: a
    // device made at 64x48 whose window is then placed at 10,20 with 100x80 reports 10,20 and
    // 64x48.
    const DisplayPlacement now = state->PlacementOf(device.window);
    *placement = DisplayPlacement{now.x, now.y, device.backBuffer.width, device.backBuffer.height};
    state->Call("GetPlacement");
    return true;
  }

  void Unbind() override {
    std::lock_guard<std::mutex> lock(state->lock);
    state->Use(id, "Unbind");
    state->Call("Unbind");
  }

  void ReleaseThread() override {
    std::lock_guard<std::mutex> lock(state->lock);
    // Use comes first, so a release from a thread that does not own the device is still reported
    // before the ownership is cleared.
    state->Use(id, "ReleaseThread").owner.reset();
    state->Call("ReleaseThread");
  }

  const std::shared_ptr<State> state;
  const int id;

 private:
  // rect of the texture over the whole back buffer, each pixel from the texel
  // nearest to its centre.
  static void Draw(const FakeDisplay::Texture& texture, const DisplayRect& rect,
                   FakeDisplay::Picture& target) {
    // Sampling at pixel centres keeps the texel inside the rectangle: (2x+1)*w / (2*width) stays
    // below w. For w = 2 over 4 pixels, x = 0..3 gives 2/8, 6/8, 10/8, 14/8, that is texels 0, 0,
    // 1, 1. The products are 64-bit so that they don't overflow.
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    for (int32_t y = 0; y < target.height; ++y) {
      const int32_t ty =
          rect.top + int32_t((int64_t(2 * y + 1) * h) / (2 * int64_t(target.height)));
      for (int32_t x = 0; x < target.width; ++x) {
        const int32_t tx =
            rect.left + int32_t((int64_t(2 * x + 1) * w) / (2 * int64_t(target.width)));
        // Drops the top byte, so expected screen colours must be written with that byte 0.
        target.pixels[size_t(y) * target.width + x] = texture.Pixel(tx, ty) & 0x00FFFFFFu;
      }
    }
  }
};

class FakeSystem : public IDisplaySystem {
 public:
  FakeSystem(std::shared_ptr<State> state, int id) : state(std::move(state)), id(id) {}

  // Devices made by this system must be gone before it; each one left adds a misuse.
  ~FakeSystem() override {
    std::lock_guard<std::mutex> lock(state->lock);
    for (auto& [deviceId, device] : state->devices) {
      if (device.systemId == id && !device.released) {
        state->Misuse("system released before device #" + std::to_string(deviceId));
      }
    }
    --state->liveSystems;
    state->Call("ReleaseSystem");
  }

  std::unique_ptr<IDisplayDevice> CreateDevice(uintptr_t window) override {
    std::lock_guard<std::mutex> lock(state->lock);
    const std::string call = "CreateDevice " + std::to_string(window);
    // Logged before the outcome is known, so failed and throwing attempts are in DeviceWindows
    // too.
    state->deviceWindows.push_back(window);
    // Tested before the window, so a call with window 0 uses up a scripted throw; it does not use
    // up a scripted failure, as the test below stops at window == 0.
    if (state->deviceThrows.Take()) {
      state->Call(call + " threw");
      throw std::runtime_error("device creation failed");
    }
    if (window == 0 || state->deviceFailures.Take()) {
      state->Call(call + " failed");
      return nullptr;
    }
    const int deviceId = state->nextDeviceId++;
    State::DeviceState& device = state->devices[deviceId];
    device.systemId = id;
    device.window = window;
    const DisplayPlacement placement = state->PlacementOf(window);
    // A negative size becomes 0, giving an empty back buffer that Draw leaves alone.
    device.backBuffer.width = std::max(placement.width, 0);
    device.backBuffer.height = std::max(placement.height, 0);
    device.backBuffer.pixels.assign(size_t(device.backBuffer.width) * device.backBuffer.height, 0);
    // Like a GL context, a new device is current on the thread that made it.
    device.owner = std::this_thread::get_id();
    // A new device starts with a clean slate: answers scripted for an earlier one end here, even
    // if that one is still alive.
    state->cooperativeScript.clear();
    state->cooperativeNext = 0;
    ++state->devicesCreated;
    ++state->liveDevices;
    state->Call(call);
    return std::make_unique<FakeDevice>(state, deviceId);
  }

  int32_t GetRefreshRate() override {
    std::lock_guard<std::mutex> lock(state->lock);
    return state->refreshRate;
  }

  const std::shared_ptr<State> state;
  const int id;
};

// The factory's work: a null result stands for a system that could not be created, and the
// counters change only on success.
std::unique_ptr<IDisplaySystem> MakeSystem(const std::shared_ptr<State>& state) {
  std::lock_guard<std::mutex> lock(state->lock);
  if (state->systemFailures.Take()) {
    state->Call("CreateSystem failed");
    return nullptr;
  }
  ++state->systemsCreated;
  ++state->liveSystems;
  state->Call("CreateSystem");
  return std::make_unique<FakeSystem>(state, state->nextSystemId++);
}

}  // namespace

// Steps by pitch, so padding is skipped. The coordinates are not checked; StretchRect has confined
// them to the texture before Draw calls this.
uint32_t FakeDisplay::Texture::Pixel(int32_t x, int32_t y) const {
  uint32_t value = 0;
  std::memcpy(&value, pixels.data() + size_t(y) * pitch + size_t(x) * 4, sizeof(value));
  return value;
}

FakeDisplay::FakeDisplay() : state(std::make_shared<State>()) {
  // The lambda holds its own shared_ptr to State rather than `this`, so systems it makes do not
  // depend on the FakeDisplay's lifetime.
  SetDisplaySystemFactory([state = state] { return MakeSystem(state); });
}

// Puts an empty factory in place of the one installed by the constructor; objects already handed
// out keep working on the shared State.
FakeDisplay::~FakeDisplay() { SetDisplaySystemFactory({}); }

// Like the other Fail and Throw setters, replaces what was left of the previous setting instead of
// adding to it; a count of 0 cancels it.
void FakeDisplay::FailSystemCreation(int count) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->systemFailures = State::Failure{count};
}

void FakeDisplay::FailDeviceCreation(int count) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->deviceFailures = State::Failure{count};
}

void FakeDisplay::ThrowOnDeviceCreation(int count) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->deviceThrows = State::Failure{count};
}

void FakeDisplay::FailTextureCreation(int count, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->textureFailures = State::Failure{count, width, height};
}

void FakeDisplay::FailLock(int count, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->lockFailures = State::Failure{count, width, height};
}

void FakeDisplay::FailBackBuffer(int count) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->backBufferFailures = State::Failure{count};
}

// Replaces results not yet taken, so leftovers of an earlier script do not come first.
void FakeDisplay::ScriptPresents(std::vector<DisplayResult> results) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->presentScript.assign(results.begin(), results.end());
}

void FakeDisplay::ScriptCooperativeLevel(std::vector<DisplayResult> answers) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->cooperativeScript = std::move(answers);
  state->cooperativeNext = 0;
  state->cooperativeDevice = 0;
  // The map is ordered by id, so the newest device not yet released wins. With none alive the
  // script is never used, since creating a device clears it.
  for (const auto& [id, device] : state->devices) {
    if (!device.released) state->cooperativeDevice = id;
  }
}

void FakeDisplay::OnPresent(std::function<void(const Present&)> hook) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->presentHook = std::move(hook);
}

void FakeDisplay::SetPresentDelay(std::chrono::microseconds delay) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->presentDelay = delay;
}

void FakeDisplay::SetRefreshRate(int32_t hz) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->refreshRate = hz;
}

// Applies to textures created from now on; existing ones keep their pitch.
void FakeDisplay::SetPitchPadding(int32_t bytes) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->pitchPadding = bytes;
}

// Turning this off refuses new shares but does not end those already held.
void FakeDisplay::AcceptShares(bool accept) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->acceptShares = accept;
}

// A device already made sees the new position at its next GetPlacement; the new size counts only
// for devices created afterwards.
void FakeDisplay::SetPlacement(uintptr_t window, DisplayPlacement placement) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->placements[window] = placement;
}

void FakeDisplay::FailPlacement(int count) {
  std::lock_guard<std::mutex> lock(state->lock);
  state->placementFailures = State::Failure{count};
}

// An empty Picture means that nothing has been presented to this window.
FakeDisplay::Picture FakeDisplay::Screen(uintptr_t window) const {
  std::lock_guard<std::mutex> lock(state->lock);
  auto found = state->screens.find(window);
  return found != state->screens.end() ? found->second : Picture{};
}

std::vector<std::string> FakeDisplay::Calls() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return {state->calls.begin(), state->calls.end()};
}

// Returns copies in order of creation, released textures included. A texture locked at the moment
// shows its contents from before that lock. Looking for stray writes here may add to the misuses.
std::vector<FakeDisplay::Texture> FakeDisplay::Textures() const {
  std::lock_guard<std::mutex> lock(state->lock);
  std::vector<Texture> result;
  for (auto& [id, texture] : state->textures) {
    state->CheckUntouched(texture);
    result.push_back(texture.record);
  }
  return result;
}

std::vector<FakeDisplay::Present> FakeDisplay::Presents() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return {state->presents.begin(), state->presents.end()};
}

std::vector<std::string> FakeDisplay::Misuses() const {
  std::lock_guard<std::mutex> lock(state->lock);
  // Looks for stray writes first, so one made after the last call on a texture is still found.
  // Shared pixels are not compared here, but at the next Lock, Share, StretchRect or release.
  for (auto& [id, texture] : state->textures) state->CheckUntouched(texture);
  return state->misuses;
}

std::vector<uintptr_t> FakeDisplay::DeviceWindows() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->deviceWindows;
}

size_t FakeDisplay::PresentCount() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->presentCount;
}

int FakeDisplay::SystemsCreated() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->systemsCreated;
}

int FakeDisplay::LiveSystems() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->liveSystems;
}

int FakeDisplay::DevicesCreated() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->devicesCreated;
}

int FakeDisplay::LiveDevices() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->liveDevices;
}

int FakeDisplay::LiveTextures() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->liveTextures;
}

// `count` is a total since the fake was made, not a number of further presents: after 5 presents,
// waiting for 3 returns at once even if ClearLogs came between. To wait for more, add to
// PresentCount. Returns false if the time runs out first.
bool FakeDisplay::WaitForPresents(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state->lock);
  return state->presented.wait_for(lock, timeout, [&] { return state->presentCount >= count; });
}

// Empties the two logs only; misuses, counters, textures, screens and DeviceWindows carry on.
void FakeDisplay::ClearLogs() {
  std::lock_guard<std::mutex> lock(state->lock);
  state->calls.clear();
  state->presents.clear();
}

}  // namespace velmora::test
