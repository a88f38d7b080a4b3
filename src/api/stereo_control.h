// CStereoControl: the object behind each handle. It owns the renderer, the
// engine, the emitter port and the audio device, guards each with its own
// mutex, and fixes the order in which they are built and torn down.
//
// Threads
//   host threads      every export
//   page-flip thread  PageFlipLoop, while the stereo display runs
//   video stage       HandleVideoFrame (engine's video stage consumer), with
//                     LaySubtitles, and the engine's feedback SoundHeard,
//                     SoundRelease, PicturePresented
//   audio stage       HandleAudioFrame and the feedback's SoundHold and
//                     SoundRelease (engine's audio stage consumer)
//   host threads      also the feedback's SoundStop (the engine's Close, once
//                     its stage threads have ended)
//
// clang-format off
// Locks (control object; each guards one component)
//   volumeLock     audioDevice's volume and mute state,  volume exports; the sink while it
//                  and what the host asked for them,     makes the device (outer); teardown (outer);
//                  and its life for the feedback         SoundHeard, SoundRelease, SoundStop
//   audioSinkLock  creating and feeding audioDevice      audio sink; teardown (inner)
//   engineLock     engine                                player exports; teardown
//   rendererLock   drawing and presenting                each flip; teardown (outer)
//   frameLock      handing frames to the renderer        HandleVideoFrame, close; teardown (inner)
//   emitterLock    emitter, comPortName                  sync packet, port and packet exports; teardown
// Locks of the audio device (CWavePlaying, wave_playing.h), leaves taken under the sink's locks
//   freeBuffersLock  the free buffers                    writes; the output's completion notices
//   keptLock         the kept buffers, the hold          held writes, hold, release, discard
//   stampsLock       the media stamps                    writes, hold; SoundHeard
//   resultLock       lastResult with lastErrorText       every output call's record of its result
// clang-format on
//
// Orders that hold two locks:
//   volumeLock -> audioSinkLock (teardown; the sink's first frame, which makes
//   the device and gives it the volume and mute the host asked for)
//   rendererLock -> frameLock (teardown only)
//   engine's videoScalerLock -> frameLock -> renderer's pendingLock (video frames)
//   engine's audioResamplerLock -> audioSinkLock -> device's freeBuffersLock (audio)
//   engine's audioResamplerLock -> audioSinkLock -> device's stampsLock (audio, hold)
//   engine's audioResamplerLock -> audioSinkLock -> device's keptLock -> freeBuffersLock
//   or stampsLock (held writes, hold)
//   volumeLock -> device's keptLock -> freeBuffersLock or stampsLock (SoundRelease,
//   SoundStop; the device's output calls are made under keptLock)
//   engineLock -> volumeLock (SoundStop, from the engine's Close under engineLock)
//   engine's audioResamplerLock -> volumeLock -> audioSinkLock (the first audio frame,
//   also when SoundHold makes the device)
//   engine's audioResamplerLock -> volumeLock (SoundRelease from the audio step)
//   volumeLock -> device's stampsLock (SoundHeard)
//   engine's audioResamplerLock -> audioSinkLock -> device's resultLock (audio: the
//   writes, the hold)
//   volumeLock -> device's resultLock (volume exports)
//   volumeLock -> audioSinkLock -> device's resultLock (the device's making,
//   teardown)
//   rendererLock -> renderer's presentedLock (each flip; PicturePresented takes
//   presentedLock alone, a leaf)
//   rendererLock -> renderer's pendingLock (each flip; held for the upload or
//   the composition of a new picture, a few milliseconds at 1080p)
//   rendererLock -> display layer's claimsLock (a flip that makes or drops the
//   device; claimsLock is a leaf, see display.h)
//   engine's videoScalerLock -> engine's subtitles' tracksLock (LaySubtitles:
//   the subtitle drawn for the picture handed over, before frameLock)
//   engineLock -> engine's subtitles' tracksLock (the subtitle exports)
//   RedrawSubtitles (host threads, no lock held) takes the subtitles'
//   tracksLock, then the renderer's pendingLock, one after the other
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

