// CStereoControl: the object behind each handle. It owns the renderer, the
// engine, the emitter port and the audio device, guards each with its own
// mutex, fixes the order in which they are built and torn down, and keeps
// the handle's last error (stereo_control_errors.cpp), which only the C
// boundary turns into a code and UTF-16 text.
//
// Threads
//   host threads      every export
//   page-flip thread  PageFlipLoop, while the stereo display runs
//   video stage       HandleVideoFrame (engine's video stage consumer), and
//                     the engine's feedback SoundHeard, SoundRelease,
//                     PicturePresented
//   audio stage       HandleAudioFrame and the feedback's SoundHold and
//                     SoundRelease (engine's audio stage consumer)
//   host threads      also the feedback's SoundPause (the engine's Pause),
//                     SoundRelease (its Play) and SoundStop (its Close, once
//                     its stage threads have ended)
//   demux thread      HandleEngineFault (the engine's fault notice, under the
//                     engine's containerLock)
//   any thread        RecordError (the calls that cannot act, the page-flip
//                     loop's emitter writes, the sink's device), LastError
//
// clang-format off
// Locks (control object; each guards one component)
//   volumeLock     audioDevice's volume and mute state,  volume exports; the sink while it
//                  and what the host asked for them,     publishes or drops the device (outer);
//                  and its life for the feedback         teardown (outer); SoundHeard, SoundPause,
//                                                        SoundRelease, SoundStop
//   audioSinkLock  creating and feeding audioDevice      audio sink; teardown (inner)
//   engineLock     engine                                player exports; teardown
//   rendererLock   drawing and presenting                each flip; teardown (outer)
//   frameLock      handing frames to the renderer        HandleVideoFrame, close; teardown (inner)
//   emitterLock    emitter, comPortName,                 sync packet, port and packet exports; teardown
//                  emitterProblemRecorded
//   errorLock      lastError                             RecordError, ClearError, LastError: a leaf,
//                                                        taken last and held for a copy of the record
// Locks of the audio device (CWavePlaying, wave_playing.h), leaves taken under the sink's locks
//   freeBuffersLock  the free buffers                    writes; the output's completion notices
//   keptLock         the kept buffers, the hold          writes, hold, release, discard
//   stampsLock       the media stamps                    writes, hold; SoundHeard
//   resultLock       lastResult with lastErrorText       every output call's record of its result
// clang-format on
//
// Orders that hold two locks:
//   volumeLock -> audioSinkLock (teardown; the sink's first frame, which
//   publishes the device with the volume and mute the host asked for; the
//   sink's drop of a device whose output is lost, and the next one's
//   publishing). The sink opens and closes devices holding neither.
//   rendererLock -> frameLock (teardown only)
//   engine's videoScalerLock -> frameLock -> renderer's pendingLock (video frames)
//   engine's audioResamplerLock -> audioSinkLock -> device's freeBuffersLock (audio)
//   engine's audioResamplerLock -> audioSinkLock -> device's stampsLock (audio, hold)
//   engine's audioResamplerLock -> audioSinkLock -> device's keptLock -> freeBuffersLock
//   or stampsLock (writes, hold)
//   volumeLock -> device's keptLock -> freeBuffersLock or stampsLock (SoundPause,
//   SoundRelease, SoundStop; the device's output calls are made under keptLock)
//   engineLock -> volumeLock (SoundPause, SoundRelease and SoundStop from the engine's
//   Pause, Play and Close, under engineLock)
//   engine's audioResamplerLock -> volumeLock -> audioSinkLock (the device's publishing
//   and the drop of a lost one, from the sink or SoundHold)
//   engine's audioResamplerLock -> volumeLock (SoundRelease from the audio step)
//   volumeLock -> device's stampsLock (SoundHeard)
//   engine's audioResamplerLock -> audioSinkLock -> device's resultLock (audio: the
//   writes, the hold)
//   volumeLock -> device's resultLock (volume exports)
//   volumeLock -> audioSinkLock -> device's resultLock (the device's making,
//   the drop of a lost one, teardown)
//   rendererLock -> renderer's presentedLock (each flip; PicturePresented takes
//   presentedLock alone, a leaf)
//   audioSinkLock -> renderer's presentedLock (the first frame on a device made
//   after a loss, which starts with the picture shown)
//   rendererLock -> renderer's pendingLock (each flip; held for the upload or
//   the composition of a new picture, a few milliseconds at 1080p)
//   rendererLock -> display layer's claimsLock (a flip that makes or drops the
//   device; claimsLock is a leaf, see display.h)
//   engineLock, emitterLock, audioSinkLock (with what is held around it) or
//   the engine's containerLock -> errorLock (RecordError, from the calls,
//   the page-flip loop, the sink and the engine's fault notice; errorLock is
//   a leaf: nothing is taken while it is held, so none of them waits on more
//   than a copy of the record)
// The page-flip loop releases rendererLock before it takes emitterLock.
//
// Rules for hosts: StartStereo, StopStereo and the destructor never overlap
// each other; the destructor overlaps no other call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/frame_callbacks.h"

