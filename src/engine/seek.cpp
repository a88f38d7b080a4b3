// CFFPlayer: seek, stop, flush, the playing position, and the seek tail that
// lands a seek.
//
// The seek tail, all under positionLock:
//   Seek             marks the seek (seeking, seekTarget, pausedBeforeSeek, a
//                    new seekSerial) and sets the position to its target;
//   AdvanceSeekTail  the video stage step's look at each timestamped frame:
//                    it drops the frames decoded before the seek and those
//                    before the target, at once (the decoder runs at full
//                    speed from the key frame to the target); the first frame
//                    at or after the target is the landing (landingPts): it
//                    restores the play state and is shown; the next frame
//                    shown ends the seek; every frame shown becomes the
//                    playing position;
//   SettleSeekAtEnd  at the end of the input, a target past the last picture
//                    (or sound, without pictures) becomes that one;
//   Play, Pause      the state the landing restores: the last one asked for
//                    before it lands (a Pause meanwhile keeps the frames
//                    flowing until the landing, which then pauses);
//   a seek made while paused shows its landing picture and pauses: the
//                    stage steps hold what follows until Play (as any
//                    pause), so the landing picture stays on the window.
// A movie without pictures seeks on its sound: AdvanceSoundSeekTail, the
// audio step's look at each timestamped sound, drops the sound before the
// target, lands on the first at or after it (the audio step holds it unheard
// until Play after a seek made while paused), and the seek ends as that sound
// goes out (EndSoundSeek); the sound taken is the playing position.
//
// Positions and seek targets count from the movie's start (MovieStartUs:
// the container's start time, the first timestamp of its streams, when it
// lies after zero), as the duration does: a recording whose timestamps
// begin at an hour reads 0 at its first picture, and Seek(0) goes there.
// They are presentation times: the pictures are timed by decoding
// timestamps, which run behind by the reordering delay, and the seek tail
// adds it to each (it may not be known yet when the seek is made).
// Every seek begins a meeting of sound and picture at its landing
// (presentation.cpp): the audio step drops the sound older than the target
// and than the landing picture, and the output keeps the newer sound until
// that picture is shown; without an output that keeps it, sound is dropped
// while `seeking` is set. No clock is re-anchored here: the timing rule takes the first frame after
// a jump of more than 50 ms, in media or in waiting time, as a new anchor.
//
// Container access: the demux thread and Seek never use formatContext at the
// same time (containerLock). A read blocked on a stalled input is aborted
// through the container's interrupt callback once a Seek has waited for the
// container for kBlockedReadPatienceMs, or when Close has begun; the loop
// ignores the aborted read, and the seek clears the marks it leaves on the
// input. Host-side input operations (open, stream probing, repositioning)
// are abandoned after kInputStallTimeoutMs without progress: no byte
// arriving through any of the input's I/O contexts, nested ones included,
// and no packet read (input_watch.h). The stage steps never read the
// container: they use the time bases cached at open and at track selection.
#include <algorithm>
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

// Where the movie ends, us: the end of its streams where they tell it, else
// its start plus its duration; AV_NOPTS_VALUE without a known duration.
int64_t MovieEndUs(const AVFormatContext* context) {
  int64_t end = AV_NOPTS_VALUE;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const int64_t streamEnd = StreamEndUs(context->streams[i]);
    if (streamEnd != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || streamEnd > end)) end = streamEnd;
  }
  if (end != AV_NOPTS_VALUE) return end;
  if (context->duration == AV_NOPTS_VALUE || context->duration <= 0) return AV_NOPTS_VALUE;
  const int64_t startUs = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
  return startUs + context->duration;
}

