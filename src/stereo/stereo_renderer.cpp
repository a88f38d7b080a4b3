// CStereoRenderer: frame hand-over, upload into textures, choice of the eye's
// half or of the output mode's picture, drawing and presenting, lost-device
// recovery and the flip rate.
#include "stereo/stereo_renderer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "decode/ffmpeg.h"
#include "stereo/stereo_composer.h"

namespace velmora {

namespace {

// A frame the upload can read: a picture with rows in data[0].
bool IsUploadable(const AVFrame* frame) {
  return frame->width > 0 && frame->height > 0 && frame->data[0] != nullptr &&
         frame->linesize[0] > 0;
}

// The half of a frame one pixel wide or high has nothing in it.
bool IsEmpty(const DisplayRect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

bool IsComposed(OutputMode mode) {
  return mode != OutputMode::kPageFlip && mode != OutputMode::kOneEye &&
         mode != OutputMode::kWholePicture;
}

Composite CompositeOf(OutputMode mode) {
  switch (mode) {
    case OutputMode::kRows:
      return Composite::kRows;
    case OutputMode::kColumns:
      return Composite::kColumns;
    case OutputMode::kCheckerboard:
      return Composite::kCheckerboard;
    case OutputMode::kSideBySide:
      return Composite::kSideBySide;
    case OutputMode::kTopBottom:
      return Composite::kTopBottom;
    default:
      return Composite::kAnaglyph;
  }
}

// Composed pictures read whole rows of 32-bit pixels.
bool HasPackedRows(const AVFrame* frame) { return frame->linesize[0] / frame->width >= 4; }

}  // namespace

CStereoRenderer::CStereoRenderer(uintptr_t window)
    : window(window), lastPresentTime(Clock::now()), pendingLock(std::make_unique<std::mutex>()) {
  displaySystem = CreateDisplaySystem();
  CreateRenderDevice();
  if (device) {
    NoteWindowSize(nullptr);
    device->ReleaseThread();
  }
}

CStereoRenderer::~CStereoRenderer() {
  ReleaseDeviceObjects();
  displaySystem.reset();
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
  pendingNumber = ++framesSet;
  framePending.store(1);
}

CStereoRenderer::OverlayShape CStereoRenderer::GetOverlayShape() const {
  OverlayShape shape;
  shape.mode = OutputMode(outputMode.load());
  shape.eyeMode = eyeMode.load();
  shape.vertical = verticalLayout.load() != 0;
  shape.swap = swapEyes.load() != 0;
  shape.windowWidth = windowWidth.load();
  shape.windowHeight = windowHeight.load();
  return shape;
}

bool CStereoRenderer::GetKeptPicture(KeptPicture* kept) {
  std::lock_guard<std::mutex> lock(*pendingLock);
  const bool waiting = framePending.load() && pendingFrame;
  const AVFrame* frame = waiting ? pendingFrame : shownFrame;
  if (!frame || !IsUploadable(frame)) return false;
  kept->number = waiting ? pendingNumber : shownNumber;
  kept->width = frame->width;
  kept->height = frame->height;
  kept->timestamp =
      frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  kept->timeBaseNum = frame->time_base.num;
  kept->timeBaseDen = frame->time_base.den;
  return true;
}

bool CStereoRenderer::ChangeKeptPicture(uint64_t number,
                                        const std::function<bool(AVFrame*)>& change) {
  std::lock_guard<std::mutex> lock(*pendingLock);
  const bool waiting = framePending.load() && pendingFrame;
  AVFrame* frame = waiting ? pendingFrame : shownFrame;
  if (!frame || (waiting ? pendingNumber : shownNumber) != number) return false;
  // A picture shown already goes up (or is composed) again at the next flip.
  if (change(frame) && !waiting) shownPicture = ++pictureCount;
  return true;
}

void CStereoRenderer::SetEyeMode(int32_t mode) { eyeMode.store(mode); }

void CStereoRenderer::SetSwapEyes(int32_t swap) { swapEyes.store(swap); }

void CStereoRenderer::SetVerticalLayout(int32_t vertical) { verticalLayout.store(vertical); }

void CStereoRenderer::SetOutputMode(int32_t mode) {
  if (mode >= int32_t(OutputMode::kPageFlip) && mode <= int32_t(OutputMode::kWholePicture)) {
    outputMode.store(mode);
  }
}

void CStereoRenderer::NotifyWindowSizeChanged() { windowSizeChanged.store(1); }

int32_t CStereoRenderer::GetFrequency() { return frequency.load(); }

void CStereoRenderer::SetCancelFlag(const std::atomic<bool>* flag) { keepRunning.store(flag); }

bool CStereoRenderer::LastPresented(int64_t* mediaUs, int64_t* agoNs) {
  std::lock_guard<std::mutex> lock(presentedLock);
  if (!presentedValid) return false;
  if (mediaUs) *mediaUs = presentedUs;
  if (agoNs) {
    *agoNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - presentedAt).count();
  }
  return true;
}

// One flip. Without a device nothing is uploaded (a waiting frame keeps
// waiting), creation is retried now and then, and the flip still takes one
// refresh so that the page-flip loop never spins.
void CStereoRenderer::PresentEye(bool leftEye) {
  const OutputMode mode = OutputMode(outputMode.load());
  flipMode = mode;
  if (!device) RetryRenderDevice();
  if (!device) {
    SleepOneRefresh();
    return;
  }
  if (!windowNoted) NoteWindowSize(nullptr);
  UploadPendingFrame(mode);

  std::optional<DisplayResult> presented;
  if (std::unique_ptr<IDisplaySurface> backBuffer = device->GetBackBuffer()) {
    if (mode == OutputMode::kPageFlip) {
      SelectEyeSource(leftEye);
    } else {
      SelectOutputSource(mode);
    }
    device->BeginScene();
    if (sourceTexture && !IsEmpty(sourceRect)) {
      device->StretchRect(sourceTexture, sourceRect, backBuffer.get());
    }
    device->EndScene();
    presented = device->Present();
  }
  if (uploaded && presented && *presented == DisplayResult::kOk) {
    std::lock_guard<std::mutex> lock(presentedLock);
    presentedValid = true;
    presentedUs = uploadedUs;
    presentedAt = Clock::now();
  }
  uploaded = false;
  if (presented == DisplayResult::kDeviceLost) WaitForLostDevice();
  // Cleared before recreating, so that a change reported meanwhile is not lost.
  if (windowSizeChanged.exchange(0)) RecreateDevice();
  if (presented) MeasureRate();
  if (!presented || *presented == DisplayResult::kFailed) SleepOneRefresh();
  if (device) device->ReleaseThread();
}

// The kept picture into the mode's texture, unless it is there already. What
// a composition depends on besides the picture is asked of the device first,
// outside pendingLock.
void CStereoRenderer::UploadPendingFrame(OutputMode mode) {
  std::optional<Composition> wanted;
  if (IsComposed(mode)) {
    wanted = WantedComposition(mode);
  } else if (composedTexture) {
    ReleaseComposedTexture();
  }
  std::lock_guard<std::mutex> lock(*pendingLock);
  const uint64_t before = shownPicture;
  TakePendingFrame();
  composedShown = wanted && ComposeShownPicture(*wanted);
  if (!composedShown) UploadShownPicture();
  // A new picture that reached a texture: this flip's present shows it.
  const bool reached = composedShown || moviePicture == shownPicture;
  if (shownPicture != before && shownFrame && reached) NoteUploaded(shownFrame);
}

// Its media time, for LastPresented once the present has returned; a picture
// without a timestamp leaves none.
void CStereoRenderer::NoteUploaded(const AVFrame* frame) {
  uploaded = frame->pts != AV_NOPTS_VALUE && frame->time_base.num > 0 && frame->time_base.den > 0;
  if (uploaded) uploadedUs = av_rescale_q(frame->pts, frame->time_base, AVRational{1, 1000000});
}

// The pending frame becomes the kept picture. A frame without a picture is
// dropped; the last picture stays in its texture.
void CStereoRenderer::TakePendingFrame() {
  if (!framePending.load()) return;
  framePending.store(0);
  if (!pendingFrame) {
    // The close's null frame: the kept picture went with it. A movie texture
    // left with an older picture (a composed mode showed the newer ones) is
    // not shown after it.
    if (moviePicture != shownPicture) ReleaseMovieTexture();
    return;
  }
  if (!IsUploadable(pendingFrame)) {
    av_frame_free(&pendingFrame);
    return;
  }
  shownFrame = pendingFrame;
  pendingFrame = nullptr;
  shownNumber = pendingNumber;
  shownPicture = ++pictureCount;
}

// A picture that finds no texture to go to is not kept.
void CStereoRenderer::UploadShownPicture() {
  if (!shownFrame || shownPicture == moviePicture) return;
  if (Upload(shownFrame)) {
    moviePicture = shownPicture;
  } else {
    av_frame_free(&shownFrame);
  }
}

bool CStereoRenderer::Upload(const AVFrame* frame) {
  const int32_t w = frame->width;
  const int32_t h = frame->height;
  const int32_t b = frame->linesize[0] / w;
  if (w != textureWidth || h != textureHeight || b != textureBytesPerPixel) {
    CreateTextures(w, h, b);
  }
  return movieTexture && (ShareFrame(frame) || CopyFrame(frame));
}

// The texture shows the kept picture's own pixels where its backend can, so
// the picture is not held twice; the texture keeps a reference to them.
bool CStereoRenderer::ShareFrame(const AVFrame* frame) {
  const AVBufferRef* buffer = frame->buf[0];
  const size_t rows = size_t(frame->height - 1) * size_t(frame->linesize[0]);
  if (buffer == nullptr || frame->data[0] < buffer->data ||
      frame->data[0] + rows + size_t(frame->width) * 4 > buffer->data + buffer->size) {
    return false;
  }
  AVBufferRef* reference = av_buffer_ref(buffer);
  if (reference == nullptr) return false;
  try {
    std::shared_ptr<const void> keep(reference, [](const void* held) {
      auto* unheld = static_cast<AVBufferRef*>(const_cast<void*>(held));
      av_buffer_unref(&unheld);
    });
    return movieTexture->Share(frame->data[0], frame->linesize[0], std::move(keep));
  } catch (const std::bad_alloc&) {
    return false;  // the deleter has let the reference go
  }
}

// Both textures anew for frames of w x h pixels of b bytes. The geometry is
// kept only when the movie texture exists, so the next frame tries again.
void CStereoRenderer::CreateTextures(int32_t w, int32_t h, int32_t b) {
  ReleaseMovieTexture();
  blackTexture.reset();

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
  SelectMovieView(leftEye);
}

// The half of movieTexture that holds one view. Without swapping, the left
// view is the left or top half.
void CStereoRenderer::SelectMovieView(bool leftView) {
  const bool firstHalf = leftView == (swapEyes.load() == 0);
  sourceTexture = movieTexture.get();
  sourceRect = ViewRect(textureWidth, textureHeight, verticalLayout.load() != 0, firstHalf);
}

// Every mode but page flip shows the same picture on every flip: one view of
// the movie, the whole movie, or the composed picture. Until a composed
// picture can be made (none kept yet, or it failed), the left view stands in.
void CStereoRenderer::SelectOutputSource(OutputMode mode) {
  if (composedShown) {
    sourceTexture = composedTexture.get();
    sourceRect = DisplayRect{0, 0, composedWidth, composedHeight};
    return;
  }
  if (mode == OutputMode::kWholePicture) {
    sourceTexture = movieTexture.get();
    sourceRect = DisplayRect{0, 0, textureWidth, textureHeight};
    return;
  }
  SelectMovieView(mode != OutputMode::kOneEye || eyeMode.load() != 2);
}

// What the mode's picture depends on now, but the picture; none without the
// window's placement where the mode needs it.
std::optional<CStereoRenderer::Composition> CStereoRenderer::WantedComposition(OutputMode mode) {
  const Composite composite = CompositeOf(mode);
  Composition wanted{mode, swapEyes.load() != 0, verticalLayout.load() != 0, 0, {}};
  if (composite != Composite::kAnaglyph) {
    DisplayPlacement placement;
    if (!device->GetPlacement(&placement) || placement.width <= 0 || placement.height <= 0) {
      return std::nullopt;
    }
    NoteWindowSize(&placement);
    wanted.placement = RelevantPlacement(composite, placement);
  }
  return wanted;
}

// Makes composedTexture hold the wanted picture of the kept frame, unless it
// does already (also after the close, while nothing else changes); false
// when there is none to show. A composition that failed is not tried again
// until something it depends on changes. Under pendingLock.
bool CStereoRenderer::ComposeShownPicture(Composition wanted) {
  wanted.picture = shownPicture;
  if (composed == wanted) return composedOk;
  if (!shownFrame || !HasPackedRows(shownFrame)) return false;
  composed = wanted;
  composedOk = false;

  const Composite composite = CompositeOf(wanted.mode);
  const BgraView picture{shownFrame->data[0], shownFrame->linesize[0], shownFrame->width,
                         shownFrame->height};
  const bool vertical = wanted.vertical != 0;
  const bool leftFirst = wanted.swap == 0;
  const BgraView left =
      SubView(picture, ViewRect(picture.width, picture.height, vertical, leftFirst));
  const BgraView right =
      SubView(picture, ViewRect(picture.width, picture.height, vertical, !leftFirst));
  if (left.width <= 0 || left.height <= 0 || right.width <= 0 || right.height <= 0) return false;

  int32_t width = 0;
  int32_t height = 0;
  CompositeSize(composite, left, right, wanted.placement, &width, &height);
  if (!composedTexture || width != composedWidth || height != composedHeight) {
    composedTexture.reset();
    composedWidth = composedHeight = 0;
    composedTexture = device->CreateTexture(width, height);
    if (!composedTexture) return false;
    composedWidth = width;
    composedHeight = height;
  }
  DisplayLock locked;
  if (!composedTexture->Lock(&locked)) return false;
  if (locked.bits && locked.pitch >= width * 4) {
    Compose(composite, left, right, wanted.placement,
            BgraCanvas{locked.bits, locked.pitch, width, height});
    composedOk = true;
  }
  composedTexture->Unlock();
  return composedOk;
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
  device = displaySystem ? displaySystem->CreateDevice(window) : nullptr;
  windowNoted = false;
}

// The window's size for GetOverlayShape: from the placement given, or asked
// of the device.
void CStereoRenderer::NoteWindowSize(const DisplayPlacement* placement) {
  DisplayPlacement asked;
  windowNoted = true;  // asked once per device, whatever it answers
  if (!placement) {
    if (!device || !device->GetPlacement(&asked)) return;
    placement = &asked;
  }
  if (placement->width <= 0 || placement->height <= 0) return;
  windowWidth.store(placement->width);
  windowHeight.store(placement->height);
}

void CStereoRenderer::RetryRenderDevice() {
  if (Clock::now() - lastDeviceAttempt < kDeviceRetryInterval) return;
  if (!displaySystem) displaySystem = CreateDisplaySystem();
  CreateRenderDevice();
}

// The textures go with the device; the next flip makes them anew, with the
// waiting frame or else the kept picture.
void CStereoRenderer::RecreateDevice() {
  ReleaseDeviceObjects();
  CreateRenderDevice();
}

void CStereoRenderer::ReleaseDeviceObjects() {
  if (device) device->Unbind();
  ReleaseMovieTexture();
  blackTexture.reset();
  ReleaseComposedTexture();
  device.reset();
}

// The next upload makes the textures anew and shows the kept picture again.
void CStereoRenderer::ReleaseMovieTexture() {
  sourceTexture = nullptr;
  movieTexture.reset();
  textureWidth = textureHeight = textureBytesPerPixel = 0;
  moviePicture = 0;
}

void CStereoRenderer::ReleaseComposedTexture() {
  composedTexture.reset();
  composedWidth = composedHeight = 0;
  composed.reset();
}

void CStereoRenderer::SleepOneRefresh() {
  int32_t rate = displaySystem ? displaySystem->GetRefreshRate() : 0;
  if (rate <= 0) rate = 60;
  std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 / rate));
}

}  // namespace velmora
