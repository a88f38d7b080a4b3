// The two callbacks through which the engine delivers converted frames to
// its owner (the control object), and what the owner tells the engine back
// about its outputs, so that sound and picture reach the viewer together.
//
// A video frame is handed over: the receiver releases it with av_frame_free
// exactly once. An audio frame is lent for the call only: the engine releases
// it afterwards, so the receiver copies what it needs. Both carry their
// timestamp in `pts` with the stream's time base in `time_base`.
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
  // The output drops what it has queued and keeps the sound that follows
  // unplayed until soundRelease; `frame` (a converted audio frame) gives the
  // format should the output not exist yet. False when there is no open
  // output to hold. Audio stage thread, inside the audio hand-over's locks.
  bool (*soundHold)(void* owner, const AVFrame* frame) = nullptr;
  // Ends a hold: the kept sound older than fromUs is dropped, the rest
  // plays. Video stage thread; takes the owner's audioSinkLock.
  void (*soundRelease)(void* owner, int64_t fromUs) = nullptr;
  // The last picture that reached the window: its media time (INT64_MIN
  // before the first) and how long ago its present returned; false when no
  // display shows pictures. Video stage thread; no lock of the owner's.
  bool (*picturePresented)(void* owner, int64_t* mediaUs, int64_t* agoNs) = nullptr;
};

}  // namespace velmora
