// Waveform-audio output: plays PCM buffers queued by the caller, in order,
// on the default output, and hands every finished buffer back through a
// completion notice.
//
// An output whose device goes away (unplugged, its sound server ended) is
// lost: from then on Write and GetPosition fail with a code for which
// IsOutputLost is true, whatever becomes of its queued buffers. Reset,
// UnprepareHeader and Close still end it without waiting for the device, and
// a new Open finds the device again once it is back; the lost output is
// closed first, as a backend may share one connection among its outputs.
//
// Threading:
// - Open, PrepareHeader, UnprepareHeader, Write, Reset and Close are called by
//   the owner of the output (the audio device's writer, and its destruction);
//   GetVolume and SetVolume may be called from another thread at the same
//   time. Every operation is safe to call concurrently with the others.
// - Notices (WOM_OPEN, WOM_DONE, WOM_CLOSE) are delivered on a thread of the
//   layer, never on a caller's thread and never while the layer holds a lock
//   that an operation takes. The callback must not call back into the layer.
//   (The Windows backend passes WOM_OPEN and WOM_CLOSE on as the system
//   delivers them, which may be inside Open and Close on the caller's thread.)
// - Reset returns before it ends only once every buffer it took back has had
//   its WOM_DONE notice delivered. Close delivers WOM_CLOSE and returns only
//   once no further notice can arrive. Destroying the layer object closes
//   every output still open on it without delivering further notices: after
//   the destructor returns, no notice reaches any callback and no queued
//   buffer is read again.
// - CreateWaveOut, SetWaveOutFactory and SetWaveOutBlockObserver may be
//   called from any thread; the factory hook is for test set-up. The layer's
//   door (wave_out.cpp, a LayerDoor of platform/layer_door.h) guards the hook
//   and the setting of the observer with its lock, and calls a test's factory
//   and the backend outside it, on the thread that called CreateWaveOut.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT WAVERR_SYNC = 35;

// What a lost output's Write and GetPosition answer: no driver (SDL, and the
// system when the device is removed) or the system's unspecified error.
inline constexpr bool IsOutputLost(MMRESULT result) {
  return result == MMSYSERR_NODRIVER || result == MMSYSERR_ERROR;
}

// Notice messages.
inline constexpr uint32_t WOM_OPEN = 955;
inline constexpr uint32_t WOM_CLOSE = 956;
inline constexpr uint32_t WOM_DONE = 957;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Volume word: low 16 bits left channel, high 16 bits right channel; 0 is
// silence and kWaveUnityGain (0xFFFF) on each channel. A mono output uses the
// low word.
inline constexpr uint32_t kWaveUnityGain = 0xFFFF;
inline constexpr uint16_t LeftVolume(uint32_t word) { return uint16_t(word & 0xFFFFu); }
inline constexpr uint16_t RightVolume(uint32_t word) { return uint16_t(word >> 16); }
inline constexpr uint32_t VolumeWord(uint16_t left, uint16_t right) {
  return (uint32_t(right) << 16) | left;
}
inline constexpr uint32_t kWaveFullVolume =
    VolumeWord(uint16_t(kWaveUnityGain), uint16_t(kWaveUnityGain));

// PCM format of an output.
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// Flags the layer keeps in WAVEHDR::dwFlags.
inline constexpr uint32_t kWaveHeaderDone = 0x01;      // returned by the output
inline constexpr uint32_t kWaveHeaderPrepared = 0x02;  // prepared, not yet unprepared
inline constexpr uint32_t kWaveHeaderInQueue = 0x10;   // with the output, notice not yet delivered

// One buffer handed to the output: dwBufferLength bytes from lpData.
struct WAVEHDR {
  char* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;
  uint32_t dwFlags = 0;
  WAVEHDR* lpNext = nullptr;
  uintptr_t reserved = 0;
};

struct WaveOutOutput;
// An open output; none (nullptr) when closed.
using HWAVEOUT = WaveOutOutput*;

// Completion callback: (handle, message, instance data given at open,
// param1, param2). For WOM_DONE param1 is the address of the returned WAVEHDR.
using WaveOutCallback = void (*)(HWAVEOUT handle, uint32_t message, uintptr_t instance,
                                 uintptr_t param1, uintptr_t param2);

class IWaveOut {
 public:
  virtual ~IWaveOut() = default;

  // Opens the default output for `format`; on success stores the handle in
  // *handle. Unsupported formats give WAVERR_BADFORMAT; no usable output
  // gives MMSYSERR_NODRIVER or MMSYSERR_BADDEVICEID.
  virtual MMRESULT Open(HWAVEOUT* handle, const WAVEFORMATEX& format, WaveOutCallback callback,
                        uintptr_t instance) = 0;
  // `size` is sizeof(WAVEHDR). Preparing twice is harmless; unpreparing a
  // header that was never prepared does nothing; a header still with the
  // output gives WAVERR_STILLPLAYING.
  virtual MMRESULT PrepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) = 0;
  virtual MMRESULT UnprepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) = 0;
  // Queues the whole prepared buffer behind those already queued. An
  // unprepared header gives WAVERR_UNPREPARED, a queued one WAVERR_STILLPLAYING.
  virtual MMRESULT Write(HWAVEOUT handle, WAVEHDR* header, uint32_t size) = 0;
  // Stops playing and returns every queued buffer with WOM_DONE.
  virtual MMRESULT Reset(HWAVEOUT handle) = 0;
  // Fails with WAVERR_STILLPLAYING while any buffer is with the output.
  virtual MMRESULT Close(HWAVEOUT handle) = 0;
  // Sample frames (one sample per channel) of the queued buffers that have
  // been heard since the output opened or was last reset: what the output
  // has taken from the buffers less what its device and any sound server
  // behind it still hold, advancing with the playing between the output's
  // own steps. Never decreases until the next reset.
  virtual MMRESULT GetPosition(HWAVEOUT handle, uint64_t* frames) = 0;
  virtual MMRESULT GetVolume(HWAVEOUT handle, uint32_t* volume) = 0;
  virtual MMRESULT SetVolume(HWAVEOUT handle, uint32_t volume) = 0;
};

std::unique_ptr<IWaveOut> CreateWaveOut();
using WaveOutFactory = std::function<std::unique_ptr<IWaveOut>()>;
// Tests only; an empty factory restores the real backend.
void SetWaveOutFactory(WaveOutFactory factory);

// Measurements only: `observer` sees every block of samples as the output's
// device takes it for playing (volume applied), on the layer's playing
// thread; it must return quickly and must not call into the layer. Null, the
// default, costs one atomic load per block.
using WaveOutBlockObserver = void (*)(const uint8_t* samples, uint32_t bytes,
                                      const WAVEFORMATEX& format);
void SetWaveOutBlockObserver(WaveOutBlockObserver observer);

}  // namespace velmora