// The stream time before which a seek to `target` may skip non-reference
// pictures: kSeekSkipMarginMs before the target or before the movie's end,
// whichever comes first, so that a target past the end still lands on the
// true last picture. Without a known end nothing is skipped.
int64_t SkipNonReferenceBefore(const AVFormatContext* context, int64_t target, double timeBase) {
  const int64_t endUs = MovieEndUs(context);
  if (endUs == AV_NOPTS_VALUE || context->duration == AV_NOPTS_VALUE || context->duration <= 0 ||
      timeBase <= 0.0) {
    return INT64_MIN;
  }
  const int64_t end = MillisecondsToStreamTime(endUs / 1000, timeBase);
  const int64_t margin = MillisecondsToStreamTime(CFFPlayer::kSeekSkipMarginMs, timeBase);
  const int64_t last = std::min(target, end);
  return last < std::numeric_limits<int64_t>::min() + margin ? INT64_MIN : last - margin;
}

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
  // The pictures' stream, or the sound's in a movie without pictures.
  const bool onPictures = videoStreamIndex >= 0;
  const int32_t stream = onPictures ? videoStreamIndex.load() : audioStreamIndex.load();
  if (stream < 0 || !opened || formatContext == nullptr) return;
  const AVRational timeBase = onPictures ? AVRational(videoTimeBaseQ) : AVRational(audioTimeBaseQ);
  const double timeBaseValue = onPictures ? videoTimeBase.load() : audioTimeBase.load();
  const int64_t start = MicrosecondsToStreamTime(StartUs(), timeBase);

  // The container first: once it is held the demux thread is between two
  // iterations, so it is neither reading nor blocked in a push, and no frame
  // from before the seek can enter a stage after the flush below.
  ContainerRequest request(*this);
  std::lock_guard<std::mutex> container(*containerLock);
  request.Granted();

  std::lock_guard<std::mutex> position(*positionLock);
  // A seek still on its way to its picture has set the play event so that
  // frames flow: the state to land in is the one it recorded (as Play and
  // Pause have changed it since), not the event's.
  if (!seeking || seekLanded) pausedBeforeSeek = !playEvent.IsSet();
  seeking = true;
  seekLanded = false;
  landingPts = AV_NOPTS_VALUE;
  ++seekSerial;
  const int64_t target = PositionToStreamTime(ms, start, timeBaseValue);
  seekTarget = target;
  if (onPictures) {
    lastVideoPts = target;
  } else {
    lastSoundPts = target;
  }
  endOfFile = false;
  endOfInputSent = false;
  videoPushes = StagePushes{};
  audioPushes = StagePushes{};
  AVFormatContext* context = formatContext;
  if (onPictures) {
    // The landing picture (at or after the target) meets the sound of its
    // own time: sound older than the target goes at once.
    BeginMeeting(timeBase.num > 0 && timeBase.den > 0
                     ? av_rescale_q(target, timeBase, AVRational{1, 1000000})
                     : kNoMeetingTime);
    seekSkipBefore = SkipNonReferenceBefore(context, target, videoTimeBase);
  } else {
    seekSkipBefore = INT64_MIN;
  }

  // A target at or before the start goes to the beginning of the input: at
  // time zero or before, as every demuxer reads that. (MPEG-TS repositions
  // at any packet, not only at key frames: at the start itself it would
  // pass the first key frame, which lies before the start when the sound
  // starts first or the pictures are reordered.)
  const int64_t repositionAt = ms > 0 ? target : PositionToStreamTime(ms, 0, timeBaseValue);

  ClearAbortedRead(context);
  inputWatch.Arm(context, kInputStallTimeoutMs);
  // A failed repositioning leaves the read position where it was; the rest
  // of the seek happens all the same.
  avformat_seek_file(context, stream, std::numeric_limits<int64_t>::min(), repositionAt,
                     std::numeric_limits<int64_t>::max(), 0);
  inputWatch.Disarm();
  ClearAbortedRead(context);

  Flush();
  playEvent.Set();  // the demux loop reads from the new position even when paused
  readAgainEvent.Set();
}

