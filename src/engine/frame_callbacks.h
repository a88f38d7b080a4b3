// The two callbacks through which the engine delivers converted frames to
// its owner (the control object), what the owner tells the engine back
// about its outputs, so that sound and picture reach the viewer together,
// and the notice through which the engine's threads tell the owner of the
// faults they find.
//
// A video frame is handed over: the receiver releases it with av_frame_free
// exactly once. An audio frame is lent for the call only: the engine releases
// it afterwards, so the receiver copies what it needs. Both carry their
// timestamp in `pts` with the stream's time base in `time_base`.
#pragma once

#include <cstdint>
#include <string>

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
  // A pause: the output stops playing now and keeps what is written next
  // until soundRelease; what it has not played yet it keeps with keepQueued
  // (an output already held then keeps what it has), else drops. A host
  // thread, under the owner's engineLock; takes the owner's volumeLock,
  // never a lock a write holds while it waits.
  void (*soundPause)(void* owner, bool keepQueued) = nullptr;
  // Ends a hold at once: the kept sound older than fromUs is dropped, the
  // rest plays (a gap before it as silence). Video or audio stage thread, or
  // a host's Play; takes the owner's volumeLock.
  void (*soundRelease)(void* owner, int64_t fromUs) = nullptr;
  // The movie closed: the output drops what it queued and kept. A host
  // thread, once the stage threads have ended; takes the owner's volumeLock.
  void (*soundStop)(void* owner) = nullptr;
  // The last picture that reached the window: its media time (INT64_MIN
  // before the first) and how long ago its present returned; false when no
  // display shows pictures. Video stage thread; no lock of the owner's.
  bool (*picturePresented)(void* owner, int64_t* mediaUs, int64_t* agoNs) = nullptr;
};

// What keeps a movie from playing, in the engine's terms: Open's answer
// (engine_problems.h) or a fault one of its threads found while playing.
enum class EngineProblem {
  kNone,
  kNotFound,          // Open: no such file, or the server has none
  kAccess,            // Open: not permitted to read it
  kNotAMovie,         // Open: nothing FFmpeg recognises, a folder, an empty file
  kNoPlayableStream,  // Open: opened, but no video or audio stream has a decoder
  kNetwork,           // Open: refused, unreachable, no answer within the bound;
                      // playing: a read that got no data for the bound
  kDecode,            // playing: a run of pictures or sound that fail to decode
  kInputEndedEarly,   // playing: the input ended before the movie's end, or failed
};

// A fault found while the movie plays, with its message in one line (narrow
// text). Called on the demux thread with the engine's containerLock held
// (inside FFmpeg's read, for a read that stalls): the receiver takes leaf
// locks only, never an engine lock, and returns at once. Set before the
// first Open, like the feedback.
using FaultNotice = void (*)(void* owner, EngineProblem problem, const std::string& message);

}  // namespace velmora
