/*
 * Stands in for the waveform output device: the installed factory makes layers that work on one
 * shared State, which the test scripts and inspects from the other side. A layer call takes the
 * state's lock, looks for a scripted failure and checks its arguments before it changes the
 * output. Write queues a buffer and ReturnFront gives it back, whether the test, a Reset or the
 * player thread asks, advancing the position and sending the done notice. Notices run under the
 * lock, which is recursive so that a callback can call back into the layer.
 */
#include "fakes/fake_wave_out.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::test {

namespace {

// The outcome planned for one kind of call: `after` calls succeed, then `times` calls fail with
// `code`. A negative `times` is not counted down, so the failing has no end.
struct Script {
  MMRESULT code = MMSYSERR_NOERROR;
  int after = 0;
  int times = 0;
};

}  // namespace

// Shared by the test's FakeWaveOut and every layer it hands out. `lock` is
// held while a notice is delivered, so a layer's destruction waits for a
// delivery in progress and none starts after it.
struct FakeWaveOut::State {
  mutable std::recursive_mutex lock;
  std::map<WaveCall, Script> scripts;
  std::vector<WaveCall> calls;
  std::vector<WrittenBuffer> written;
  std::deque<WAVEHDR*> queued;
  bool open = false;
  const void* owner = nullptr;  // the layer holding the open output
  WaveOutCallback callback = nullptr;
  uintptr_t instance = 0;
  WAVEFORMATEX format;
  uint32_t volume = kWaveFullVolume;
  int liveLayers = 0;
  char handleTag = 0;
  // Frames of the buffers returned since the open or the last reset.
  uint64_t returnedFrames = 0;
  // The device is away (Lose), and the open output is lost.
  bool deviceGone = false;
  bool outputLost = false;

  // Real-time playing (PlayInRealTime): the player thread, when the front
  // buffer began to play, the latency and the position last answered.
  std::thread player;
  std::condition_variable_any changed;
  bool realTime = false;
  bool stopping = false;
  std::chrono::steady_clock::time_point frontSince;
  uint64_t latencyFrames = 0;
  uint64_t heard = 0;
  bool positionFrozen = false;
  // When the player thread played the last queued buffer out (none: it has
  // sound, or nothing has played since the open or the last reset).
  std::optional<std::chrono::steady_clock::time_point> dryFrom;
  std::vector<std::chrono::microseconds> gaps;

  uint32_t BlockAlign() const { return format.nBlockAlign ? format.nBlockAlign : 1; }

