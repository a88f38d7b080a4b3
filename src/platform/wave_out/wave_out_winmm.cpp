// Waveform output on the system's waveform-audio API: waveOutOpen on the
// wave mapper with a callback function, and the header, write, reset, close
// and volume calls of each output.
//
// - The layer's headers are not the system's: each prepared header of the
//   caller has a system header of its own (same buffer, its length copied at
//   every write) whose dwUser leads back to the caller's header.
// - The system delivers WOM_DONE on a thread of its own; the layer passes it
//   on from there, with no lock held, after updating the caller's flags.
//   WOM_OPEN and WOM_CLOSE are passed on as the system delivers them, which
//   may be inside Open and Close on the caller's thread.
// - Reset returns once every buffer the system took back has had its notice
//   delivered (the system may deliver them after waveOutReset returns).
// - Destroying the layer resets and closes every output still open with its
//   notices switched off, and waits for a notice being delivered to end.
// - A device removed makes the system's write and position calls fail
//   (MMSYSERR_NODRIVER), and may keep the buffers it had: once an output has
//   seen such a failure, the waits for its notices are short, so that closing
//   it does not hold its owner up for buffers that never come back.
// - The block observer sees each buffer as it is handed to the system, on the
//   writer's thread; the system applies the volume itself, so the observed
//   samples are those written.
//
// Our layer's constants share their names with the system header's macros,
// with the same values: wave_out.h is included before <mmsystem.h>, and from
// then on the names in this file are the system's macros.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/wave_out/wave_out_backends.h"
#include "platform/wave_out/wave_out_position.h"
#include "platform/wave_out/wave_out_registry.h"
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

namespace velmora {
namespace {

// Longest wait for the notices of a reset, and for a notice being delivered:
// the system delivers them at once; the bound only keeps a broken driver from
// hanging the caller.
constexpr auto kNoticeWait = std::chrono::seconds(5);
constexpr auto kLostNoticeWait = std::chrono::milliseconds(100);

}  // namespace

struct WaveOutOutput {
  WAVEFORMATEX format;
  ::HWAVEOUT native = nullptr;
  WaveOutCallback callback = nullptr;
  uintptr_t instance = 0;

