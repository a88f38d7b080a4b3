// CStereoRenderer: shows one eye's half of the newest movie frame in the
// host's window per call, through the display layer; or, in the other output
// modes, the same picture on every call: one view steady, the whole picture,
// or a picture composed of both views (stereo_composer.h).
//
// The picture taken last (shownFrame) is kept in every mode until a newer one
// arrives or the movie closes, so that a device made anew (resize, full
// screen, lost device) or a change of mode shows it again at once, also while
// the movie is paused. Page flip, one eye and 2d upload it into movieTexture
// once per picture and device (a texture that can show the picture's own
// pixels shares them, holding a reference, rather than keeping a copy of
// them); modes 2 to 7 compose it into composedTexture
// once per picture, window placement and setting, not once per flip, and do
// not upload it.
//
// Threads and locks
//   SetFrame            video stage thread or a host thread, under the control
//                       object's frameLock; takes pendingLock
//   PresentEye, PageFlipped
//                       page-flip thread, under the control object's
//                       rendererLock; PresentEye takes pendingLock to take the
//                       pending frame and to upload or compose the kept one
//                       (once per picture, device and composition). The
//                       textures and flipMode are the page-flip thread's
//                       alone; the count of pictures taken is under
//                       pendingLock.
//   Set*, Notify*, Get* any thread; atomic fields, no lock
//   constructor, destructor, SetCancelFlag
//                       a host thread, while no page-flip thread runs
//   LastPresented       any thread (the engine's video stage); takes
//                       presentedLock, a leaf, which the page-flip thread
//                       takes after each present of a new picture
//   GetOverlayShape     any thread; atomic fields, no lock
//   GetKeptPicture, ChangeKeptPicture
//                       a host thread (drawing a subtitle anew into the
//                       picture kept while paused); take pendingLock
// Order: frameLock -> pendingLock; rendererLock -> pendingLock;
// rendererLock -> presentedLock. pendingLock is never held while another lock
// is taken, nor while drawing or presenting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/display/display.h"

struct AVFrame;

namespace velmora {

// How the views are shown (VelmoraStereoSetOutputMode).
enum class OutputMode : int32_t {
  kPageFlip = 0,
  kOneEye = 1,
  kAnaglyph = 2,
  kRows = 3,
  kColumns = 4,
  kCheckerboard = 5,
  kSideBySide = 6,
  kTopBottom = 7,
  kWholePicture = 8,
};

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
  // 0 to 8 (OutputMode); any other value is ignored.
  void SetOutputMode(int32_t mode);
  void NotifyWindowSizeChanged();
  int32_t GetFrequency();
  // The lost-device wait ends early when *keepRunning becomes false (the
  // page-flip loop passes its started flag); null: wait until the device is back.
  void SetCancelFlag(const std::atomic<bool>* keepRunning);
  // The last picture whose present has returned: its media time in
  // microseconds (its pts in its time_base) and how long ago the present
  // returned; false before the first, or for a picture without a timestamp.
  bool LastPresented(int64_t* mediaUs, int64_t* agoNs);
  // Whether the latest PresentEye page-flipped: the page-flip loop sends the
  // sync packet only after a left-eye image of page flip. Page-flip thread.
  bool PageFlipped() const { return flipMode == OutputMode::kPageFlip; }

  // How the views of a picture reach the window, for what is laid into each
  // of them before it is handed over (subtitles): the settings, and the
  // window's size as last seen (0 x 0 until a device was made on it).
  struct OverlayShape {
    OutputMode mode = OutputMode::kPageFlip;
    int32_t eyeMode = 0;
    bool vertical = false;
    bool swap = false;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
  };
  OverlayShape GetOverlayShape() const;
  // The newest picture kept, waiting or shown last: its number (counted by
  // SetFrame), size, and when it is seen (its best_effort_timestamp, else
  // its pts, in its time_base). False when none is kept.
  struct KeptPicture {
    uint64_t number = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t timestamp = 0;
    int32_t timeBaseNum = 0;
    int32_t timeBaseDen = 1;
  };
  bool GetKeptPicture(KeptPicture* kept);
  // Calls change on the kept picture, under pendingLock, if it is still
  // picture `number`; when change answers true (it changed the pixels) the
  // next flip shows it again. False when the picture is no longer kept.
  bool ChangeKeptPicture(uint64_t number, const std::function<bool(AVFrame*)>& change);

 private:
  using Clock = std::chrono::steady_clock;