  // Under lock: frames played now, counting the part of the front buffer.
  uint64_t PlayedFrames() const {
    uint64_t played = returnedFrames;
    if (realTime && open && !outputLost && !queued.empty() && format.nSamplesPerSec) {
      const auto since = std::chrono::steady_clock::now() - frontSince;
      const uint64_t into =
          uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) *
          format.nSamplesPerSec / 1000000;
      // Capped at the buffer's own length, because the player thread may return it late and
      // returnedFrames then adds the whole. At 44100 Hz and 4 bytes a frame, a 17640-byte buffer
      // holds 4410 frames: 50 ms in counts 2205, 130 ms in counts 4410.
      played += std::min<uint64_t>(into, queued.front()->dwBufferLength / BlockAlign());
    }
    return played;
  }

  uint64_t Heard() {
    if (positionFrozen) return heard;
    const uint64_t played = PlayedFrames();
    const uint64_t now = played > latencyFrames ? played - latencyFrames : 0;
    // Keeps the position from falling when the latency grows. With 10000 frames played and a
    // latency of 4410 the answer is 5590; if the latency then becomes 8820, it stays 5590 until
    // more than 14410 frames have played.
    heard = std::max(heard, now);
    return heard;
  }

  // The player thread: returns the front buffer once its duration has passed.
  void Play() {
    std::unique_lock<std::recursive_mutex> guard(lock);
    while (!stopping) {
      if (!open || outputLost || queued.empty() || !format.nSamplesPerSec) {
        // The wait releases the lock so that other threads can queue or stop. Moving frontSince on
        // while idle keeps idle time from counting as playing time of the next buffer.
        changed.wait_for(guard, std::chrono::milliseconds(2));
        frontSince = std::chrono::steady_clock::now();
        continue;
      }
      const uint64_t frames = queued.front()->dwBufferLength / BlockAlign();
      const auto due =
          frontSince + std::chrono::microseconds(frames * 1000000 / format.nSamplesPerSec);
      if (std::chrono::steady_clock::now() < due) {
        changed.wait_until(guard, due);
        continue;
      }
      // The next buffer starts where this one ended, not when the thread woke, so late wake-ups
      // don't add up. This comes before the return because a callback that writes into the emptied
      // queue sets its own start time.
      frontSince = due;
      ReturnFront();
      // Checked after the notice: a callback that has already queued another buffer leaves no
      // silence to measure.
      if (queued.empty()) dryFrom = due;
    }
  }

  HWAVEOUT Handle() const { return reinterpret_cast<HWAVEOUT>(const_cast<char*>(&handleTag)); }

  // Logs the call and gives its scripted result (0 when not scripted).
  MMRESULT Enter(WaveCall call) {
    calls.push_back(call);
    return Scripted(call);
  }

  // With times 2 and after 1, the first call succeeds, the next two fail, and later ones succeed
  // again because `times` has reached 0.
  MMRESULT Scripted(WaveCall call) {
    auto it = scripts.find(call);
    if (it == scripts.end() || it->second.times == 0) return MMSYSERR_NOERROR;
    Script& script = it->second;
    if (script.after > 0) {
      --script.after;
      return MMSYSERR_NOERROR;
    }
    if (script.times > 0) --script.times;
    return script.code;
  }

  // Layers of one state see the same handle value, so the owner check is what turns away a layer
  // that did not open the output.
  bool Valid(HWAVEOUT handle, const void* layer) const {
    return open && handle == Handle() && owner == layer;
  }

  void Notify(uint32_t message, WAVEHDR* header) {
    if (callback) callback(Handle(), message, instance, reinterpret_cast<uintptr_t>(header), 0);
  }

  // The header is off the queue and marked done before the notice goes out, so the callback may
  // unprepare it or write it again at once; a rewritten one joins the back.
  bool ReturnFront() {
    if (!open || queued.empty()) return false;
    WAVEHDR* header = queued.front();
    queued.pop_front();
    returnedFrames += header->dwBufferLength / BlockAlign();
    header->dwFlags = (header->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
    Notify(WOM_DONE, header);
    return true;
  }
};

namespace {

using State = FakeWaveOut::State;

class FakeWaveOutLayer : public IWaveOut {
 public:
  explicit FakeWaveOutLayer(std::shared_ptr<State> shared) : state(std::move(shared)) {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    ++state->liveLayers;
  }

  // An output left open by its owner is closed here: nothing more reaches
  // its callback.
  ~FakeWaveOutLayer() override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    --state->liveLayers;
    if (state->owner == this) {
      state->open = false;
      state->owner = nullptr;
      state->callback = nullptr;
    }
  }

