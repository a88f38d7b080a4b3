// Waveform output device: opening and preparing the 10 buffers, the write
// discipline over the free-buffer queue, completion notices, closing, and the
// output's volume word.
#include "audio/wave_playing.h"

#include <algorithm>
#include <cstring>

namespace velmora {

const char* WaveErrorText(MMRESULT result) {
  switch (result) {
    case MMSYSERR_BADDEVICEID:
      return "Specified device identifier is out of range.";
    case MMSYSERR_ALLOCATED:
      return "Specified resource is already allocated.";
    case MMSYSERR_NODRIVER:
      return "No device driver is present.";
    case MMSYSERR_NOMEM:
      return "Unable to allocate or lock memory.";
    case MMSYSERR_NOTSUPPORTED:
      return "Specified device is synchronous and does not support pausing.";
    case WAVERR_BADFORMAT:
      return "Attempted to open with an unsupported waveform-audio format.";
    case WAVERR_STILLPLAYING:
      return "The buffer pointed to by the pwh parameter is still in the queue.";
    case WAVERR_UNPREPARED:
      return "The buffer pointed to by the pwh parameter hasn't been prepared.";
    case WAVERR_SYNC:
      return "The device is synchronous but waveOutOpen was called without using the "
             "WAVE_ALLOWSYNC flag.";
    default:
      return "Unspecified error";
  }
}

CWaveBase::~CWaveBase() = default;

CWavePlaying::CWavePlaying(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample) {
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = samplesPerSecond;
  format.wBitsPerSample = bitsPerSample;
  format.nBlockAlign = uint16_t(channels * (bitsPerSample / 8));
  format.nAvgBytesPerSec = samplesPerSecond * format.nBlockAlign;
  format.cbSize = 0;
  bufferCount = 10;
  samplesPerBuffer = 100000;
  freeBuffers = std::make_unique<std::deque<WaveCallbackRecord>>();
  freeBuffersLock = std::make_unique<std::mutex>();
  bufferFreeEvent = std::make_unique<ManualResetEvent>(true);
}

CWavePlaying::~CWavePlaying() {
  Close();
  // Whatever Close left behind: destroying the layer closes an output that is
  // still open and guarantees that no notice arrives after this point, before
  // the buffers it may still be reading are released.
  waveOutLayer.reset();
  waveOut = nullptr;
  state = kClosed;
  prepared = 0;
  buffers.reset();
  headers.reset();
  freeBuffers.reset();
  freeBuffersLock.reset();
  bufferFreeEvent.reset();
}

// Bytes per second as the write time-out counts them, in 32-bit arithmetic.
uint32_t CWavePlaying::TimeoutDivisor() const {
  return uint32_t(format.nChannels) * uint32_t(format.wBitsPerSample / 8) * format.nSamplesPerSec;
}

uint32_t CWavePlaying::WriteTimeoutMs() const {
  const uint32_t divisor = TimeoutDivisor();
  if (divisor == 0) return 0;
  return samplesPerBuffer * 1000u / divisor;
}

uint32_t CWavePlaying::BufferBytes() const {
  return uint32_t(format.wBitsPerSample / 8) * samplesPerBuffer;
}

void CWavePlaying::RecordResult(MMRESULT result) {
  std::lock_guard<std::mutex> lock(resultLock);
  lastResult.store(result);
  if (result != MMSYSERR_NOERROR) lastErrorText.store(WaveErrorText(result));
}

void CWavePlaying::Open() {
  if (state != kClosed || waveOutLayer) return;
  waveOutLayer = CreateWaveOut();
  HWAVEOUT handle = nullptr;
  const MMRESULT result = waveOutLayer->Open(&handle, format, &CWavePlaying::WaveOutProc,
                                             reinterpret_cast<uintptr_t>(this));
  RecordResult(result);
  if (result != MMSYSERR_NOERROR) {
    waveOut = nullptr;
    return;
  }
  waveOut = handle;

  const uint32_t bytes = BufferBytes();
  buffers = std::make_unique<std::unique_ptr<char[]>[]>(bufferCount);
  headers = std::make_unique<WAVEHDR[]>(bufferCount);
  for (uint32_t i = 0; i < bufferCount; ++i) {
    buffers[i] = std::make_unique<char[]>(bytes);
    headers[i] = WAVEHDR{};
    headers[i].lpData = buffers[i].get();
    headers[i].dwBufferLength = bytes;
  }
  if (PrepareBuffers()) state = kOpen;
}

bool CWavePlaying::PrepareBuffers() {
  // Only an open output with its headers, and only once: a second pass would
  // queue every record twice.
  if (!waveOut || !headers || prepared) return false;
  for (uint32_t i = 0; i < bufferCount; ++i) {
    const MMRESULT result = waveOutLayer->PrepareHeader(waveOut, &headers[i], sizeof(WAVEHDR));
    RecordResult(result);
    if (result != MMSYSERR_NOERROR) return false;
    std::lock_guard<std::mutex> lock(*freeBuffersLock);
    freeBuffers->push_back(WaveCallbackRecord{waveOut, 0, this, &headers[i], 0});
  }
  prepared = 1;
  return true;
}

bool CWavePlaying::Write(const void* samples, uint32_t sampleCount) {
  if (TimeoutDivisor() == 0) return false;
  if (!samples && sampleCount != 0) return false;
  const uint32_t bytesPerSample = format.wBitsPerSample / 8;

  // Whole frames per buffer, so that every buffer starts on the first channel.
  const uint32_t channels = std::max<uint32_t>(format.nChannels, 1);
  const uint32_t samplesPerWrite = samplesPerBuffer >= channels
                                       ? samplesPerBuffer - samplesPerBuffer % channels
                                       : samplesPerBuffer;
  const char* bytes = static_cast<const char*>(samples);
  uint32_t remaining = sampleCount;
  do {
    const uint32_t count = std::min(remaining, samplesPerWrite);
    if (!WriteBuffer(bytes, count * bytesPerSample)) return false;
    if (bytes) bytes += size_t(count) * bytesPerSample;
    remaining -= count;
  } while (remaining > 0);
  return true;
}

bool CWavePlaying::WriteBuffer(const char* bytes, uint32_t byteCount) {
  if (!bufferFreeEvent->Wait(WriteTimeoutMs())) return false;
  if (state != kOpen && state != kPlaying) return false;
  if (prepared == 0) return false;

  WAVEHDR* header = nullptr;
  {
    std::lock_guard<std::mutex> lock(*freeBuffersLock);
    if (freeBuffers->empty()) return false;
    header = freeBuffers->front().param1;
  }
  if (byteCount != 0) std::memcpy(header->lpData, bytes, byteCount);
  header->dwBufferLength = byteCount;

  const MMRESULT result = waveOutLayer->Write(waveOut, header, sizeof(WAVEHDR));
  RecordResult(result);
  if (result != MMSYSERR_NOERROR) return false;

  {
    std::lock_guard<std::mutex> lock(*freeBuffersLock);
    freeBuffers->pop_front();
    if (freeBuffers->empty()) bufferFreeEvent->Reset();
  }
  state = kPlaying;
  return true;
}

void CWavePlaying::WaveOutProc(HWAVEOUT handle, uint32_t message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2) {
  if (message != WOM_DONE) return;
  auto* device = reinterpret_cast<CWavePlaying*>(instance);
  if (!device) return;
  std::lock_guard<std::mutex> lock(*device->freeBuffersLock);
  if (!device->freeBuffers) return;
  device->freeBuffers->push_back(
      WaveCallbackRecord{handle, message, device, reinterpret_cast<WAVEHDR*>(param1), param2});
  device->bufferFreeEvent->Set();
}

bool CWavePlaying::Close() {
  // A device whose output never opened has nothing to give back.
  if (!waveOut) return false;

  if (state == kPlaying) {
    const MMRESULT result = waveOutLayer->Reset(waveOut);
    RecordResult(result);
    if (result != MMSYSERR_NOERROR) return false;
    state = kOpen;
  }
  prepared = 0;
  if (headers) {
    for (uint32_t i = 0; i < bufferCount; ++i) {
      const MMRESULT result = waveOutLayer->UnprepareHeader(waveOut, &headers[i], sizeof(WAVEHDR));
      RecordResult(result);
      if (result != MMSYSERR_NOERROR) return false;
    }
  }
  buffers.reset();
  headers.reset();

  const MMRESULT result = waveOutLayer->Close(waveOut);
  RecordResult(result);
  if (result != MMSYSERR_NOERROR) return false;
  waveOut = nullptr;
  state = kClosed;
  std::lock_guard<std::mutex> lock(*freeBuffersLock);
  freeBuffers.reset();
  return true;
}

uint32_t CWavePlaying::GetOutputVolume(uint32_t* volume) {
  if (!waveOut || !waveOutLayer) {
    if (volume) *volume = 0;
    return MMSYSERR_INVALHANDLE;
  }
  const MMRESULT result = waveOutLayer->GetVolume(waveOut, volume);
  RecordResult(result);
  if (result != MMSYSERR_NOERROR && volume) *volume = 0;
  return result;
}

uint32_t CWavePlaying::SetOutputVolume(uint32_t volume) {
  if (!waveOut || !waveOutLayer) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = waveOutLayer->SetVolume(waveOut, volume);
  RecordResult(result);
  return result;
}

}  // namespace velmora
