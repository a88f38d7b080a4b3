// CStereoRenderer: shows one eye's half of the newest movie frame in the
// host's window per call, through the display layer.
//
// Threads and locks
//   SetFrame            video stage thread or a host thread, under the control
//                       object's frameLock; takes pendingLock
//   PresentEye          page-flip thread, under the control object's
//                       rendererLock; takes pendingLock for the upload only
//   Set*, Notify*, Get* any thread; atomic fields, no lock
//   constructor, destructor, SetCancelFlag
//                       a host thread, while no page-flip thread runs
// Order: frameLock -> pendingLock; rendererLock -> pendingLock. pendingLock is
// never held while another lock is taken, nor while drawing or presenting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/display/display_device.h"

struct AVFrame;

namespace velmora {

class CStereoRenderer {
 public:
  explicit CStereoRenderer(uintptr_t window);
  ~CStereoRenderer();
  CStereoRenderer(const CStereoRenderer&) = delete;
  CStereoRenderer& operator=(const CStereoRenderer&) = delete;

  void SetFrame(AVFrame* frame);  // under the control object's frameLock
  void PresentEye(bool leftEye);  // page-flip thread, under rendererLock
  void SetEyeMode(int32_t mode);
  void SetSwapEyes(int32_t swap);
  void SetVerticalLayout(int32_t vertical);
  void NotifyWindowSizeChanged();
  int32_t GetFrequency();
  // The lost-device wait ends early when *keepRunning becomes false (the
  // page-flip loop passes its started flag); null: wait until the device is back.
  void SetCancelFlag(const std::atomic<bool>* keepRunning);

 private:
  using Clock = std::chrono::steady_clock;

  void UploadPendingFrame();
  // The frame into the movie texture (made anew for a new geometry); false
  // when there is no texture to take it.
  bool Upload(const AVFrame* frame);
  void CreateTextures(int32_t width, int32_t height, int32_t bytesPerPixel);
  bool CopyFrame(const AVFrame* frame);
  void SelectEyeSource(bool leftEye);
  void WaitForLostDevice();
  void MeasureRate();
  void CreateRenderDevice();
  void RetryRenderDevice();
  void RecreateDevice();
  void ReleaseDeviceObjects();
  void SleepOneRefresh();

  uintptr_t window;
  std::unique_ptr<IDisplayTexture> movieTexture;
  std::unique_ptr<IDisplayTexture> blackTexture;
  IDisplayTexture* sourceTexture = nullptr;  // not owned
  DisplayRect sourceRect;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  int32_t textureBytesPerPixel = 0;
  AVFrame* pendingFrame = nullptr;
  // The frame uploaded last, kept (under pendingLock) until a newer one
  // arrives, so that a device made anew (resize, full screen, lost device)
  // shows the same picture at once, also while the movie is paused.
  AVFrame* shownFrame = nullptr;
  // Page-flip thread only: the device was made anew since shownFrame was
  // uploaded; the next upload phase uploads it again.
  bool reshowFrame = false;
  Clock::time_point lastPresentTime;
  std::atomic<int32_t> frequency{0};
  std::atomic<int32_t> eyeMode{0};
  std::atomic<int32_t> swapEyes{0};
  std::atomic<int32_t> verticalLayout{0};
  std::atomic<int32_t> framePending{0};
  std::atomic<int32_t> windowSizeChanged{0};
  std::unique_ptr<std::mutex> pendingLock;
  std::unique_ptr<IDisplaySystem> direct3D;
  std::unique_ptr<IDisplayDevice> device;

  // Without a device, creation is tried again on a later flip, at most this often.
  static constexpr std::chrono::milliseconds kDeviceRetryInterval{500};
  Clock::time_point lastDeviceAttempt;
  std::atomic<const std::atomic<bool>*> keepRunning{nullptr};
};

}  // namespace velmora
