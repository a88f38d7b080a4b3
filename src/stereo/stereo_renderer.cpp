// CStereoRenderer: frame hand-over, upload into textures, choice of the eye's
// half, drawing and presenting, lost-device recovery and the flip rate.
#include "stereo/stereo_renderer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "decode/ffmpeg.h"

namespace velmora {

namespace {

// A frame the upload can read: a picture with rows in data[0].
bool IsUploadable(const AVFrame* frame) {
  return frame->width > 0 && frame->height > 0 && frame->data[0] != nullptr &&
         frame->linesize[0] > 0;
}

// The half of a frame one pixel wide or high has nothing in it.
bool IsEmpty(const DisplayRect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

}  // namespace

CStereoRenderer::CStereoRenderer(uintptr_t window)
    : window(window), lastPresentTime(Clock::now()), pendingLock(std::make_unique<std::mutex>()) {
  direct3D = CreateDisplaySystem();
  CreateRenderDevice();
  if (device) device->ReleaseThread();
}

CStereoRenderer::~CStereoRenderer() {
  ReleaseDeviceObjects();
  direct3D.reset();
  av_frame_free(&pendingFrame);
  av_frame_free(&shownFrame);
  pendingLock.reset();
}

void CStereoRenderer::SetFrame(AVFrame* frame) {
  std::lock_guard<std::mutex> lock(*pendingLock);
  // A frame still waiting is dropped unseen; the newest one waits instead.
  // The picture kept for a new device goes too: the waiting one takes its
  // place (and a null frame, at close, leaves none to show again).
  av_frame_free(&pendingFrame);
  av_frame_free(&shownFrame);
  pendingFrame = frame;
  framePending.store(1);
}

void CStereoRenderer::SetEyeMode(int32_t mode) { eyeMode.store(mode); }

void CStereoRenderer::SetSwapEyes(int32_t swap) { swapEyes.store(swap); }

void CStereoRenderer::SetVerticalLayout(int32_t vertical) { verticalLayout.store(vertical); }

void CStereoRenderer::NotifyWindowSizeChanged() { windowSizeChanged.store(1); }

int32_t CStereoRenderer::GetFrequency() { return frequency.load(); }

void CStereoRenderer::SetCancelFlag(const std::atomic<bool>* flag) { keepRunning.store(flag); }

// One flip. Without a device nothing is uploaded (a waiting frame keeps
// waiting), creation is retried now and then, and the flip still takes one
// refresh so that the page-flip loop never spins.
void CStereoRenderer::PresentEye(bool leftEye) {
  if (!device) RetryRenderDevice();
  if (!device) {
    SleepOneRefresh();
    return;
  }
  UploadPendingFrame();

  std::optional<DisplayResult> presented;
  if (std::unique_ptr<IDisplaySurface> backBuffer = device->GetBackBuffer()) {
    SelectEyeSource(leftEye);
    device->BeginScene();
    if (sourceTexture && !IsEmpty(sourceRect)) {
      device->StretchRect(sourceTexture, sourceRect, backBuffer.get());
    }
    device->EndScene();
    presented = device->Present();
  }
  if (presented == DisplayResult::kDeviceLost) WaitForLostDevice();
  // Cleared before recreating, so that a change reported meanwhile is not lost.
  if (windowSizeChanged.exchange(0)) RecreateDevice();
  if (presented) MeasureRate();
  if (!presented || *presented == DisplayResult::kFailed) SleepOneRefresh();
  if (device) device->ReleaseThread();
}

void CStereoRenderer::UploadPendingFrame() {
  std::lock_guard<std::mutex> lock(*pendingLock);
  if (!framePending.load()) {
    // A device made anew has no textures: the last picture goes up again.
    if (reshowFrame && shownFrame) Upload(shownFrame);
    reshowFrame = false;
    return;
  }
  reshowFrame = false;
  if (pendingFrame) {
    // A frame without a picture, or one that finds no texture to go to, is
    // dropped; the last picture stays.
    if (IsUploadable(pendingFrame) && Upload(pendingFrame)) {
      shownFrame = pendingFrame;
      pendingFrame = nullptr;
    } else {
      av_frame_free(&pendingFrame);
    }
  }
  framePending.store(0);
}

bool CStereoRenderer::Upload(const AVFrame* frame) {
  const int32_t w = frame->width;
  const int32_t h = frame->height;
  const int32_t b = frame->linesize[0] / w;
  if (w != textureWidth || h != textureHeight || b != textureBytesPerPixel) {
    CreateTextures(w, h, b);
  }
  return movieTexture && CopyFrame(frame);
}

// Both textures anew for frames of w x h pixels of b bytes. The geometry is
// kept only when the movie texture exists, so the next frame tries again.
void CStereoRenderer::CreateTextures(int32_t w, int32_t h, int32_t b) {
  sourceTexture = nullptr;
  movieTexture.reset();
  blackTexture.reset();
  textureWidth = textureHeight = textureBytesPerPixel = 0;

  blackTexture = device->CreateTexture(1, 1);
  DisplayLock locked;
  if (blackTexture && blackTexture->Lock(&locked)) {
    const uint32_t opaqueBlack = 0xFF000000u;
    if (locked.bits) std::memcpy(locked.bits, &opaqueBlack, sizeof(opaqueBlack));
    blackTexture->Unlock();
  }
  movieTexture = device->CreateTexture(w, h);
  if (!movieTexture) return;
  textureWidth = w;
  textureHeight = h;
  textureBytesPerPixel = b;
}

// Row y of the frame goes to row y of the texture, at most one pitch long.
// False when the texture could not be locked.
bool CStereoRenderer::CopyFrame(const AVFrame* frame) {
  DisplayLock locked;
  if (!movieTexture->Lock(&locked)) return false;
  if (locked.bits && locked.pitch > 0) {
    const size_t rowBytes = std::min<size_t>(frame->linesize[0], locked.pitch);
    for (int32_t y = 0; y < textureHeight; ++y) {
      std::memcpy(locked.bits + size_t(y) * locked.pitch,
                  frame->data[0] + size_t(y) * frame->linesize[0], rowBytes);
    }
  }
  movieTexture->Unlock();
  return true;
}

void CStereoRenderer::SelectEyeSource(bool leftEye) {
  const int32_t mode = eyeMode.load();
  const bool shown = leftEye ? (mode == 0 || mode == 1) : (mode == 0 || mode == 2);
  if (!shown) {
    sourceTexture = blackTexture.get();
    sourceRect = DisplayRect{0, 0, 1, 1};
    return;
  }
  const int32_t W = textureWidth;
  const int32_t H = textureHeight;
  const int32_t hw = W / 2;
  const int32_t hh = H / 2;
  // Without swapping, the left eye gets the left or top half.
  const bool firstHalf = leftEye == (swapEyes.load() == 0);
  sourceTexture = movieTexture.get();
  if (verticalLayout.load() == 0) {
    sourceRect = firstHalf ? DisplayRect{0, 0, hw, H} : DisplayRect{hw, 0, W, H};
  } else {
    sourceRect = firstHalf ? DisplayRect{0, 0, W, hh} : DisplayRect{0, hh, W, H};
  }
}

// Polls every millisecond while the device is lost, then makes it anew if it
// needs a reset. Stopping the page-flip loop ends the wait early.
void CStereoRenderer::WaitForLostDevice() {
  const std::atomic<bool>* running = keepRunning.load();
  while (device->TestCooperativeLevel() == DisplayResult::kDeviceLost) {
    if (running && !running->load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (device->TestCooperativeLevel() == DisplayResult::kDeviceNotReset) RecreateDevice();
}

void CStereoRenderer::MeasureRate() {
  const Clock::time_point now = Clock::now();
  const int64_t d =
      std::chrono::duration_cast<std::chrono::microseconds>(now - lastPresentTime).count();
  if (d > 0) frequency.store(static_cast<int32_t>(1'000'000.0 / static_cast<double>(d)));
  lastPresentTime = now;
}

void CStereoRenderer::CreateRenderDevice() {
  lastDeviceAttempt = Clock::now();
  device = direct3D ? direct3D->CreateDevice(window) : nullptr;
}

void CStereoRenderer::RetryRenderDevice() {
  if (Clock::now() - lastDeviceAttempt < kDeviceRetryInterval) return;
  if (!direct3D) direct3D = CreateDisplaySystem();
  CreateRenderDevice();
  textureWidth = textureHeight = textureBytesPerPixel = 0;
  reshowFrame = true;
}

// The textures go with the device; the next upload makes them anew, with the
// waiting frame or else the last picture shown.
void CStereoRenderer::RecreateDevice() {
  ReleaseDeviceObjects();
  CreateRenderDevice();
  textureWidth = textureHeight = textureBytesPerPixel = 0;
  reshowFrame = true;
}

void CStereoRenderer::ReleaseDeviceObjects() {
  sourceTexture = nullptr;
  if (device) device->Unbind();
  movieTexture.reset();
  blackTexture.reset();
  device.reset();
}

void CStereoRenderer::SleepOneRefresh() {
  int32_t rate = direct3D ? direct3D->GetRefreshRate() : 0;
  if (rate <= 0) rate = 60;
  std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 / rate));
}

}  // namespace velmora
