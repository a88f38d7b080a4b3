// FakeDisplay: a recording, scriptable stand-in for the display layer
// (src/platform/display/display.h), for tests of the stereo renderer
// and of everything built on it.
//
// While a FakeDisplay exists, CreateDisplaySystem() makes fake systems that
// record into it; its destructor restores the real backend. One per test:
//
//   velmora::test::FakeDisplay display;
//   velmora::CStereoRenderer renderer(42);        // a fake device on window 42
//   display.ScriptPresents({velmora::DisplayResult::kDeviceLost});
//   renderer.PresentEye(true);
//   auto presents = display.Presents();           // what each present showed
//
// Records (copies, taken under the fake's lock):
//   Calls()     every call in order, as text: "CreateSystem", "CreateDevice 42",
//               "CreateTexture 4x2 #3", "Lock #3", "Unlock #3", "Share #3",
//               "GetBackBuffer",
//               "BeginScene", "StretchRect #3 0,0,2,2", "EndScene", "Present",
//               "TestCooperativeLevel", "GetPlacement", "Unbind", "ReleaseThread",
//               "ReleaseSurface", "ReleaseTexture #3", "ReleaseDevice #1",
//               "ReleaseSystem"; failed calls end in " failed", thrown ones
//               in " threw".
//   Textures()  every texture made (id, device, size, pitch, lock and unlock
//               counts, released) with its bytes as of its last unlock.
//   Presents()  each present: the texture and rectangle its scene stretched
//               (texture 0: nothing drawn) and the answer it gave.
//   Screen(w)   what window w shows: the back buffer of its last present. A
//               scene starts black; a stretch samples the texel nearest to
//               each back-buffer pixel's centre, from the texture's bytes as
//               of its last unlock.
//   Misuses()   breaches of the layer's rules: writing into a texture while it
//               is not locked, unlocking without a lock, stretching outside a
//               scene, a rectangle outside the texture, a texture or surface of
//               another device, a device used by a second thread without
//               ReleaseThread by the first, two threads in one device at once.
//               Tests expect it to stay empty.
// Logs keep the latest 100000 entries; the counters count everything.
//
// Scripts (take effect for the calls that follow):
//   Fail*(count)  the next count calls of that kind fail; kAlways: every call
//                 until cleared with count 0. Textures and locks may be
//                 limited to one size.
//   ScriptPresents       answers of the next presents, then kOk.
//   ScriptCooperativeLevel  answers of TestCooperativeLevel on the device that
//                 is live now, in order, the last one repeated; a device made
//                 later answers kOk.
//   SetPresentDelay      each present sleeps this long (default 0: at once).
//   SetRefreshRate       what GetRefreshRate answers (default 60).
//   SetPitchPadding      a lock's pitch is width * 4 plus this many bytes.
//   AcceptShares         Share takes the caller's pixels (default: refused
//                        unlogged, as by a backend that copies). A
//                        shared texture's pixels are recorded when shared;
//                        the caller's reference is held until the texture is
//                        released, locked or shared again, and pixels that
//                        change meanwhile are a misuse.
//   SetPlacement         where a window lies on the screen (default: at 0, 0,
//                        64 x 48). A device's back buffer takes the window's
//                        size when the device is made; its position follows
//                        the window at once, as a moved window's does.
//   FailPlacement        the next GetPlacement calls fail.
//   OnPresent            a hook run after every present (see below).
//
// Thread-safe: the page-flip thread may present while a test inspects.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace velmora::test {

class FakeDisplay {
 public:
  static constexpr int kAlways = -1;

  struct Texture {
    int id = 0;
    int deviceId = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int locks = 0;
    int unlocks = 0;
    int shares = 0;
    bool sharing = false;  // holds the caller's pixels now
    bool released = false;
    std::vector<uint8_t> pixels;  // as of the last unlock; pitch bytes per row

    // The 32-bit pixel at (x, y) as 0xAARRGGBB (bytes blue, green, red, alpha).
    uint32_t Pixel(int32_t x, int32_t y) const;
  };

  struct Present {
    int deviceId = 0;
    int textureId = 0;  // 0: the scene drew nothing
    DisplayRect rect;
    DisplayResult result = DisplayResult::kOk;
  };

  // A window's pixels as 0xRRGGBB values, row by row.
  struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
  };

  FakeDisplay();
  ~FakeDisplay();
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;

  void FailSystemCreation(int count = kAlways);
  void FailDeviceCreation(int count = kAlways);
  // The next count device creations throw std::runtime_error.
  void ThrowOnDeviceCreation(int count = 1);
  void FailTextureCreation(int count = kAlways, int32_t width = 0, int32_t height = 0);
  void FailLock(int count = kAlways, int32_t width = 0, int32_t height = 0);
  void FailBackBuffer(int count = kAlways);
  void ScriptPresents(std::vector<DisplayResult> results);
  void ScriptCooperativeLevel(std::vector<DisplayResult> answers);
  void SetPresentDelay(std::chrono::microseconds delay);
  void SetRefreshRate(int32_t hz);
  void SetPitchPadding(int32_t bytes);
  void AcceptShares(bool accept = true);
  void SetPlacement(uintptr_t window, DisplayPlacement placement);
  void FailPlacement(int count = kAlways);
  // Called with the record of every present, on the presenting thread, after
  // the present is recorded and outside the fake's lock.
  void OnPresent(std::function<void(const Present&)> hook);

  std::vector<std::string> Calls() const;
  std::vector<Texture> Textures() const;
  std::vector<Present> Presents() const;
  std::vector<std::string> Misuses() const;
  // What the window shows (empty before its first present).
  Picture Screen(uintptr_t window) const;
  // Windows of the devices made, in order (failed creations included).
  std::vector<uintptr_t> DeviceWindows() const;
  size_t PresentCount() const;
  int SystemsCreated() const;
  int LiveSystems() const;
  int DevicesCreated() const;
  int LiveDevices() const;
  int LiveTextures() const;
  // True once PresentCount() reaches count, false after timeout.
  bool WaitForPresents(size_t count, std::chrono::milliseconds timeout) const;
  // Forgets calls and presents (counters and textures stay).
  void ClearLogs();

  struct State;

 private:
  std::shared_ptr<State> state;
};

}  // namespace velmora::test