  MMRESULT Open(HWAVEOUT* handle, const WAVEFORMATEX& format, WaveOutCallback callback,
                uintptr_t instance) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT scripted = state->Enter(WaveCall::Open)) return scripted;
    if (!handle) return MMSYSERR_INVALPARAM;
    if (state->deviceGone) return MMSYSERR_NODRIVER;
    if (state->open) return MMSYSERR_ALLOCATED;
    state->open = true;
    state->outputLost = false;
    state->owner = this;
    state->callback = callback;
    state->instance = instance;
    state->format = format;
    // Pointers can be left here by a layer destroyed with buffers queued, since Close refuses
    // until the queue is empty.
    state->queued.clear();
    state->returnedFrames = 0;
    state->heard = 0;
    state->dryFrom.reset();
    *handle = state->Handle();
    // Sent last, so that the callback finds the output open and the handle already stored.
    state->Notify(WOM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
  }

  MMRESULT PrepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT refused = EnterHeaderCall(WaveCall::Prepare, handle, header, size)) {
      return refused;
    }
    header->dwFlags |= kWaveHeaderPrepared;
    return MMSYSERR_NOERROR;
  }

  MMRESULT UnprepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT refused = EnterHeaderCall(WaveCall::Unprepare, handle, header, size)) {
      return refused;
    }
    if (header->dwFlags & kWaveHeaderInQueue) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~kWaveHeaderPrepared;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Write(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT refused = EnterHeaderCall(WaveCall::Write, handle, header, size)) {
      return refused;
    }
    // Of the calls on an open output, only Write and GetPosition check for a lost one; its owner
    // can still reset it, unprepare the headers and close it.
    if (state->outputLost) return MMSYSERR_NODRIVER;
    if (!(header->dwFlags & kWaveHeaderPrepared)) return WAVERR_UNPREPARED;
    if (header->dwFlags & kWaveHeaderInQueue) return WAVERR_STILLPLAYING;
    header->dwFlags = (header->dwFlags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(header->lpData);
    state->written.push_back({header, {bytes, bytes + header->dwBufferLength}});
    if (state->queued.empty()) state->frontSince = std::chrono::steady_clock::now();
    // dryFrom is set only while the queue is empty, so frontSince has just been renewed and the
    // difference is the silence: dry at 200 ms and written to at 215 ms gives a gap of 15 ms.
    if (state->dryFrom) {
      state->gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
          state->frontSince - *state->dryFrom));
      state->dryFrom.reset();
    }
    state->queued.push_back(header);
    state->changed.notify_all();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset(HWAVEOUT handle) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT scripted = state->Enter(WaveCall::Reset)) return scripted;
    if (!state->Valid(handle, this)) return MMSYSERR_INVALHANDLE;
    while (state->ReturnFront()) {
    }
    state->returnedFrames = 0;
    state->heard = 0;
    state->dryFrom.reset();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(HWAVEOUT handle) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT scripted = state->Enter(WaveCall::Close)) return scripted;
    if (!state->Valid(handle, this)) return MMSYSERR_INVALHANDLE;
    if (!state->queued.empty()) return WAVERR_STILLPLAYING;
    // The notice must go out before the callback is cleared, or it would reach nobody.
    state->Notify(WOM_CLOSE, nullptr);
    state->open = false;
    state->owner = nullptr;
    state->callback = nullptr;
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetPosition(HWAVEOUT handle, uint64_t* frames) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT scripted = state->Scripted(WaveCall::Position)) return scripted;
    if (!state->Valid(handle, this)) return MMSYSERR_INVALHANDLE;
    if (!frames) return MMSYSERR_INVALPARAM;
    if (state->outputLost) return MMSYSERR_NODRIVER;
    *frames = state->Heard();
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetVolume(HWAVEOUT handle, uint32_t* volume) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT scripted = state->Enter(WaveCall::GetVolume)) return scripted;
    if (!state->Valid(handle, this)) return MMSYSERR_INVALHANDLE;
    if (!volume) return MMSYSERR_INVALPARAM;
    *volume = state->volume;
    return MMSYSERR_NOERROR;
  }

  MMRESULT SetVolume(HWAVEOUT handle, uint32_t volume) override {
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    if (const MMRESULT scripted = state->Enter(WaveCall::SetVolume)) return scripted;
    if (!state->Valid(handle, this)) return MMSYSERR_INVALHANDLE;
    state->volume = volume;
    return MMSYSERR_NOERROR;
  }

 private:
  // Under state->lock: the scripted result, then the checks of every header call.
  MMRESULT EnterHeaderCall(WaveCall call, HWAVEOUT handle, WAVEHDR* header, uint32_t size) {
    // Logged and scripted before the checks, so calls with a bad handle or header are counted as
    // well and use up the script.
    if (const MMRESULT scripted = state->Enter(call)) return scripted;
    if (!state->Valid(handle, this)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
  }

  std::shared_ptr<State> state;
};

}  // namespace