struct AVFrame;

namespace velmora {

class CStereoRenderer;
class CSubtitles;
enum class SubtitleFileFailure;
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

  // Audio sink and volume. The host's volume and mute are kept before the
  // device exists and applied when the first frame makes it.
  void WriteAudioFrame(const AVFrame* frame);
  // What the engine asks of the outputs (frame_callbacks.h, OutputFeedback).
  static bool SoundHeard(void* owner, int64_t* mediaUs);
  static bool SoundHold(void* owner, const AVFrame* frame, bool keepQueued);
  static void SoundRelease(void* owner, int64_t fromUs);
  static void SoundStop(void* owner);
  static bool PicturePresented(void* owner, int64_t* mediaUs, int64_t* agoNs);
  void Mute(int32_t mute);
  int32_t GetVolume();
  void SetVolume(int32_t volume);

  // Closing a movie: drop the frame waiting for upload, then close the engine.
  void ClosePlayer();

  // Subtitles (stereo_control_subtitles.cpp). LaySubtitles lays the shown
  // subtitle into a picture before it goes to the renderer (video stage);
  // RedrawSubtitles lays it anew into the picture kept, after the track, the
  // depth, the stereo source or the layout changed (host threads, no lock
  // held); NoteSubtitleFileRefused is where a refused file is noticed.
  void LaySubtitles(AVFrame* frame);
  void RedrawSubtitles();
  void NoteSubtitleFileRefused(SubtitleFileFailure failure);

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

  // Under rendererLock for drawing and presenting, under frameLock for
  // handing it frames; made by the constructor, destroyed by the destructor
  // under both. PicturePresented reads it alone while the loop runs.
  std::unique_ptr<CStereoRenderer> renderer;

  // Under engineLock.
  std::unique_ptr<CFFPlayer> engine;
  // The engine's subtitle tracks, synchronised by themselves: set by the
  // constructor, valid while the engine is (its threads and every export).
  CSubtitles* subtitles = nullptr;

  // Under emitterLock.
  std::u16string comPortName;
  std::unique_ptr<CEmitterPort> emitter;

  // Written with volumeLock and audioSinkLock both held, read under either:
  // the sink under audioSinkLock, the volume operations and the feedback
  // under volumeLock.
  // The device, published once constructed and opened.
  std::atomic<CWavePlaying*> audioDevice{nullptr};
  // Set when teardown destroys the audio device: a frame that still arrives
  // then must not create a new one.
  bool audioTornDown = false;

  // Under volumeLock: what the host last asked, kept for a device made
  // later: the volume (0 to 65535; -1: never set) and whether it is muted.
  int32_t askedVolume = -1;
  bool askedMute = false;
  // Under volumeLock: the device's output is muted (its volume word is 0),
  // and the volume of each channel that unmuting restores.
  bool outputMuted = false;
  uint16_t savedVolumeLeft = 0;
  uint16_t savedVolumeRight = 0;

  // Host threads: StartStereo, StopStereo and the destructor (which never
  // overlap) start and join the page-flip thread; the loop runs while
  // stereoStarted is set, and any thread reads it.
  std::atomic<bool> stereoStarted{false};
  std::unique_ptr<std::thread> pageFlipThread;

  // Page-flip thread only (under rendererLock): the eye it showed last.
  bool leftEye = true;

 private:
  void PageFlipLoop();
  // The sink's first frame (or the first hold): makes and opens the device
  // with the volume and mute the host asked for, under volumeLock and
  // audioSinkLock.
  void CreateAudioDevice(const AVFrame* frame, uint16_t bits);
  // Under volumeLock, on a device whose output is open.
  void MuteOutput(CWavePlaying* device, int32_t savedVolume);
};

}  // namespace velmora