struct AVFrame;

namespace velmora {

// What the handle's last failure was, in the library's own terms; the C
// boundary gives each its VELMORA_ERROR_ code.
enum class ErrorKind {
  kNone,
  kNotFound,
  kAccess,
  kNotAMovie,
  kNoPlayableStream,
  kNetwork,
  kInvalidText,
  kNoSuchTrack,
  kNoMovie,
  kSoundDevice,
  kEmitterPort,
  kDecode,
  kInputEndedEarly,
};

// The last failure and its message, one line of narrow text (the text
// layer's encoding).
struct ErrorRecord {
  ErrorKind kind = ErrorKind::kNone;
  std::string message;
};

class CStereoRenderer;
class CEmitterPort;
class CFFPlayer;
class CWavePlaying;

class CStereoControl {
 public:
  explicit CStereoControl(uintptr_t window);
  ~CStereoControl();
  CStereoControl(const CStereoControl&) = delete;
  CStereoControl& operator=(const CStereoControl&) = delete;

  // Frame callbacks registered with the engine (frame_callbacks.h). The
  // video frame is handed over: HandleVideoFrame owns it and passes it to the
  // renderer or frees it. The audio frame is lent for the call only.
  static void HandleVideoFrame(void* owner, AVFrame* frame);
  static void HandleAudioFrame(void* owner, const AVFrame* frame);

  // Page-flip loop.
  void StartStereo();
  void StopStereo();
  bool IsStereoStarted() const { return stereoStarted.load(); }

  // Emitter link.
  void SetCOMPort(const std::u16string& portName);
  void SetGlassesTimeOffset(int32_t value);
  void SetTransparentTimePercent(int32_t value);
  // Under emitterLock, after the port failed to open or a write failed: its
  // Problem() becomes the last error, once per port.
  void RecordEmitterProblem();

  // Audio sink and volume. The host's volume and mute are kept before the
  // device exists and applied when the first frame makes it. A device whose
  // output is lost is replaced, keeping them.
  void WriteAudioFrame(const AVFrame* frame);
  // Longest time between two attempts to open a new device after a loss,
  // while frames come.
  static constexpr int64_t kAudioReopenIntervalMs = 1000;
  // Most silence the first sound on such a device waits by for its picture.
  static constexpr int64_t kMaxResumeSilenceUs = 1000000;
  // What the engine asks of the outputs (frame_callbacks.h, OutputFeedback).
  static bool SoundHeard(void* owner, int64_t* mediaUs);
  static bool SoundHold(void* owner, const AVFrame* frame, bool keepQueued);
  static void SoundPause(void* owner, bool keepQueued);
  static void SoundRelease(void* owner, int64_t fromUs);
  static void SoundStop(void* owner);
  static bool PicturePresented(void* owner, int64_t* mediaUs, int64_t* agoNs);
  void Mute(int32_t mute);
  int32_t GetVolume();
  void SetVolume(int32_t volume);

  // Closing a movie: drop the frame waiting for upload, then close the engine.
  void ClosePlayer();

  // The player calls that record their failures (stereo_control_errors.cpp):
  // opening a movie (a successful open clears the record, one with nothing
  // to play records that), choosing a track, and the calls that need a
  // movie, which record kNoMovie without one. Each under engineLock.
  void OpenPlayer(const std::u16string& path);
  void SelectAudioTrack(int32_t track);
  // Under engineLock: the open engine, or null after recording kNoMovie.
  CFFPlayer* OpenEngineOrRecord();

  // The handle's last error (stereo_control_errors.cpp). Any thread; each
  // takes errorLock alone.
  void RecordError(ErrorKind kind, std::string message);
  void ClearError();
  ErrorRecord LastError();
  // The engine's fault notice (frame_callbacks.h): demux thread.
  static void HandleEngineFault(void* owner, EngineProblem problem, const std::string& message);
  // The sink's device could not be opened, or a write to it failed: recorded
  // as kSoundDevice with the output's text, once until a write succeeds
  // again (soundProblemRecorded). Under audioSinkLock.
  void RecordSoundProblem(const CWavePlaying& device, bool opening);

