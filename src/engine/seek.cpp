// CFFPlayer: seek, stop, flush, the playing position, and the seek tail that
// lands a seek.
//
// The seek tail, all under positionLock:
//   Seek             marks the seek (seeking, seekSkipCount = kSeekSkipCount,
//                    pausedBeforeSeek) and sets the position to its target;
//   AdvanceSeekTail  the video stage step's count of each timestamped frame:
//                    it drops the first five after the seek, restores the play
//                    state with the sixth (the first frame shown) and ends the
//                    seek with the seventh; every frame shown becomes the
//                    playing position;
//   HeldBySeek, FramesToLanding  what the demux thread reads of the tail at
//                    the end of the input, so that a seek made while paused
//                    still lands and then stays.
// Every seek begins a meeting of sound and picture at its landing
// (presentation.cpp): the audio step drops the sound older than the landing
// picture and the output keeps the newer sound until that picture is shown.
// No clock is re-anchored here: the timing rule takes the first frame after a
// jump of more than 50 ms, in media or in waiting time, as a new anchor.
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
  // The landing picture meets the sound of its own time.
  BeginMeeting();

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

bool CFFPlayer::AdvanceSeekTail(int64_t pts) {
  std::lock_guard<std::mutex> lock(*positionLock);
  if (pts == AV_NOPTS_VALUE) return false;  // not counted by the seek tail
  if (seeking) {
    const int32_t skip = seekSkipCount;
    if (skip > 1) {
      --seekSkipCount;
      return false;
    }
    if (skip == 1) {
      // The play state first: the demux loop reads a count of 0 as a
      // restored state.
      if (pausedBeforeSeek) {
        playEvent.Reset();
      } else {
        playEvent.Set();
      }
      --seekSkipCount;
    } else {
      seeking.exchange(false);
    }
  }
  lastVideoPts = pts;
  return true;
}

// AdvanceSeekTail restores the play state before it counts the landing, so
// a count of 0 read here comes with the restored state.
bool CFFPlayer::HeldBySeek() {
  return seeking && pausedBeforeSeek && seekSkipCount <= 0 && !playEvent.IsSet();
}

int32_t CFFPlayer::FramesToLanding() {
  return seeking && pausedBeforeSeek ? seekSkipCount.load() : 0;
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
    if (audioDecoder) audioDecoder->Flush();
  }
  {
    std::lock_guard<std::mutex> lock(*videoDecoderLock);
    if (videoDecoder) videoDecoder->Flush();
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

}  // namespace velmora
