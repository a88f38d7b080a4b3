// Waveform output on an SDL2 audio device. SDL's callback plays the queued
// buffers in order, a buffer spanning as many callbacks as it needs, with
// the volume applied per channel as the samples are copied out, and silence
// when nothing is queued. Finished buffers go to a notifier thread of the
// output, which delivers the notices: never from inside SDL's callback, which
// runs with SDL's device lock held.
//
// A device SDL loses (SDL_AUDIODEVICEREMOVED; with PulseAudio, the server
// ended) it marks stopped, and goes on calling the callback as if it played:
// Write and GetPosition of such an output answer MMSYSERR_NODRIVER. SDL
// keeps one connection to a sound server for all its devices, made when the
// audio subsystem starts: a device is found again only once every output
// has closed and the subsystem started anew.
//
// Locks: an output's queueLock guards its play queue and the flags of the
// headers it has seen (taken by SDL's callback and by the operations);
// noticeLock guards the notices waiting for delivery. queueLock may be held
// when noticeLock is taken, never the other way round; neither is held while
// a notice is delivered or while SDL is called, but for the device's status,
// which takes no lock of SDL's. The block observer runs in SDL's callback
// under queueLock.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sdl/sdl_lock.h"
#include "platform/sdl/sdl_thread_data.h"
#include "platform/wave_out/wave_out_backends.h"
#include "platform/wave_out/wave_out_registry.h"

namespace velmora {

namespace {

constexpr uint32_t kMinSampleRate = 1000;
constexpr uint32_t kMaxSampleRate = 384000;
constexpr uint16_t kSdlBufferFrames = 1024;

bool IsSupportedFormat(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format.nChannels != 1 && format.nChannels != 2) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nSamplesPerSec < kMinSampleRate || format.nSamplesPerSec > kMaxSampleRate) {
    return false;
  }
  if (format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8) return false;
  return format.nAvgBytesPerSec == format.nSamplesPerSec * format.nBlockAlign;
}

struct Notice {
  uint32_t message = 0;
  WAVEHDR* header = nullptr;
};

// One block SDL's callback filled: when, how many frames the callbacks had
// filled before it (silence included) and how many of them came from the
// queued buffers, and how many of its own frames did.
struct Block {
  int64_t ns = 0;
  uint64_t filledBefore = 0;
  uint64_t before = 0;
  uint32_t frames = 0;
};
constexpr size_t kBlockHistory = 32;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct WaveOutOutput {
  WAVEFORMATEX format;
  WaveOutCallback callback = nullptr;
  uintptr_t instance = 0;
  SDL_AudioDeviceID device = 0;
  std::atomic<uint32_t> volume{kWaveFullVolume};

  std::mutex queueLock;
  std::deque<WAVEHDR*> playing;
  uint32_t playOffset = 0;  // bytes of playing.front() already played
  bool closed = false;
  // The played position: frames taken from the buffers since the open or
  // the last reset, the latest blocks, and how long a block's samples take
  // from the callback to the listener.
  uint64_t taken = 0;
  uint64_t filled = 0;
  uint64_t lastPosition = 0;
  Block blocks[kBlockHistory];
  size_t nextBlock = 0;
  int64_t latencyNs = 0;

  std::mutex noticeLock;
  std::condition_variable noticeChanged;
  std::deque<Notice> notices;
  uint64_t posted = 0;
  uint64_t delivered = 0;
  bool stopping = false;  // deliver what is posted, then end
  bool discard = false;   // end without delivering anything more
  std::thread notifier;
};

