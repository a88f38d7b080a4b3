// The two callbacks through which the engine delivers converted frames to
// its owner (the control object), and what the owner tells the engine back
// about its outputs, so that sound and picture reach the viewer together.
//
// A video frame is handed over: the receiver releases it with av_frame_free
// exactly once. An audio frame is lent for the call only: the engine releases
// it afterwards, so the receiver copies what it needs. Both carry their
// timestamp in `pts` with the stream's time base in `time_base`; a video
// frame's `best_effort_timestamp` is when it is meant to be seen (its
// timestamp, a decoding one, plus the stream's reordering delay), in the
// same time base.
#pragma once

#include <cstdint>

struct AVFrame;

namespace velmora {

// The receiver owns the video frame: not const, it frees it.
using VideoFrameCallback = void (*)(void* owner, AVFrame* frame);
// The audio frame is only lent: the receiver reads it.
using AudioFrameCallback = void (*)(void* owner, const AVFrame* frame);

// Optional; any member may be null. Times are media microseconds (a frame's
// timestamp in its stream's time base, converted) and steady-clock
// nanoseconds (conversions.h, SteadyNowNs).
struct OutputFeedback {
  // The media time of the sound being heard now; false when none is (no
  // device, nothing stamped playing, the output held or run dry). Video
  // stage thread; takes the owner's volumeLock.
  bool (*soundHeard)(void* owner, int64_t* mediaUs) = nullptr;
  // The output stops playing and keeps the sound written from now on
  // unplayed until soundRelease; what it has queued is dropped, or with
  // keepQueued (a pause, or play resuming from one) kept from the sample
  // being heard on, and an output already held then keeps what it has.
  // `frame` (a converted audio frame) gives the format should the output not
  // exist yet; null makes none. False when there is no open output to hold.
  // Audio stage thread, inside the audio hand-over's locks.
  bool (*soundHold)(void* owner, const AVFrame* frame, bool keepQueued) = nullptr;
  // Ends a hold at once: the kept sound older than fromUs is dropped, the
  // rest plays (a gap before it as silence). Video or audio stage thread;
  // takes the owner's volumeLock.
  void (*soundRelease)(void* owner, int64_t fromUs) = nullptr;
  // The movie closed: the output drops what it queued and kept. A host
  // thread, once the stage threads have ended; takes the owner's volumeLock.
  void (*soundStop)(void* owner) = nullptr;
  // The last picture that reached the window: its media time (INT64_MIN
  // before the first) and how long ago its present returned; false when no
  // display shows pictures. Video stage thread; no lock of the owner's.
  bool (*picturePresented)(void* owner, int64_t* mediaUs, int64_t* agoNs) = nullptr;
};

}  // namespace velmora
