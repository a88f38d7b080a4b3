// Scriptable waveform output for tests. While a FakeWaveOut exists,
// CreateWaveOut() makes layers that share its state; its destruction
// restores the real backend.
//
// The fake holds one output at a time. It records every call and the bytes
// of every queued buffer, fails any call with a chosen code, and returns
// queued buffers only when the test asks (ReturnNext/ReturnAll), delivering
// the WOM_DONE notice on the thread that asks. Reset returns every queued
// buffer on the caller's thread before it returns. A closed output, or one
// whose layer was destroyed, delivers nothing more.
//
// PlayInRealTime makes it an output that plays by itself instead: a thread
// of the fake takes the queued buffers in order at the format's rate on the
// steady clock and returns each one as it ends; GetPosition then answers the
// frames played less the output's latency (LatencyMs), which Deepen raises
// (the position holds still until the playing has caught up with it, as a
// sound path that grows deeper does). Without it GetPosition answers the
// frames of the buffers returned so far.
//
// Lose takes the device away: the open output is lost for good (its Write
// and GetPosition answer MMSYSERR_NODRIVER, its buffers stay with it until a
// Reset and it no longer plays), and Open answers MMSYSERR_NODRIVER until
// Restore brings the device back. GetPosition, asked at every picture, is
// scripted (WaveCall::Position) but not logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wave_out/wave_out.h"

namespace velmora::test {

enum class WaveCall {
  Open,
  Prepare,
  Unprepare,
  Write,
  Reset,
  Close,
  GetVolume,
  SetVolume,
  Position
};

class FakeWaveOut {
 public:
  static constexpr int kAlways = -1;

  struct WrittenBuffer {
    WAVEHDR* header = nullptr;
    std::vector<uint8_t> bytes;
  };

  FakeWaveOut();
  ~FakeWaveOut();
  FakeWaveOut(const FakeWaveOut&) = delete;
  FakeWaveOut& operator=(const FakeWaveOut&) = delete;

  // After `after` further calls of `call` succeed, the next `times` of them
  // (kAlways: every one) fail with `code`; the failing call changes nothing.
  void Fail(WaveCall call, MMRESULT code, int times = 1, int after = 0);

  // Returns the oldest buffer with the output through a WOM_DONE notice on
  // the calling thread; false when there is none or the output is closed.
  bool ReturnNext();
  // Returns every queued buffer; the number of notices delivered.
  int ReturnAll();
  // Delivers an arbitrary notice to the open output; false when closed.
  bool Deliver(uint32_t message, WAVEHDR* header);

  // Plays in real time from now on, with `latencyMs` between playing and
  // being heard; until the fake is destroyed.
  void PlayInRealTime(uint32_t latencyMs);
  // The sound path gets `ms` deeper.
  void Deepen(uint32_t ms);
  // While frozen, GetPosition answers the position it had when frozen, as a
  // driver that stops counting does; the playing goes on.
  void FreezePosition(bool frozen);
  // Frames heard, as GetPosition answers them now.
  uint64_t HeardFrames() const;
  // Playing in real time: each time the output ran out of sound and more
  // came after, how long it stayed silent (a reset or a close in between
  // is no gap).
  std::vector<std::chrono::microseconds> Gaps() const;

  // The device goes away, and comes back.
  void Lose();
  void Restore();

  std::vector<WrittenBuffer> Written() const;
  std::vector<WaveCall> Calls() const;
  size_t CallCount(WaveCall call) const;
  size_t QueuedCount() const;
  bool IsOpen() const;
  // Layers created by CreateWaveOut and not yet destroyed.
  int LiveLayers() const;
  WAVEFORMATEX OpenedFormat() const;
  uint32_t Volume() const;

  struct State;

 private:
  std::shared_ptr<State> state;
};

}  // namespace velmora::test
