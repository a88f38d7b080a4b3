// Waveform output device: opening and preparing the 10 buffers, the write
// discipline over the free-buffer queue, completion notices, closing, and the
// output's volume word.
#include "audio/wave_playing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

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

void CWavePlaying::CheckStillOutput() {
  if (!waveOut || !waveOutLayer) return;
  uint64_t position = 0;
  const MMRESULT result = waveOutLayer->GetPosition(waveOut, &position);
  if (result != MMSYSERR_NOERROR) {
    if (IsOutputLost(result)) MarkLost();
    return;
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (position == 0 || position != stillPosition) {
    // Still since this write began to wait, at the latest.
    stillPosition = position;
    stillSinceNs = now - int64_t(WriteTimeoutMs()) * 1000000;
    return;
  }
  if (now - stillSinceNs >= kStillOutputMs * 1000000) MarkLost();
}

// The event stays set from now on, so that no write waits for a buffer of a
// lost output: a write waiting now goes on and fails at once.
void CWavePlaying::MarkLost() {
  lost = true;
  std::lock_guard<std::mutex> lock(*freeBuffersLock);
  bufferFreeEvent->Set();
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

bool CWavePlaying::Write(const void* samples, uint32_t sampleCount, int64_t stampUs) {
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
    if (!WriteBuffer(bytes, count * bytesPerSample, stampUs)) return false;
    if (bytes) bytes += size_t(count) * bytesPerSample;
    if (stampUs != kNoStamp) stampUs += FramesToUs(count / channels);
    remaining -= count;
  } while (remaining > 0);
  return true;
}

int64_t CWavePlaying::FramesToUs(uint64_t frames) const {
  if (format.nSamplesPerSec == 0) return 0;
  return int64_t(frames * 1000000 / format.nSamplesPerSec);
}

bool CWavePlaying::WriteBuffer(const char* bytes, uint32_t byteCount, int64_t stampUs) {
  if (lost) return false;
  if (holding) {
    bool done = false;
    const bool kept = WriteHeld(bytes, byteCount, stampUs, &done);
    if (done) return kept;
  }
  if (!bufferFreeEvent->Wait(WriteTimeoutMs())) {
    CheckStillOutput();
    return false;
  }
  if (lost) return false;
  if (state != kOpen && state != kPlaying) return false;
  if (prepared == 0) return false;

  // The buffer is taken, filled and queued under keptLock: a hold from
  // another thread (a pause) comes before or after, never between.
  std::lock_guard<std::mutex> guard(keptLock);
  if (holding) {
    // Held meanwhile: kept, not played.
    if (AppendToLastKept(bytes, byteCount, stampUs)) return true;
    WAVEHDR* header = TakeFreeBuffer();
    if (!header) header = TakeOldestKept();
    if (!header) return false;
    if (byteCount != 0) std::memcpy(header->lpData, bytes, byteCount);
    header->dwBufferLength = byteCount;
    kept.push_back(Kept{header, stampUs});
    return true;
  }
  WAVEHDR* header = TakeFreeBuffer();
  if (!header) return false;
  if (byteCount != 0) std::memcpy(header->lpData, bytes, byteCount);
  header->dwBufferLength = byteCount;
  return Queue(header, stampUs);
}

// A free buffer; else, after a wait for a release, the oldest kept one, whose
// sound goes (kHeldRoomWait). A release meanwhile ends the hold, and the write
// goes on as any other.
bool CWavePlaying::WriteHeld(const char* bytes, uint32_t byteCount, int64_t stampUs, bool* done) {
  *done = true;
  const auto deadline = std::chrono::steady_clock::now() + kHeldRoomWait;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(keptLock);
      if (!holding) break;
      if (state != kOpen && state != kPlaying) return false;
      if (AppendToLastKept(bytes, byteCount, stampUs)) return true;
      WAVEHDR* header = TakeFreeBuffer();
      if (!header && std::chrono::steady_clock::now() >= deadline) header = TakeOldestKept();
      if (header) {
        if (byteCount != 0) std::memcpy(header->lpData, bytes, byteCount);
        header->dwBufferLength = byteCount;
        kept.push_back(Kept{header, stampUs});
        return true;
      }
      if (kept.empty()) return false;  // no buffer at all
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *done = false;
  return false;
}

// The header has left the free queue; a failed write puts it back at the
// front, so that the next write fills the same buffer again.
bool CWavePlaying::Queue(WAVEHDR* header, int64_t stampUs) {
  {
    // Recorded first: the output may play and return it at once.
    std::lock_guard<std::mutex> lock(stampsLock);
    const uint32_t frames = header->dwBufferLength / std::max<uint32_t>(format.nBlockAlign, 1);
    queuedStamps.push_back(Stamped{framesQueued, frames, stampUs, header});
    framesQueued += frames;
    if (queuedStamps.size() > kMaxStampedSpans) queuedStamps.pop_front();
  }
  const MMRESULT result = waveOutLayer->Write(waveOut, header, sizeof(WAVEHDR));
  RecordResult(result);
  if (result != MMSYSERR_NOERROR) {
    if (IsOutputLost(result)) MarkLost();
    {
      std::lock_guard<std::mutex> lock(stampsLock);
      framesQueued -= queuedStamps.back().frames;
      queuedStamps.pop_back();
    }
    std::lock_guard<std::mutex> lock(*freeBuffersLock);
    freeBuffers->push_front(WaveCallbackRecord{waveOut, 0, this, header, 0});
    bufferFreeEvent->Set();
    return false;
  }
  state = kPlaying;
  return true;
}

WAVEHDR* CWavePlaying::TakeFreeBuffer() {
  std::lock_guard<std::mutex> lock(*freeBuffersLock);
  if (freeBuffers->empty()) return nullptr;
  WAVEHDR* header = freeBuffers->front().param1;
  freeBuffers->pop_front();
  if (freeBuffers->empty()) bufferFreeEvent->Reset();
  return header;
}

void CWavePlaying::GiveBackFree(WAVEHDR* header) {
  std::lock_guard<std::mutex> lock(*freeBuffersLock);
  freeBuffers->push_back(WaveCallbackRecord{waveOut, 0, this, header, 0});
  bufferFreeEvent->Set();
}

// Sound that follows on from the last kept buffer goes on its end while it
// holds less than kMaxKeptBufferUs, so that a hold keeps seconds of sound,
// not one write per buffer: a seek's landing picture may come after more
// sound than ten writes hold. The bound keeps each buffer short enough that
// a write after the release waits for one far less than its time-out.
bool CWavePlaying::AppendToLastKept(const char* bytes, uint32_t byteCount, int64_t stampUs) {
  if (kept.empty()) return false;
  const Kept& last = kept.back();
  const uint32_t align = std::max<uint32_t>(format.nBlockAlign, 1);
  const int64_t endUs = last.stampUs + FramesToUs(last.header->dwBufferLength / align);
  const bool followsOn =
      last.stampUs == kNoStamp
          ? stampUs == kNoStamp
          : stampUs != kNoStamp && std::abs(endUs - stampUs) <= kKeptStampSlackUs;
  const uint64_t filled = last.header->dwBufferLength + uint64_t(byteCount);
  if (!followsOn || filled > BufferBytes() || FramesToUs(filled / align) > kMaxKeptBufferUs) {
    return false;
  }
  if (byteCount != 0) {
    std::memcpy(last.header->lpData + last.header->dwBufferLength, bytes, byteCount);
  }
  last.header->dwBufferLength += byteCount;
  return true;
}

WAVEHDR* CWavePlaying::TakeOldestKept() {
  if (kept.empty()) return nullptr;
  WAVEHDR* header = kept.front().header;
  kept.pop_front();
  return header;
}

void CWavePlaying::DropKept() {
  for (const Kept& buffer : kept) GiveBackFree(buffer.header);
  kept.clear();
}

bool CWavePlaying::Hold(bool keepQueued) {
  std::lock_guard<std::mutex> guard(keptLock);
  if (lost || !waveOut || !prepared || (state != kOpen && state != kPlaying)) return false;
  if (holding) {
    // Nothing is queued while held. Held again for a new meeting before the
    // last hold played: what it kept goes too.
    if (!keepQueued) DropKept();
    return true;
  }
  // The sample being heard and the buffers still with the output, asked
  // before the Reset that ends the playing (no write runs meanwhile: writes
  // queue under keptLock).
  uint64_t heard = 0;
  const bool keep = keepQueued && state == kPlaying &&
                    waveOutLayer->GetPosition(waveOut, &heard) == MMSYSERR_NOERROR;
  const std::vector<WAVEHDR*> withOutput = keep ? BuffersWithTheOutput() : std::vector<WAVEHDR*>{};
  holding = true;
  if (state == kPlaying) {
    // Every queued buffer comes back through WaveOutProc before this returns.
    RecordResult(waveOutLayer->Reset(waveOut));
  }
  std::deque<Stamped> queued;
  {
    std::lock_guard<std::mutex> lock(stampsLock);
    queued.swap(queuedStamps);
    framesQueued = 0;
  }
  if (keep) KeepUnheard(queued, heard, withOutput);
  return true;
}

std::vector<WAVEHDR*> CWavePlaying::BuffersWithTheOutput() {
  std::vector<WAVEHDR*> with;
  std::lock_guard<std::mutex> lock(*freeBuffersLock);
  for (uint32_t i = 0; headers && i < bufferCount; ++i) {
    WAVEHDR* header = &headers[i];
    const bool free =
        std::any_of(freeBuffers->begin(), freeBuffers->end(),
                    [header](const WaveCallbackRecord& r) { return r.param1 == header; });
    const bool held = std::any_of(kept.begin(), kept.end(),
                                  [header](const Kept& k) { return k.header == header; });
    if (!free && !held) with.push_back(header);
  }
  return with;
}

void CWavePlaying::KeepUnheard(const std::deque<Stamped>& queued, uint64_t heard,
                               const std::vector<WAVEHDR*>& withOutput) {
  const uint32_t align = std::max<uint32_t>(format.nBlockAlign, 1);
  for (size_t i = 0; i < queued.size(); ++i) {
    const Stamped& span = queued[i];
    // Only a buffer that was still with the output holds its sound: one that
    // came back earlier plays out through the output's latency, and its
    // buffer may hold a later write by now (the newest span names it).
    if (std::find(withOutput.begin(), withOutput.end(), span.header) == withOutput.end()) continue;
    const bool newest =
        std::none_of(queued.begin() + long(i) + 1, queued.end(),
                     [&span](const Stamped& later) { return later.header == span.header; });
    if (!newest) continue;
    const uint64_t played =
        heard > span.start ? std::min<uint64_t>(heard - span.start, span.frames) : 0;
    if (played >= span.frames || !span.header) continue;
    WAVEHDR* header = span.header;
    const char* rest = header->lpData + played * align;
    const uint32_t bytes = uint32_t((span.frames - played) * align);
    const int64_t stampUs = span.stampUs == kNoStamp ? kNoStamp : span.stampUs + FramesToUs(played);
    // Its buffer came back with the Reset; a buffer whose sound joins the
    // last kept one stays free.
    if (AppendToLastKept(rest, bytes, stampUs)) continue;
    {
      std::lock_guard<std::mutex> lock(*freeBuffersLock);
      auto found =
          std::find_if(freeBuffers->begin(), freeBuffers->end(),
                       [header](const WaveCallbackRecord& r) { return r.param1 == header; });
      if (found == freeBuffers->end()) continue;  // not given back by the Reset
      freeBuffers->erase(found);
      if (freeBuffers->empty()) bufferFreeEvent->Reset();
    }
    if (played > 0) std::memmove(header->lpData, rest, bytes);
    header->dwBufferLength = bytes;
    kept.push_back(Kept{header, stampUs});
  }
}

void CWavePlaying::Release(int64_t fromUs) {
  std::lock_guard<std::mutex> guard(keptLock);
  if (holding) PlayKept(fromUs);
}

void CWavePlaying::Discard() {
  std::lock_guard<std::mutex> guard(keptLock);
  if (!waveOut || !waveOutLayer) return;
  DropKept();
  holding = false;
  if (state == kPlaying) RecordResult(waveOutLayer->Reset(waveOut));
  std::lock_guard<std::mutex> lock(stampsLock);
  queuedStamps.clear();
  framesQueued = 0;
}

void CWavePlaying::PlayKept(int64_t fromUs) {
  std::deque<Kept> release;
  release.swap(kept);
  holding = false;
  const bool fromTime = fromUs != kNoStamp && fromUs != INT64_MAX;
  const uint32_t align = std::max<uint32_t>(format.nBlockAlign, 1);
  bool first = true;
  for (Kept& buffer : release) {
    WAVEHDR* header = buffer.header;
    const uint32_t frames = header->dwBufferLength / align;
    if (buffer.stampUs != kNoStamp && fromUs != kNoStamp && buffer.stampUs < fromUs) {
      // Older than the start: dropped, whole or in part.
      if (fromUs - FramesToUs(frames) >= buffer.stampUs) {
        GiveBackFree(header);
        continue;
      }
      const uint64_t skip = uint64_t(fromUs - buffer.stampUs) * format.nSamplesPerSec / 1000000;
      if (skip > 0) {
        std::memmove(header->lpData, header->lpData + skip * align, (frames - skip) * align);
        header->dwBufferLength = uint32_t((frames - skip) * align);
        buffer.stampUs += FramesToUs(skip);
      }
    }
    // Sound that starts after the release time waits for it in silence.
    if (first && fromTime && buffer.stampUs != kNoStamp &&
        buffer.stampUs - fromUs > kKeptStampSlackUs) {
      QueueSilence(buffer.stampUs - fromUs, buffer.stampUs);
    }
    first = false;
    // A failed write puts the buffer back among the free ones.
    Queue(header, buffer.stampUs);
  }
}

bool CWavePlaying::QueueSilence(int64_t us, int64_t stampUs) {
  const uint32_t align = std::max<uint32_t>(format.nBlockAlign, 1);
  const uint64_t frames =
      std::min<uint64_t>(uint64_t(us) * format.nSamplesPerSec / 1000000, BufferBytes() / align);
  if (frames == 0) return false;
  WAVEHDR* header = TakeFreeBuffer();
  if (!header) return false;
  const uint32_t bytes = uint32_t(frames * align);
  std::memset(header->lpData, format.wBitsPerSample == 8 ? 0x80 : 0x00, bytes);
  header->dwBufferLength = bytes;
  return Queue(header, stampUs - FramesToUs(frames));
}

bool CWavePlaying::HeardMedia(int64_t* mediaUs) {
  if (lost || holding || !waveOut || !waveOutLayer || format.nSamplesPerSec == 0) return false;
  uint64_t position = 0;
  const MMRESULT result = waveOutLayer->GetPosition(waveOut, &position);
  if (result != MMSYSERR_NOERROR) {
    if (IsOutputLost(result)) MarkLost();
    return false;
  }
  std::lock_guard<std::mutex> lock(stampsLock);
  // Spans heard to their end are no longer needed.
  while (!queuedStamps.empty() &&
         queuedStamps.front().start + queuedStamps.front().frames <= position) {
    queuedStamps.pop_front();
  }
  if (queuedStamps.empty()) return false;
  const Stamped& span = queuedStamps.front();
  if (position < span.start || span.stampUs == kNoStamp) return false;
  if (mediaUs) *mediaUs = span.stampUs + FramesToUs(position - span.start);
  return true;
}

size_t CWavePlaying::QueuedSpanCount() {
  std::lock_guard<std::mutex> lock(stampsLock);
  return queuedStamps.size();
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
