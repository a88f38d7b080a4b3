// Waveform output device: plays interleaved PCM samples through the
// waveform-audio output with 10 buffers of 100000 samples. Free buffers wait
// as completion records in a first-in, first-out queue; bufferFreeEvent is
// signalled while the queue holds a record, and a write waits for it at most
// WriteTimeoutMs().
//
// Threading:
// - The writer (the audio sink, under its audioSinkLock) calls Open and
//   Write; destruction happens on the host's thread with the sink's locks held,
//   so no write and no volume operation runs then.
// - WaveOutProc runs on the output layer's notice thread; it takes
//   freeBuffersLock only.
// - GetOutputVolume and SetOutputVolume run on a host thread (under the
//   sink's volumeLock) at the same time as writes; they use waveOut,
//   waveOutLayer and the result fields only. Muting is the caller's: the
//   device only sets the volume word it is given.
// - freeBuffersLock guards freeBuffers and every change of bufferFreeEvent;
//   it is never held during a wait, a copy or a call into the output layer.
// - lastResult and lastErrorText are stored together under resultLock, so
//   concurrent records never mix; the last record wins. Reads need no lock.
//   resultLock is a leaf; the control object's lock table (stereo_control.h)
//   gives the order of the three locks here under the sink's.
// - Hold keeps what is written in the device instead of playing it: the
//   writer's side (under the sink's audioSinkLock) for a meeting, or any
//   thread (a host's Pause, under the sink's volumeLock) with keepQueued;
//   Release (any thread: the engine's stage steps, a host's Play, under the
//   sink's volumeLock) plays it at once from a chosen media time on; Discard
//   (a host thread, when no writer runs) drops everything. keptLock guards
//   the kept buffers and every change of the hold, and a write queues its
//   buffer under it, so a hold from another thread never lets a write play;
//   it is held for the output calls of a hold, a release and a write (Reset,
//   Write, GetPosition) and takes freeBuffersLock and stampsLock inside,
//   never the other way round, and is never held during a wait.
//   HeardMedia runs on any thread (the engine's video stage, under the sink's
//   volumeLock); stampsLock, a leaf, guards the media stamps of what is
//   queued.
// - lost is set by the writer or by HeardMedia, and read by any thread.
//
// A lost output (wave_out.h: its write or position call says the device is
// gone, or it keeps every buffer and its position stands still for
// kStillOutputMs after it has played) is never written to again: writes fail
// at once, without waiting (bufferFreeEvent stays set from then on, so that
// a write waiting meanwhile goes on), HeardMedia answers nothing heard and
// Hold nothing held. The owner closes the device and makes another.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event/event.h"
#include "platform/wave_out/wave_out.h"

namespace velmora {

class CWavePlaying;

// A free buffer, in the shape of the output's completion notice; only param1
// (the buffer's header) is used.
struct WaveCallbackRecord {
  HWAVEOUT waveOut = nullptr;
  uint32_t message = 0;
  CWavePlaying* instance = nullptr;
  WAVEHDR* param1 = nullptr;
  uintptr_t param2 = 0;
};

class CWaveBase {
 public:
  virtual ~CWaveBase();
};

class CWavePlaying : public CWaveBase {
 public:
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kOpen = 1;     // buffers prepared, nothing written yet
  static constexpr int32_t kPlaying = 2;  // at least one buffer written

  CWavePlaying(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample);
  ~CWavePlaying() override;
  CWavePlaying(const CWavePlaying&) = delete;
  CWavePlaying& operator=(const CWavePlaying&) = delete;