  // Guards everything below.
  std::mutex lock;
  std::condition_variable changed;
  // The system header of every prepared header of the caller.
  std::map<WAVEHDR*, std::unique_ptr<::WAVEHDR>> prepared;
  int queued = 0;          // written buffers the system has not handed back
  int undelivered = 0;     // written buffers whose WOM_DONE is not yet delivered
  int delivering = 0;      // notices being delivered now
  DWORD noticeThread = 0;  // the system's thread while it delivers a notice
  bool silenced = false;   // no further notice reaches the callback
  bool lost = false;       // a write or position call said the device is gone
  // The system's 32-bit position counts, carried on since the last reset,
  // and the resets so far.
  PositionCount samples;
  PositionCount bytes;
  uint64_t resets = 0;
};

namespace {

// The system's thread; no lock of the layer is held when it calls.
void CALLBACK SystemNotice(::HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                           DWORD_PTR param2) {
  auto* output = reinterpret_cast<WaveOutOutput*>(instance);
  if (!output) return;
  WAVEHDR* header = nullptr;
  {
    std::lock_guard<std::mutex> lock(output->lock);
    if (message == WOM_DONE) {
      auto* system = reinterpret_cast<::WAVEHDR*>(param1);
      header = system ? reinterpret_cast<WAVEHDR*>(system->dwUser) : nullptr;
      if (!header) return;
      header->dwFlags = (header->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
      --output->queued;
    }
    if (output->silenced) {
      if (header) --output->undelivered;
      output->changed.notify_all();
      return;
    }
    ++output->delivering;
    output->noticeThread = GetCurrentThreadId();
  }
  if (output->callback) {
    output->callback(output, message, output->instance, reinterpret_cast<uintptr_t>(header),
                     uintptr_t(param2));
  }
  std::lock_guard<std::mutex> lock(output->lock);
  --output->delivering;
  if (header) --output->undelivered;
  output->changed.notify_all();
}

MMRESULT PrepareSystemHeader(WaveOutOutput& output, WAVEHDR* header, ::WAVEHDR* system) {
  *system = ::WAVEHDR{};
  system->lpData = header->lpData;
  system->dwBufferLength = header->dwBufferLength;
  system->dwUser = reinterpret_cast<DWORD_PTR>(header);
  return waveOutPrepareHeader(output.native, system, sizeof(::WAVEHDR));
}

class WinmmWaveOut : public IWaveOut {
 public:
  ~WinmmWaveOut() override {
    for (auto& [handle, output] : outputs.TakeAll()) ShutDown(*output);
  }

  MMRESULT Open(HWAVEOUT* handle, const WAVEFORMATEX& format, WaveOutCallback callback,
                uintptr_t instance) override {
    if (!handle) return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    auto output = std::make_shared<WaveOutOutput>();
    output->format = format;
    output->callback = callback;
    output->instance = instance;

    ::WAVEFORMATEX system{};
    system.wFormatTag = format.wFormatTag;
    system.nChannels = format.nChannels;
    system.nSamplesPerSec = format.nSamplesPerSec;
    system.nAvgBytesPerSec = format.nAvgBytesPerSec;
    system.nBlockAlign = format.nBlockAlign;
    system.wBitsPerSample = format.wBitsPerSample;
    system.cbSize = 0;
    const MMRESULT result = waveOutOpen(
        &output->native, WAVE_MAPPER, &system, reinterpret_cast<DWORD_PTR>(&SystemNotice),
        reinterpret_cast<DWORD_PTR>(output.get()), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) return result;
    outputs.Add(output);
    *handle = output.get();
    return MMSYSERR_NOERROR;
  }

  MMRESULT PrepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::shared_ptr<WaveOutOutput> output;
    if (MMRESULT refused = outputs.FindForHeader(handle, header, size, &output)) return refused;
    std::lock_guard<std::mutex> lock(output->lock);
    if (output->prepared.count(header)) return MMSYSERR_NOERROR;
    auto system = std::make_unique<::WAVEHDR>();
    const MMRESULT result = PrepareSystemHeader(*output, header, system.get());
    if (result != MMSYSERR_NOERROR) return result;
    output->prepared[header] = std::move(system);
    header->dwFlags |= kWaveHeaderPrepared;
    return MMSYSERR_NOERROR;
  }

  MMRESULT UnprepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::shared_ptr<WaveOutOutput> output;
    if (MMRESULT refused = outputs.FindForHeader(handle, header, size, &output)) return refused;
    std::lock_guard<std::mutex> lock(output->lock);
    auto it = output->prepared.find(header);
    if (it == output->prepared.end()) return MMSYSERR_NOERROR;
    if (header->dwFlags & kWaveHeaderInQueue) return WAVERR_STILLPLAYING;
    const MMRESULT result =
        waveOutUnprepareHeader(output->native, it->second.get(), sizeof(::WAVEHDR));
    if (result != MMSYSERR_NOERROR) return result;
    output->prepared.erase(it);
    header->dwFlags &= ~kWaveHeaderPrepared;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Write(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::shared_ptr<WaveOutOutput> output;
    if (MMRESULT refused = outputs.FindForHeader(handle, header, size, &output)) return refused;
    if (header->dwBufferLength != 0 && !header->lpData) return MMSYSERR_INVALPARAM;
    ::WAVEHDR* system = nullptr;
    {
      std::lock_guard<std::mutex> lock(output->lock);
      auto it = output->prepared.find(header);
      if (it == output->prepared.end()) return WAVERR_UNPREPARED;
      if (header->dwFlags & kWaveHeaderInQueue) return WAVERR_STILLPLAYING;
      system = it->second.get();
      // The system prepared the buffer as it was then: a moved or longer
      // buffer is prepared again.
      if (system->lpData != header->lpData || header->dwBufferLength > system->dwBufferLength) {
        waveOutUnprepareHeader(output->native, system, sizeof(::WAVEHDR));
        const MMRESULT result = PrepareSystemHeader(*output, header, system);
        if (result != MMSYSERR_NOERROR) {
          output->prepared.erase(it);
          header->dwFlags &= ~kWaveHeaderPrepared;
          return result;
        }
      }
      system->dwBufferLength = header->dwBufferLength;
      system->dwFlags &= ~WHDR_DONE;
      header->dwFlags = (header->dwFlags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
      ++output->queued;
      ++output->undelivered;
    }
    if (const WaveOutBlockObserver observer = CurrentWaveOutBlockObserver()) {
      observer(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength,
               output->format);
    }
    // Outside the lock: the system may hand the buffer back at once.
    const MMRESULT result = waveOutWrite(output->native, system, sizeof(::WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
      std::lock_guard<std::mutex> lock(output->lock);
      output->lost = output->lost || IsOutputLost(result);
      header->dwFlags &= ~kWaveHeaderInQueue;
      --output->queued;
      --output->undelivered;
      output->changed.notify_all();
    }
    return result;
  }

  MMRESULT Reset(HWAVEOUT handle) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (OnNoticeThread(*output)) return MMSYSERR_ERROR;  // would wait for itself
    const MMRESULT result = waveOutReset(output->native);
    if (result != MMSYSERR_NOERROR) return result;
    std::unique_lock<std::mutex> lock(output->lock);
    output->samples = PositionCount{};
    output->bytes = PositionCount{};
    ++output->resets;
    output->changed.wait_for(lock, NoticeWait(*output), [&] { return output->undelivered == 0; });
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(HWAVEOUT handle) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (OnNoticeThread(*output)) return MMSYSERR_ERROR;
    {
      // A buffer whose notice is being delivered is no longer with the
      // output; that delivery is waited for below.
      std::lock_guard<std::mutex> lock(output->lock);
      if (output->queued > 0) return WAVERR_STILLPLAYING;
    }
    const MMRESULT result = waveOutClose(output->native);
    if (result != MMSYSERR_NOERROR) return result;
    outputs.Remove(handle);
    WaitForDeliveries(*output);
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetPosition(HWAVEOUT handle, uint64_t* frames) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (!frames) return MMSYSERR_INVALPARAM;
    uint64_t resetsBefore = 0;
    {
      std::lock_guard<std::mutex> lock(output->lock);
      resetsBefore = output->resets;
    }
    // Asked without the layer's lock, which the system's thread takes to
    // deliver a notice.
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    const MMRESULT result = waveOutGetPosition(output->native, &time, sizeof(time));
    std::lock_guard<std::mutex> lock(output->lock);
    if (result != MMSYSERR_NOERROR) {
      output->lost = output->lost || IsOutputLost(result);
      return result;
    }
    if (output->resets != resetsBefore) {
      *frames = 0;  // a count from before a reset that came meanwhile
      return MMSYSERR_NOERROR;
    }
    if (time.wType == TIME_SAMPLES) {
      *frames = output->samples.Extend(time.u.sample);
    } else if (time.wType == TIME_BYTES && output->format.nBlockAlign > 0) {
      *frames = output->bytes.Extend(time.u.cb) / output->format.nBlockAlign;
    } else {
      return MMSYSERR_NOTSUPPORTED;
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetVolume(HWAVEOUT handle, uint32_t* volume) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (!volume) return MMSYSERR_INVALPARAM;
    DWORD value = 0;
    const MMRESULT result = waveOutGetVolume(output->native, &value);
    if (result == MMSYSERR_NOERROR) *volume = value;
    return result;
  }

  MMRESULT SetVolume(HWAVEOUT handle, uint32_t volume) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    return waveOutSetVolume(output->native, volume);
  }

 private:
  static bool OnNoticeThread(WaveOutOutput& output) {
    std::lock_guard<std::mutex> lock(output.lock);
    return output.delivering > 0 && output.noticeThread == GetCurrentThreadId();
  }

  // Under the output's lock.
  static std::chrono::milliseconds NoticeWait(const WaveOutOutput& output) {
    return output.lost ? kLostNoticeWait : kNoticeWait;
  }

  static void WaitForDeliveries(WaveOutOutput& output) {
    std::unique_lock<std::mutex> lock(output.lock);
    output.changed.wait_for(lock, NoticeWait(output),
                            [&] { return output.delivering == 0 && output.undelivered == 0; });
  }

  // Without notices: stop, hand back, unprepare and close.
  static void ShutDown(WaveOutOutput& output) {
    {
      std::lock_guard<std::mutex> lock(output.lock);
      output.silenced = true;
    }
    waveOutReset(output.native);
    {
      std::lock_guard<std::mutex> lock(output.lock);
      for (auto& [header, system] : output.prepared) {
        waveOutUnprepareHeader(output.native, system.get(), sizeof(::WAVEHDR));
      }
    }
    waveOutClose(output.native);
    WaitForDeliveries(output);
  }

  WaveOutRegistry outputs;
};

}  // namespace

std::unique_ptr<IWaveOut> CreateWinmmWaveOut() { return std::make_unique<WinmmWaveOut>(); }

}  // namespace velmora
