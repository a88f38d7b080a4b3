// The page-flip loop: one eye's image per display refresh, alternating, with
// the emitter's sync packet after every left-eye image. The present waits for
// the display's retrace, which paces the loop. In the other output modes the
// loop presents the same picture on every refresh and sends no sync packet;
// the eye flag alternates all the same, so that page flip picks up from it.
#include "api/stereo_control.h"
#include "emitter/emitter_packets.h"
#include "emitter/emitter_port.h"
#include "stereo/stereo_renderer.h"

namespace velmora {

void CStereoControl::StartStereo() {
  if (stereoStarted.load()) return;
  // Set before the thread exists, so the thread finds it set. A failed start
  // leaves it set with no thread; the next stop clears it.
  stereoStarted.store(true);
  pageFlipThread = std::make_unique<std::thread>(&CStereoControl::PageFlipLoop, this);
}

void CStereoControl::StopStereo() {
  if (!stereoStarted.load()) return;
  stereoStarted.store(false);
  if (pageFlipThread && pageFlipThread->joinable()) pageFlipThread->join();
  pageFlipThread.reset();
}

void CStereoControl::PageFlipLoop() {
  static const auto kSync = SyncPacket();
  try {
    while (stereoStarted.load()) {
      bool pageFlipped = true;
      {
        std::lock_guard<std::mutex> lock(*rendererLock);
        leftEye = !leftEye;
        if (renderer) {
          renderer->PresentEye(leftEye);
          pageFlipped = renderer->PageFlipped();
        }
      }
      {
        std::lock_guard<std::mutex> lock(*emitterLock);
        if (leftEye && pageFlipped && emitter &&
            !emitter->Write(kSync.data(), uint32_t(kSync.size()))) {
          RecordEmitterProblem();
        }
      }
    }
  } catch (...) {
    // A lock that cannot be taken ends the loop; the stop still joins it.
  }
}

}  // namespace velmora