  // Fields, one block for each lock or thread that may touch them (the lock
  // table at the top).

  // Set by the constructor and left alone until the destructor: any thread
  // reads them.
  uintptr_t window;
  std::unique_ptr<std::mutex> volumeLock;
  std::unique_ptr<std::mutex> audioSinkLock;
  std::unique_ptr<std::mutex> engineLock;
  std::unique_ptr<std::mutex> rendererLock;
  std::unique_ptr<std::mutex> frameLock;
  std::unique_ptr<std::mutex> emitterLock;
  std::unique_ptr<std::mutex> errorLock;

  // Under rendererLock for drawing and presenting, under frameLock for
  // handing it frames; made by the constructor, destroyed by the destructor
  // under both. PicturePresented reads it alone while the loop runs.
  std::unique_ptr<CStereoRenderer> renderer;

  // Under engineLock.
  std::unique_ptr<CFFPlayer> engine;

  // Under emitterLock. emitterProblemRecorded: the port's loss is in the
  // error record, which a port that keeps failing does not write again.
  std::u16string comPortName;
  std::unique_ptr<CEmitterPort> emitter;
  bool emitterProblemRecorded = false;

  // Under errorLock.
  ErrorRecord lastError;

  // Written with volumeLock and audioSinkLock both held, read under either:
  // the sink under audioSinkLock, the volume operations and the feedback
  // under volumeLock.
  // The device, published once constructed and opened; none from the loss
  // of its output until another opens.
  std::atomic<CWavePlaying*> audioDevice{nullptr};
  // Set when teardown destroys the audio device: a frame that still arrives
  // then must not create a new one.
  bool audioTornDown = false;
  // Under audioSinkLock: the device's failure is in the error record, which
  // a device that keeps failing does not write again until a write succeeds.
  bool soundProblemRecorded = false;

  // Under audioSinkLock: an output was lost, so a new device is made only
  // once it opens, and not before the time set (steady clock, ns); the
  // device made after it starts its sound with the picture shown.
  bool audioOutputLost = false;
  int64_t audioReopenAtNs = 0;
  bool audioResumeWithPicture = false;

  // Under volumeLock: what the host last asked, kept for a device made
  // later: the volume (0 to 65535; -1: never set) and whether it is muted.
  int32_t askedVolume = -1;
  bool askedMute = false;
  // Under volumeLock: the device's output is muted (its volume word is 0),
  // and the volume of each channel that unmuting restores.
  bool outputMuted = false;
  uint16_t savedVolumeLeft = 0;
  uint16_t savedVolumeRight = 0;
  // Under volumeLock: from the loss of an output until the next device is
  // made, the volume word that device gets (0 while muted), which the
  // volume operations act on meanwhile.
  bool carryingVolume = false;
  uint32_t carriedVolume = 0;

  // Host threads: StartStereo, StopStereo and the destructor (which never
  // overlap) start and join the page-flip thread; the loop runs while
  // stereoStarted is set, and any thread reads it.
  std::atomic<bool> stereoStarted{false};
  std::unique_ptr<std::thread> pageFlipThread;

  // Page-flip thread only (under rendererLock): the eye it showed last.
  bool leftEye = true;

 private:
  void PageFlipLoop();
  // The sink, before each frame or hold, holding no lock: makes the device
  // on the first frame, and after a loss drops it and makes another.
  void PrepareAudioDevice(const AVFrame* frame);
  void DropLostAudioDevice();
  void ResumeWithPicture(CWavePlaying* device, const AVFrame* frame);
  // Makes and opens a device and publishes it under volumeLock and
  // audioSinkLock with the volume and mute the host asked for, or after a
  // loss those of the lost output.
  void CreateAudioDevice(const AVFrame* frame, uint16_t bits);
  // Under volumeLock, on a device whose output is open, or on none while the
  // volume of a lost one is carried.
  bool HasOutputVolume(CWavePlaying* device) const;
  uint32_t GetVolumeWord(CWavePlaying* device, uint32_t* word);
  void SetVolumeWord(CWavePlaying* device, uint32_t word);
  void MuteOutput(CWavePlaying* device, int32_t savedVolume);
};

}  // namespace velmora