bool CFFPlayer::AdvanceSeekTail(int64_t pts, uint32_t serial, bool* landing) {
  std::lock_guard<std::mutex> lock(*positionLock);
  if (landing) *landing = false;
  if (pts == AV_NOPTS_VALUE) return false;  // not counted by the seek tail
  if (seeking) {
    // A frame the video step took before the seek flushed the stage (the
    // video step's own look at the serial is made without this lock).
    if (serial != seekSerial) return false;
    if (!seekLanded) {
      if (pts + ReorderTicks() < seekTarget) return false;
      LandSeekAt(pts);
      if (landing) *landing = true;
    } else {
      seeking.exchange(false);
    }
  }
  lastVideoPts = pts + ReorderTicks();
  return true;
}

bool CFFPlayer::AdvanceSoundSeekTail(int64_t pts, uint32_t serial, bool* landing) {
  std::lock_guard<std::mutex> lock(*positionLock);
  *landing = false;
  if (pts == AV_NOPTS_VALUE) return false;
  if (seeking) {
    // Taken before the seek's flush, or before its target.
    if (serial != seekSerial || (!seekLanded && pts < seekTarget)) return false;
    if (!seekLanded) {
      LandSeekAt(pts);
      *landing = true;
    } else {
      seeking.exchange(false);  // the sound after the landing ends the seek
    }
  }
  lastSoundPts = pts;
  return true;
}

void CFFPlayer::EndSoundSeek(uint32_t serial) {
  std::lock_guard<std::mutex> lock(*positionLock);
  if (serial == seekSerial) seeking.exchange(false);
}

void CFFPlayer::SettleSeekAtEnd(int64_t last) {
  std::lock_guard<std::mutex> lock(*positionLock);
  if (!seeking || seekLanded) return;
  if (last != INT64_MIN) {
    // A picture's last timestamp is a decoding one; the target is shown.
    const int64_t lastShown = videoStreamIndex >= 0 ? last + ReorderTicks() : last;
    if (seekTarget > lastShown) seekTarget = lastShown;
    return;
  }
  // Nothing since the seek: it cannot land. The state it would have
  // restored comes now, and the sound is no longer held for it.
  RestoreStateBeforeSeek();
  seeking = false;
}

// The landing, decided by the video step (AdvanceSeekTail) or, without
// pictures, by the audio step. The play state first: the stage steps read a
// landed seek's state from the play event.
void CFFPlayer::LandSeekAt(int64_t pts) {
  RestoreStateBeforeSeek();
  landingPts = pts;
  seekLanded = true;
}

void CFFPlayer::RestoreStateBeforeSeek() {
  if (pausedBeforeSeek) {
    playEvent.Reset();
  } else {
    playEvent.Set();
  }
}

void CFFPlayer::StampSeekSerial(AVFrame* frame, uint32_t serial) {
  frame->opaque = reinterpret_cast<void*>(uintptr_t(serial));
}

uint32_t CFFPlayer::SeekSerialOf(const AVFrame* frame) {
  return uint32_t(reinterpret_cast<uintptr_t>(frame->opaque));
}

void CFFPlayer::Stop() {
  if (!opened) return;
  {
    // Stop lands paused, also over a seek still on its way.
    std::lock_guard<std::mutex> position(*positionLock);
    pausedBeforeSeek = true;
  }
  playEvent.Reset();
  Seek(0);
}

int64_t CFFPlayer::StartUs() {
  std::lock_guard<std::mutex> lock(*streamInfoLock);
  return MovieStartUs(knownStartUs);
}

int64_t CFFPlayer::GetCurrentPlayingTime() {
  if (!opened || formatContext == nullptr) return 0;
  if (videoStreamIndex >= 0) {
    return PositionMilliseconds(lastVideoPts, MicrosecondsToStreamTime(StartUs(), videoTimeBaseQ),
                                videoTimeBase);
  }
  if (audioStreamIndex >= 0) {
    return PositionMilliseconds(lastSoundPts, MicrosecondsToStreamTime(StartUs(), audioTimeBaseQ),
                                audioTimeBase);
  }
  return 0;
}

int64_t CFFPlayer::ReorderTicks() {
  const AVRational timeBase = videoTimeBaseQ;
  if (timeBase.num <= 0 || timeBase.den <= 0) return 0;
  return av_rescale_q(videoReorderUs, AVRational{1, 1000000}, timeBase);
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