namespace {

// Under queueLock, with the output not closed (its device still SDL's).
bool DeviceLost(const WaveOutOutput& output) {
  return SDL_GetAudioDeviceStatus(output.device) == SDL_AUDIO_STOPPED;
}

// Under queueLock: the front buffer is finished; its notice goes to the notifier.
void FinishFront(WaveOutOutput& output) {
  WAVEHDR* header = output.playing.front();
  output.playing.pop_front();
  output.playOffset = 0;
  header->dwFlags = (header->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
  std::lock_guard<std::mutex> lock(output.noticeLock);
  output.notices.push_back(Notice{WOM_DONE, header});
  ++output.posted;
  output.noticeChanged.notify_all();
}

void PostNotice(WaveOutOutput& output, uint32_t message) {
  std::lock_guard<std::mutex> lock(output.noticeLock);
  output.notices.push_back(Notice{message, nullptr});
  ++output.posted;
  output.noticeChanged.notify_all();
}

uint16_t Gain(uint32_t volume, uint32_t channel, uint16_t channels) {
  const bool right = channels == 2 && channel == 1;
  return right ? RightVolume(volume) : LeftVolume(volume);
}

// Copies `bytes` whole samples to `to`, scaling each by its channel's gain;
// `firstSample` is the index of the first sample in the output stream.
void CopyScaled(uint8_t* to, const uint8_t* from, uint32_t bytes, uint32_t firstSample,
                const WAVEFORMATEX& format, uint32_t volume) {
  const uint16_t left = Gain(volume, 0, format.nChannels);
  const uint16_t right = Gain(volume, 1, format.nChannels);
  if (left == kWaveUnityGain && right == kWaveUnityGain) {
    std::memcpy(to, from, bytes);
    return;
  }
  const uint32_t sampleBytes = format.wBitsPerSample / 8;
  for (uint32_t i = 0; i * sampleBytes < bytes; ++i) {
    const uint32_t gain = ((firstSample + i) % format.nChannels) == 0 ? left : right;
    if (sampleBytes == 1) {
      const int32_t centred = int32_t(from[i]) - 128;
      to[i] = uint8_t(centred * int32_t(gain) / int32_t(kWaveUnityGain) + 128);
    } else {
      int16_t sample;
      std::memcpy(&sample, from + 2 * i, 2);
      sample = int16_t(int64_t(sample) * gain / int64_t(kWaveUnityGain));
      std::memcpy(to + 2 * i, &sample, 2);
    }
  }
}

// SDL's audio thread, with SDL's device lock held. The block is filled and
// shown to the observer before the buffers it finished are announced, so
// whoever waits for a buffer's WOM_DONE finds all of its samples observed.
void SDLCALL FillStream(void* userdata, Uint8* stream, int length) {
  auto& output = *static_cast<WaveOutOutput*>(userdata);
  const uint32_t sampleBytes = output.format.wBitsPerSample / 8;
  const uint32_t volume = output.volume.load();
  const uint32_t wanted = uint32_t(std::max(length, 0));
  std::lock_guard<std::mutex> lock(output.queueLock);
  uint32_t written = 0;
  size_t finished = 0;  // buffers at the front played to their end
  uint32_t offset = output.playOffset;
  while (finished < output.playing.size()) {
    const WAVEHDR* header = output.playing[finished];
    // Only whole samples play; a trailing partial sample is skipped.
    const uint32_t usable = header->dwBufferLength - header->dwBufferLength % sampleBytes;
    if (offset >= usable) {
      ++finished;
      offset = 0;
      continue;
    }
    if (written == wanted) break;
    const uint32_t bytes = std::min(usable - offset, wanted - written);
    CopyScaled(stream + written, reinterpret_cast<const uint8_t*>(header->lpData) + offset, bytes,
               written / sampleBytes, output.format, volume);
    written += bytes;
    offset += bytes;
  }
  const uint8_t silence = sampleBytes == 1 ? 0x80 : 0x00;
  std::memset(stream + written, silence, wanted - written);
  const uint32_t frames = written / std::max<uint32_t>(output.format.nBlockAlign, 1);
  output.blocks[output.nextBlock % kBlockHistory] =
      Block{SteadyNs(), output.filled, output.taken, frames};
  ++output.nextBlock;
  output.taken += frames;
  output.filled += wanted / std::max<uint32_t>(output.format.nBlockAlign, 1);
  if (const WaveOutBlockObserver observer = CurrentWaveOutBlockObserver()) {
    observer(stream, wanted, output.format);
  }
  for (size_t i = 0; i < finished; ++i) FinishFront(output);
  output.playOffset = offset;
}

// The output's notifier thread: delivers notices in the order they were posted.
void DeliverNotices(WaveOutOutput* output) {
  std::unique_lock<std::mutex> lock(output->noticeLock);
  for (;;) {
    output->noticeChanged.wait(
        lock, [output] { return output->discard || output->stopping || !output->notices.empty(); });
    if (output->discard) return;
    if (output->notices.empty()) return;  // stopping, and everything delivered
    const Notice notice = output->notices.front();
    output->notices.pop_front();
    lock.unlock();
    if (output->callback) {
      output->callback(output, notice.message, output->instance,
                       reinterpret_cast<uintptr_t>(notice.header), 0);
    }
    lock.lock();
    ++output->delivered;
    output->noticeChanged.notify_all();
  }
}

// Stops SDL's device and the notifier. With `deliverRest` the notices still
// waiting are delivered, then WOM_CLOSE; otherwise they are dropped.
void ShutDown(WaveOutOutput& output, bool deliverRest) {
  FreeSdlThreadDataAtExit();
  {
    std::lock_guard<std::mutex> lock(output.queueLock);
    output.closed = true;
  }
  // After this returns SDL's callback no longer runs.
  SDL_CloseAudioDevice(output.device);
  if (deliverRest) PostNotice(output, WOM_CLOSE);
  {
    std::lock_guard<std::mutex> lock(output.noticeLock);
    if (deliverRest) {
      output.stopping = true;
    } else {
      output.discard = true;
    }
    output.noticeChanged.notify_all();
  }
  output.notifier.join();
  std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// From the callback to the listener: the block the callback fills plays
// after the one playing meanwhile. SDL tells nothing of what a sound server
// behind it holds; with PulseAudio 16 through SDL 2.26 that was a few
// milliseconds (bench/run's e2e mode).
int64_t OutputLatencyNs(const SDL_AudioSpec& obtained) {
  if (obtained.freq <= 0) return 0;
  return int64_t(obtained.samples) * 1'000'000'000LL / obtained.freq;
}

class SdlWaveOut : public IWaveOut {
 public:
  ~SdlWaveOut() override {
    for (auto& [handle, output] : outputs.TakeAll()) ShutDown(*output, false);
  }

  MMRESULT Open(HWAVEOUT* handle, const WAVEFORMATEX& format, WaveOutCallback callback,
                uintptr_t instance) override {
    if (!handle) return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    if (!IsSupportedFormat(format)) return WAVERR_BADFORMAT;
    FreeSdlThreadDataAtExit();

    auto output = std::make_shared<WaveOutOutput>();
    output->format = format;
    output->callback = callback;
    output->instance = instance;
    {
      std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
      // A library must not take over the host's signals.
      SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_NODRIVER;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = int(format.nSamplesPerSec);
    wanted.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    wanted.channels = uint8_t(format.nChannels);
    wanted.samples = kSdlBufferFrames;
    wanted.callback = &FillStream;
    wanted.userdata = output.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    output->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output->device == 0) {
      std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return MMSYSERR_BADDEVICEID;
    }
    output->latencyNs = OutputLatencyNs(obtained);
    try {
      output->notifier = std::thread(&DeliverNotices, output.get());
    } catch (const std::system_error&) {
      SDL_CloseAudioDevice(output->device);
      std::lock_guard<std::recursive_mutex> lock(SdlGlobalLock());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return MMSYSERR_NOMEM;
    }
    PostNotice(*output, WOM_OPEN);
    outputs.Add(output);
    *handle = output.get();
    SDL_PauseAudioDevice(output->device, 0);
    return MMSYSERR_NOERROR;
  }

  MMRESULT PrepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::shared_ptr<WaveOutOutput> output;
    if (MMRESULT refused = outputs.FindForHeader(handle, header, size, &output)) return refused;
    std::lock_guard<std::mutex> lock(output->queueLock);
    header->dwFlags |= kWaveHeaderPrepared;
    return MMSYSERR_NOERROR;
  }

  MMRESULT UnprepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::shared_ptr<WaveOutOutput> output;
    if (MMRESULT refused = outputs.FindForHeader(handle, header, size, &output)) return refused;
    std::lock_guard<std::mutex> lock(output->queueLock);
    if (header->dwFlags & kWaveHeaderInQueue) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~kWaveHeaderPrepared;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Write(HWAVEOUT handle, WAVEHDR* header, uint32_t size) override {
    std::shared_ptr<WaveOutOutput> output;
    if (MMRESULT refused = outputs.FindForHeader(handle, header, size, &output)) return refused;
    if (header->dwBufferLength != 0 && !header->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(output->queueLock);
    if (output->closed) return MMSYSERR_INVALHANDLE;
    if (DeviceLost(*output)) return MMSYSERR_NODRIVER;
    if (!(header->dwFlags & kWaveHeaderPrepared)) return WAVERR_UNPREPARED;
    if (header->dwFlags & kWaveHeaderInQueue) return WAVERR_STILLPLAYING;
    header->dwFlags = (header->dwFlags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
    output->playing.push_back(header);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset(HWAVEOUT handle) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    // Waiting for its own deliveries would never end.
    if (std::this_thread::get_id() == output->notifier.get_id()) return MMSYSERR_ERROR;
    uint64_t target = 0;
    {
      std::lock_guard<std::mutex> lock(output->queueLock);
      while (!output->playing.empty()) FinishFront(*output);
      output->taken = 0;
      output->nextBlock = 0;
      output->lastPosition = 0;
      std::lock_guard<std::mutex> notices(output->noticeLock);
      target = output->posted;
    }
    std::unique_lock<std::mutex> lock(output->noticeLock);
    output->noticeChanged.wait(lock,
                               [&] { return output->discard || output->delivered >= target; });
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(HWAVEOUT handle) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (std::this_thread::get_id() == output->notifier.get_id()) return MMSYSERR_ERROR;
    {
      std::lock_guard<std::mutex> lock(output->queueLock);
      if (!output->playing.empty()) return WAVERR_STILLPLAYING;
    }
    if (!outputs.Remove(handle)) return MMSYSERR_INVALHANDLE;  // closed meanwhile
    ShutDown(*output, true);
    return MMSYSERR_NOERROR;
  }

  // SDL's callbacks come at the playing pace, each one late by however long
  // its thread waited for a CPU, never early: the earliest of the latest
  // blocks' (time - frames filled before it / rate) is when the first frame
  // was due, and the frame being heard now is the one due a latency ago.
  MMRESULT GetPosition(HWAVEOUT handle, uint64_t* frames) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (!frames) return MMSYSERR_INVALPARAM;
    const int64_t now = SteadyNs();
    std::lock_guard<std::mutex> lock(output->queueLock);
    if (output->closed) return MMSYSERR_INVALHANDLE;
    if (DeviceLost(*output)) return MMSYSERR_NODRIVER;
    const size_t count = std::min(output->nextBlock, kBlockHistory);
    const double rate = double(output->format.nSamplesPerSec);
    if (count == 0 || rate <= 0) {
      *frames = output->lastPosition;
      return MMSYSERR_NOERROR;
    }
    double origin = INFINITY;
    for (size_t i = 1; i <= count; ++i) {
      const Block& block = output->blocks[(output->nextBlock - i) % kBlockHistory];
      origin = std::min(origin, double(block.ns) - double(block.filledBefore) * 1e9 / rate);
    }
    const double due = (double(now - output->latencyNs) - origin) * rate / 1e9;
    uint64_t heard = output->blocks[(output->nextBlock - count) % kBlockHistory].before;
    for (size_t i = 1; i <= count; ++i) {
      const Block& block = output->blocks[(output->nextBlock - i) % kBlockHistory];
      if (due < double(block.filledBefore)) continue;
      const uint64_t into = uint64_t(due - double(block.filledBefore));
      heard = block.before + std::min<uint64_t>(into, block.frames);
      break;
    }
    output->lastPosition = std::max(output->lastPosition, heard);
    *frames = output->lastPosition;
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetVolume(HWAVEOUT handle, uint32_t* volume) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (!volume) return MMSYSERR_INVALPARAM;
    *volume = output->volume.load();
    return MMSYSERR_NOERROR;
  }

  MMRESULT SetVolume(HWAVEOUT handle, uint32_t volume) override {
    auto output = outputs.Find(handle);
    if (!output) return MMSYSERR_INVALHANDLE;
    output->volume.store(volume);
    return MMSYSERR_NOERROR;
  }

 private:
  WaveOutRegistry outputs;
};

}  // namespace

std::unique_ptr<IWaveOut> CreateSdlWaveOut() { return std::make_unique<SdlWaveOut>(); }

}  // namespace velmora