// The factory and each layer share ownership of the state, so a layer that outlives the
// FakeWaveOut still has one to work on.
FakeWaveOut::FakeWaveOut() : state(std::make_shared<State>()) {
  SetWaveOutFactory([shared = state] { return std::make_unique<FakeWaveOutLayer>(shared); });
}

FakeWaveOut::~FakeWaveOut() {
  SetWaveOutFactory(nullptr);
  {
    // The lock is released before the join: the thread needs it to see the flag and leave its
    // loop, so joining while holding it would never end.
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    state->stopping = true;
    state->changed.notify_all();
  }
  if (state->player.joinable()) state->player.join();
}

void FakeWaveOut::PlayInRealTime(uint32_t latencyMs) {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  // Reckoned in frames at the current format's rate: 100 ms at 48000 Hz is 4800 frames. A later
  // Open at another rate does not recompute it. Calling again changes the latency but starts no
  // second thread.
  state->latencyFrames = uint64_t(latencyMs) *
                         (state->format.nSamplesPerSec ? state->format.nSamplesPerSec : 44100) /
                         1000;
  if (state->realTime) return;
  state->realTime = true;
  state->frontSince = std::chrono::steady_clock::now();
  // The raw pointer stays valid because the destructor joins the thread before it lets go of its
  // own reference to the state.
  state->player = std::thread([shared = state.get()] { shared->Play(); });
}

void FakeWaveOut::Deepen(uint32_t ms) {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  const uint32_t rate = state->format.nSamplesPerSec ? state->format.nSamplesPerSec : 44100;
  state->latencyFrames += uint64_t(ms) * rate / 1000;
}

void FakeWaveOut::FreezePosition(bool frozen) {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  // Brings `heard` up to this moment first; otherwise the frozen position would be that of the
  // last query.
  if (frozen) state->Heard();
  state->positionFrozen = frozen;
}

uint64_t FakeWaveOut::HeardFrames() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->Heard();
}

void FakeWaveOut::Lose() {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  state->deviceGone = true;
  state->outputLost = state->open;
  state->changed.notify_all();
}

void FakeWaveOut::Restore() {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  // outputLost stays set: the owner has to close the output and open it again to play.
  state->deviceGone = false;
}

std::vector<std::chrono::microseconds> FakeWaveOut::Gaps() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->gaps;
}

void FakeWaveOut::Fail(WaveCall call, MMRESULT code, int times, int after) {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  // Replaces an earlier script for the same call, its counts included; a `times` of 0 cancels it.
  state->scripts[call] = Script{code, after, times};
}

bool FakeWaveOut::ReturnNext() {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->ReturnFront();
}

int FakeWaveOut::ReturnAll() {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  int returned = 0;
  while (state->ReturnFront()) ++returned;
  return returned;
}

bool FakeWaveOut::Deliver(uint32_t message, WAVEHDR* header) {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  if (!state->open) return false;
  state->Notify(message, header);
  return true;
}

std::vector<FakeWaveOut::WrittenBuffer> FakeWaveOut::Written() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->written;
}

std::vector<WaveCall> FakeWaveOut::Calls() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->calls;
}

size_t FakeWaveOut::CallCount(WaveCall call) const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  size_t count = 0;
  for (WaveCall logged : state->calls) count += logged == call;
  return count;
}

size_t FakeWaveOut::QueuedCount() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->queued.size();
}

// Stays true for a lost output until it is closed or its layer is destroyed.
bool FakeWaveOut::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->open;
}

int FakeWaveOut::LiveLayers() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->liveLayers;
}

// Format of the last successful open, kept after the output closes.
WAVEFORMATEX FakeWaveOut::OpenedFormat() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->format;
}

uint32_t FakeWaveOut::Volume() const {
  std::lock_guard<std::recursive_mutex> lock(state->lock);
  return state->volume;
}

}  // namespace velmora::test