  // What composedTexture was composed from.
  struct Composition {
    OutputMode mode = OutputMode::kPageFlip;
    int32_t swap = 0;
    int32_t vertical = 0;
    uint64_t picture = 0;        // shownPicture
    DisplayPlacement placement;  // the parts of it the mode depends on

    bool operator==(const Composition&) const = default;
  };

  void UploadPendingFrame(OutputMode mode);
  void TakePendingFrame();
  void UploadShownPicture();
  void NoteUploaded(const AVFrame* frame);
  // The frame into the movie texture (made anew for a new geometry); false
  // when there is no texture to take it.
  bool Upload(const AVFrame* frame);
  void CreateTextures(int32_t width, int32_t height, int32_t bytesPerPixel);
  bool ShareFrame(const AVFrame* frame);
  bool CopyFrame(const AVFrame* frame);
  void SelectEyeSource(bool leftEye);
  void SelectOutputSource(OutputMode mode);
  void SelectMovieView(bool leftView);
  std::optional<Composition> WantedComposition(OutputMode mode);
  bool ComposeShownPicture(Composition wanted);
  void WaitForLostDevice();
  void MeasureRate();
  void CreateRenderDevice();
  void RetryRenderDevice();
  void RecreateDevice();
  void ReleaseDeviceObjects();
  void ReleaseMovieTexture();
  void ReleaseComposedTexture();
  void SleepOneRefresh();
  void NoteWindowSize(const DisplayPlacement* placement);

  uintptr_t window;
  std::unique_ptr<IDisplayTexture> movieTexture;
  std::unique_ptr<IDisplayTexture> blackTexture;
  IDisplayTexture* sourceTexture = nullptr;  // not owned
  DisplayRect sourceRect;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  int32_t textureBytesPerPixel = 0;
  AVFrame* pendingFrame = nullptr;
  // The picture taken last, under pendingLock: SetFrame releases it when a
  // newer one comes (and at the close, whose null frame leaves none).
  AVFrame* shownFrame = nullptr;
  // Under pendingLock: SetFrame's count of frames, and the numbers of the
  // waiting and the kept one.
  uint64_t framesSet = 0;
  uint64_t pendingNumber = 0;
  uint64_t shownNumber = 0;
  Clock::time_point lastPresentTime;
  std::atomic<int32_t> frequency{0};
  std::atomic<int32_t> eyeMode{0};
  std::atomic<int32_t> swapEyes{0};
  std::atomic<int32_t> verticalLayout{0};
  std::atomic<int32_t> framePending{0};
  std::atomic<int32_t> windowSizeChanged{0};
  std::atomic<int32_t> outputMode{0};
  // The window's size as the device last told it (GetOverlayShape); written
  // where a device is made, on each composition, and once on the first flip
  // of each device.
  std::atomic<int32_t> windowWidth{0};
  std::atomic<int32_t> windowHeight{0};
  bool windowNoted = false;                     // for the device there is; page-flip thread
  OutputMode flipMode = OutputMode::kPageFlip;  // the mode of the latest flip
  // Pictures are counted as they are taken from pendingFrame (and again when
  // ChangeKeptPicture changed one): shownPicture is the number of the last
  // one taken (kept when SetFrame lets its frame go), both under
  // pendingLock; moviePicture, the page-flip thread's, that of the picture
  // in movieTexture (0: none on this device).
  uint64_t pictureCount = 0;
  uint64_t shownPicture = 0;
  uint64_t moviePicture = 0;
  std::unique_ptr<IDisplayTexture> composedTexture;
  int32_t composedWidth = 0;
  int32_t composedHeight = 0;
  std::optional<Composition> composed;  // what was last composed (texture or not)
  bool composedOk = false;
  bool composedShown = false;  // the latest flip draws composedTexture
  std::unique_ptr<std::mutex> pendingLock;
  std::unique_ptr<IDisplaySystem> displaySystem;
  std::unique_ptr<IDisplayDevice> device;

  // Without a device, creation is tried again on a later flip, at most this often.
  static constexpr std::chrono::milliseconds kDeviceRetryInterval{500};
  Clock::time_point lastDeviceAttempt;
  std::atomic<const std::atomic<bool>*> keepRunning{nullptr};

  // Page-flip thread: the media time of the picture uploaded by this flip.
  int64_t uploadedUs = 0;
  bool uploaded = false;
  // Under presentedLock.
  std::mutex presentedLock;
  bool presentedValid = false;
  int64_t presentedUs = 0;
  Clock::time_point presentedAt;
};

}  // namespace velmora
