// Display layer: a windowed presentation device on the host's window, with
// dynamic textures, a stretch of a texture rectangle over the whole back
// buffer, one present per vertical retrace, lost-device reporting and where
// the back buffer lies on the screen.
//
// Objects
//   IDisplaySystem   the display system object; makes devices on windows
//   IDisplayDevice   one device on one window; makes textures, draws, presents
//   IDisplayTexture  a w x h texture of 32-bit pixels whose bytes in memory are
//                    blue, green, red, unused (the alpha byte is ignored)
//   IDisplaySurface  the back buffer of a device, held for one scene
// Destroying an object releases it. Textures and surfaces are released before
// the device that made them, and devices before their system.
//
// Threading
//   None of the objects is thread-safe: each device, with its textures and
//   surfaces, is used by one thread at a time. The stereo renderer creates the
//   system and the device on a host thread (its constructor), uses them on the
//   page-flip thread under the control object's rendererLock (each flip, which
//   may also recreate the device) and destroys them on a host thread after the
//   page-flip thread has been joined (its destructor).
//   A thread that is done with a device for now calls ReleaseThread(); the
//   next call on the device may then come from any thread. The SDL backend
//   releases its GL context there (the context is current on one thread at a
//   time; EGL and GLX refuse a context still current elsewhere) and makes it
//   current again on the next call from whichever thread makes it.
//   CreateDisplaySystem, CreateBuiltDisplaySystem and SetDisplaySystemFactory
//   may be called from any thread, for every backend: the layer's door
//   (display.cpp, a LayerDoor of platform/layer_door.h) makes the backend's
//   system under its lock, one at a time. A test's factory is called outside
//   that lock, on the thread that called CreateDisplaySystem; tests set the
//   factory before they create the object under test.
//   door lock   the factory hook and the making of a backend's system; taken
//               in the three calls above, before the backend's own locks
//               (SdlGlobalLock)
//
// Window: an X11 window id on Linux (an HWND on Windows). A window of 0, or one
// that does not exist, gives no device; nothing else happens.
//
// One device per window: while a device lives on a window, CreateDevice on
// that window gives no device, from any system in the process, until the
// device is destroyed (window_claims.cpp, for every backend). So one control
// object draws into a window at a time; a second one on the same window draws
// nothing until the first is disposed. A renderer remaking its device (lost
// device, resized window) frees the window for that moment; a second renderer
// retrying just then takes it, and the first goes on without a device.
//   claimsLock  the windows that have a live device; a leaf lock, taken in
//               CreateDevice and when a device is destroyed
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

// The answers of Present and TestCooperativeLevel that the renderer tells apart.
enum class DisplayResult : int32_t {
  kOk = 0,
  kDeviceLost,      // the device cannot be used now; ask again later
  kDeviceNotReset,  // the device can be used again once it is made anew
  kFailed,          // any other failure
};

// A rectangle of texture pixels: columns left..right-1, rows top..bottom-1.
struct DisplayRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool operator==(const DisplayRect&) const = default;
};

// Where a back buffer lies on the screen: its top-left pixel is pixel (x, y)
// of the screen (whose top-left pixel is (0, 0)), and it is width x height
// pixels, shown pixel for pixel.
struct DisplayPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const DisplayPlacement&) const = default;
};

// The locked pixels of a texture: row y starts at bits + y * pitch.
struct DisplayLock {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
};

class IDisplayTexture {
 public:
  virtual ~IDisplayTexture() = default;

  // Locks the whole texture for writing; its previous contents may be
  // discarded. False when the texture cannot be locked (then no Unlock).
  virtual bool Lock(DisplayLock* locked) = 0;
  virtual void Unlock() = 0;
  // The texture's contents become the pixels at bits (row y at bits + y *
  // pitch, pitch at least width * 4), used where they are, without a copy
  // of the texture's own: `keep` holds them valid and unchanged, and the
  // texture lets it go when it is released or given other contents (Share
  // or Lock). False when this backend copies instead (then nothing changed:
  // the caller locks and copies).
  virtual bool Share(const uint8_t* bits, int32_t pitch, std::shared_ptr<const void> keep) {
    (void)bits;
    (void)pitch;
    (void)keep;
    return false;
  }
};

class IDisplaySurface {
 public:
  virtual ~IDisplaySurface() = default;
};

class IDisplayDevice {
 public:
  virtual ~IDisplayDevice() = default;

  // A dynamic texture of width x height; null when it cannot be made.
  virtual std::unique_ptr<IDisplayTexture> CreateTexture(int32_t width, int32_t height) = 0;
  // The back buffer; null when the device has none to draw on now.
  virtual std::unique_ptr<IDisplaySurface> GetBackBuffer() = 0;
  virtual void BeginScene() = 0;
  virtual void EndScene() = 0;
  // Stretches sourceRect of source over the whole of target with linear
  // filtering. Pixels outside sourceRect never reach target, not even at its
  // edges. False when nothing was drawn.
  virtual bool StretchRect(IDisplayTexture* source, const DisplayRect& sourceRect,
                           IDisplaySurface* target) = 0;
  // Shows the back buffer at the next vertical retrace and returns after it,
  // so that presents come at most once per display refresh.
  virtual DisplayResult Present() = 0;
  // kOk, kDeviceLost or kDeviceNotReset.
  virtual DisplayResult TestCooperativeLevel() = 0;
  // Where the back buffer lies on the screen as the window sits now (asked
  // anew on each call: the host may move its window at any time). False when
  // that cannot be told (the window is gone).
  virtual bool GetPlacement(DisplayPlacement* placement) = 0;
  // Unbinds texture stages 0 and 1, render target 0 and stream source 0.
  virtual void Unbind() = 0;
  // The calling thread is done with the device for now (see Threading).
  virtual void ReleaseThread() = 0;
};

class IDisplaySystem {
 public:
  virtual ~IDisplaySystem() = default;

  // A windowed device on window, sized to its client area; null on failure,
  // and (for the systems CreateDisplaySystem makes) while another device
  // lives on the window.
  virtual std::unique_ptr<IDisplayDevice> CreateDevice(uintptr_t window) = 0;
  // Refresh rate of the default display in Hz; 0 when unknown.
  virtual int32_t GetRefreshRate() = 0;
};

// The display system of this platform (or of the test factory), keeping to
// one device per window; null when there is no display.
std::unique_ptr<IDisplaySystem> CreateDisplaySystem();

// The backend this build chose, without the test factory and without the
// one-device-per-window rule: for a factory that wraps the real backend (the
// door adds the rule around whatever the factory returns). Null when there is
// no display. Any thread; takes the door lock.
std::unique_ptr<IDisplaySystem> CreateBuiltDisplaySystem();

using DisplaySystemFactory = std::function<std::unique_ptr<IDisplaySystem>()>;
// Tests only: CreateDisplaySystem calls factory from now on; an empty factory
// restores the real backend.
void SetDisplaySystemFactory(DisplaySystemFactory factory);

}  // namespace velmora
