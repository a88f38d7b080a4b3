// CFFPlayer: seek, stop, flush and the playing position.
//
// A seek is finished by the video stage step (presentation.cpp): it drops the
// first five timestamped video frames after the seek, restores the play state
// with the sixth and ends the seek with the seventh.
#include <cstdint>
#include <limits>

#include "engine/ff_player.h"

namespace velmora {

namespace {

// Counts a host operation as waiting for containerLock until it holds it:
// the demux thread then lets it in before its next iteration, and a read
// that blocks on a stalled input for too long aborts.
class ContainerRequest {
 public:
  explicit ContainerRequest(CFFPlayer& engine) : engine(engine) {
    engine.containerRequestSince = SteadyNowNs();
    ++engine.containerRequests;
  }
  ~ContainerRequest() { Granted(); }
  void Granted() {
    if (pending) --engine.containerRequests;
    pending = false;
  }

 private:
  CFFPlayer& engine;
  bool pending = true;
};

// An aborted read leaves the input marked as ended with the abort as its
// error, which would stop every later read and stand in for the real end of
// file; the seek repositions the input, so the marks go.
void ClearAbortedRead(AVFormatContext* context) {
  AVIOContext* input = context->pb;
  if (input == nullptr || input->error != AVERROR_EXIT) return;
  input->error = 0;
  input->eof_reached = 0;
}

}  // namespace

void CFFPlayer::Seek(int64_t ms) {
  if (videoStreamIndex < 0 || !opened || formatContext == nullptr) return;

  // The container first: once it is held the demux thread is between two
  // iterations, so it is neither reading nor blocked in a push, and no frame
  // from before the seek can enter a stage after the flush below.
  ContainerRequest request(*this);
  std::lock_guard<std::mutex> container(*containerLock);
  request.Granted();

  std::lock_guard<std::mutex> position(*positionLock);
  seeking = true;
  seekSkipCount = kSeekSkipCount;
  pausedBeforeSeek = !playEvent.IsSet();
  const int64_t target = MillisecondsToStreamTime(ms, videoTimeBase);
  lastVideoPts = target;
  endOfFile = false;
  endOfInputSent = false;

  AVFormatContext* context = formatContext;
  ClearAbortedRead(context);
  inputWatch.Arm(context, kInputStallTimeoutMs);
  // A failed repositioning leaves the read position where it was; the rest
  // of the seek happens all the same.
  avformat_seek_file(context, videoStreamIndex, std::numeric_limits<int64_t>::min(), target,
                     std::numeric_limits<int64_t>::max(), 0);
  inputWatch.Disarm();
  ClearAbortedRead(context);

  Flush();
  playEvent.Set();  // the demux loop reads from the new position even when paused
  readAgainEvent.Set();
}

void CFFPlayer::Stop() {
  if (!opened) return;
  playEvent.Reset();
  Seek(0);
}

int64_t CFFPlayer::GetCurrentPlayingTime() {
  if (!opened || formatContext == nullptr || videoStreamIndex < 0) return 0;
  return StreamTimeToMilliseconds(lastVideoPts, videoTimeBase);
}

void CFFPlayer::Flush() {
  {
    std::lock_guard<std::mutex> lock(*audioDecoderLock);
    // A context that failed to open is kept by the decoder but cannot be flushed.
    if (audioDecoder && audioDecoder->codecContext && avcodec_is_open(audioDecoder->codecContext))
      avcodec_flush_buffers(audioDecoder->codecContext);
  }
  {
    std::lock_guard<std::mutex> lock(*videoDecoderLock);
    // A context that failed to open is kept by the decoder but cannot be flushed.
    if (videoDecoder && videoDecoder->codecContext && avcodec_is_open(videoDecoder->codecContext))
      avcodec_flush_buffers(videoDecoder->codecContext);
    // A track switch since the open asked for another thread count: the
    // flushed decoder holds nothing, so it is reopened with that count now.
    if (videoDecoder && videoDecoder->codecContext &&
        videoDecoder->threadCount != videoDecoder->openedThreadCount) {
      videoDecoder->forceOpen = 1;
    }
  }
  {
    std::lock_guard<std::mutex> lock(*audioStageLock);
    if (audioStage) audioStage->Flush();
  }
  {
    std::lock_guard<std::mutex> lock(*videoStageLock);
    if (videoStage) videoStage->Flush();
  }
}

int64_t MillisecondsToStreamTime(int64_t ms, double timeBase) {
  if (!(timeBase > 0.0)) return 0;
  return TruncateToInt64(double(ms) / timeBase / 1000.0);
}

int64_t StreamTimeToMilliseconds(int64_t timestamp, double timeBase) {
  return TruncateToInt64(double(timestamp) * timeBase * 1000.0);
}

}  // namespace velmora