  // Opens the output and prepares every buffer; afterwards state is kOpen on
  // success and kClosed on failure. Only the first call does anything.
  void Open();
  bool PrepareBuffers();
  // Queues sampleCount samples (counted over all channels). More samples than
  // a buffer holds are spread over as many buffers as they need, each one
  // waiting for a free buffer in turn. False when any samples were dropped.
  // stampUs is the media time of the first sample in microseconds, which
  // HeardMedia reports back (kNoStamp: none).
  static constexpr int64_t kNoStamp = INT64_MIN;
  // While held with every buffer kept, how long a write waits for a release
  // before the oldest kept sound makes room: long enough that the reading,
  // stopped by the full audio stage meanwhile, does not run the kept sound
  // past the picture the hold waits for; short enough that a picture further
  // on than the kept sound is still reached.
  static constexpr std::chrono::milliseconds kHeldRoomWait{50};
  bool Write(const void* samples, uint32_t sampleCount, int64_t stampUs = kNoStamp);
  // Drops whatever is queued with the output, and keeps what is written from
  // now on in the device's buffers, unplayed, the newest ones when more
  // comes than they hold; false when the output is not open. Sound that
  // follows on from the last kept write (its stamp within kKeptStampSlackUs
  // of that write's end) shares its buffer up to kMaxKeptBufferUs, so the
  // buffers keep two seconds. With keepQueued (a pause) the sound queued and
  // not yet heard is kept instead of dropped, from the sample being heard
  // on; an output already held keeps what it has. Held again without it,
  // what the last hold kept goes too.
  static constexpr int64_t kKeptStampSlackUs = 1000;
  static constexpr int64_t kMaxKeptBufferUs = 200000;
  bool Hold(bool keepQueued = false);
  // Ends a hold at once: the kept samples older than fromUs are dropped and
  // the rest is queued for playing; when the first kept sound starts after
  // fromUs, the gap plays as silence first (up to one buffer), so that the
  // sound of fromUs is heard when it is due. kNoStamp plays all that is kept.
  void Release(int64_t fromUs);
  // Drops what is queued and what is kept, and ends any hold: the sound of a
  // movie that closes. Only while no write runs.
  void Discard();
  bool Holding() const { return holding.load(); }
  // The media time (us) of the sample being heard now; false when none is
  // (nothing stamped plays, the output is held or has run dry).
  bool HeardMedia(int64_t* mediaUs);
  // How many spans of queued sound the device keeps a record of.
  size_t QueuedSpanCount();
  // Resets, unprepares, releases and closes; false when a step failed (the
  // later steps are then left to destruction) or the output never opened.
  bool Close();
  static void WaveOutProc(HWAVEOUT handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                          uintptr_t param2);

  // The output is lost; the device only waits to be destroyed.
  bool Lost() const { return lost.load(); }
  // How long an output that has played may keep every buffer, its position
  // standing still, before it counts as lost. An output that has not played
  // since its open or last reset is not judged: a sound server may take
  // seconds to start a stream (PulseAudio's null sink up to two).
  static constexpr int64_t kStillOutputMs = 1500;

  // Volume word of the output (low 16 bits left, high 16 bits right); record
  // their result in lastResult/lastErrorText. On a device whose output never
  // opened they do nothing: GetOutputVolume stores 0 and returns a nonzero code.
  uint32_t GetOutputVolume(uint32_t* volume);
  uint32_t SetOutputVolume(uint32_t volume);

  // Longest wait of a write for a free buffer, in ms; 0 when the format has
  // no bytes per second (a write then fails at once).
  uint32_t WriteTimeoutMs() const;
  // Bytes of one sample buffer.
  uint32_t BufferBytes() const;

  std::atomic<const char*> lastErrorText{nullptr};
  std::atomic<MMRESULT> lastResult{MMSYSERR_NOERROR};
  std::unique_ptr<ManualResetEvent> bufferFreeEvent;
  std::unique_ptr<std::deque<WaveCallbackRecord>> freeBuffers;
  std::unique_ptr<std::mutex> freeBuffersLock;
  HWAVEOUT waveOut = nullptr;
  // Written by whichever thread queues under keptLock (the writer, a
  // release), read by any.
  std::atomic<int32_t> state{kClosed};
  int32_t prepared = 0;
  uint32_t bufferCount = 0;
  uint32_t samplesPerBuffer = 0;
  std::unique_ptr<std::unique_ptr<char[]>[]> buffers;
  std::unique_ptr<WAVEHDR[]> headers;
  WAVEFORMATEX format;
  // The output layer the handle belongs to; created by Open. Destroying it
  // ends every notice of the output.
  std::unique_ptr<IWaveOut> waveOutLayer;

 private:
  uint32_t TimeoutDivisor() const;
  // Stores a call's result, and the text of a nonzero one.
  void RecordResult(MMRESULT result);
  // A write found no buffer back within its whole wait: the output is lost
  // when its position has stood still, after playing, for kStillOutputMs.
  void CheckStillOutput();
  void MarkLost();
  // One pass of the write discipline for at most one buffer of samples.
  bool WriteBuffer(const char* bytes, uint32_t byteCount, int64_t stampUs);
  // A write while held: kept (true, *done set), refused (false, *done set),
  // or the hold ended meanwhile (*done clear: the write goes on as any).
  bool WriteHeld(const char* bytes, uint32_t byteCount, int64_t stampUs, bool* done);
  // A free buffer, or null when there is none.
  WAVEHDR* TakeFreeBuffer();
  void GiveBackFree(WAVEHDR* header);
  // Under keptLock: the oldest kept buffer, null when none is kept.
  WAVEHDR* TakeOldestKept();
  // Under keptLock: puts the sound on the end of the last kept buffer when it
  // follows on from it and fits; false otherwise.
  bool AppendToLastKept(const char* bytes, uint32_t byteCount, int64_t stampUs);
  // Under keptLock, right after a Reset: what the spans `queued` held beyond
  // frame `heard` (the output's position before the Reset) becomes kept
  // sound, in order; their buffers leave the free queue.
  struct Stamped;
  void KeepUnheard(const std::deque<Stamped>& queued, uint64_t heard,
                   const std::vector<WAVEHDR*>& withOutput);
  // Under keptLock: the buffers neither free nor kept, that is with the
  // output (no write holds one meanwhile: writes queue under keptLock).
  std::vector<WAVEHDR*> BuffersWithTheOutput();
  // Under keptLock: ends the hold, queueing the kept sound from fromUs on.
  void PlayKept(int64_t fromUs);
  // Under keptLock: silence of up to `us` in a free buffer, queued with the
  // stamp `stampUs` less its length; false when no buffer is free.
  bool QueueSilence(int64_t us, int64_t stampUs);
  // Under keptLock: every kept buffer goes back to the free queue.
  void DropKept();
  // Queues a filled buffer with the output and records its stamp.
  bool Queue(WAVEHDR* header, int64_t stampUs);
  int64_t FramesToUs(uint64_t frames) const;

  std::mutex resultLock;

  std::atomic<bool> lost{false};
  // Writer only: the position at the last write that waited in vain, and
  // since when (steady clock, ns) it has stood there.
  uint64_t stillPosition = 0;
  int64_t stillSinceNs = 0;

  // Under stampsLock: what was queued since the open or the last hold, as
  // frames from the start of that span, and the buffer that holds it; the
  // newest kMaxStampedSpans only (more than are ever queued at once, so the
  // record stays bounded however long sound plays without being asked for).
  struct Stamped {
    uint64_t start = 0;
    uint32_t frames = 0;
    int64_t stampUs = kNoStamp;
    WAVEHDR* header = nullptr;
  };
  static constexpr size_t kMaxStampedSpans = 256;
  std::mutex stampsLock;
  std::deque<Stamped> queuedStamps;
  uint64_t framesQueued = 0;
  // Under keptLock: the buffers kept by a hold, oldest first; `holding` is
  // changed under it and read anywhere.
  struct Kept {
    WAVEHDR* header = nullptr;
    int64_t stampUs = kNoStamp;
  };
  std::mutex keptLock;
  std::deque<Kept> kept;
  std::atomic<bool> holding{false};
};

// Fixed text recorded for a nonzero result code.
const char* WaveErrorText(MMRESULT result);

}  // namespace velmora
