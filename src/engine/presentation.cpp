// CFFPlayer: the two stage steps, which release frames at their presentation
// time, convert them and hand them to the owner, and the timing rule they
// share. Each stage paces its own frames from their own timestamps, relative
// to the release of its previous frame, with every interval shortened to 95 %.
// The video step first lets the seek tail look at its frame (seek.cpp), and
// holds it while a seek made when paused has landed.
//
// On top of that pacing the two outputs are held together by what the owner
// reports back (frame_callbacks.h, OutputFeedback):
// - the video step holds each picture until its sound is heard, less the
//   measured time from hand-over to present and kTargetOffsetMs, by at most
//   one frame's time per picture, so that a change of the sound path's depth
//   is followed within a few frames and a stray reading moves nothing far;
// - at a meeting (the first picture after an open, the landing picture of a
//   seek) the audio step drops the sound older than that picture and the
//   output keeps the newer sound unplayed (unpaced, so the demux thread can
//   read on to the picture) until the video step has seen the picture
//   presented; the sound then plays from the picture's time on;
// - in between, the sound waits, by bounded silence ahead of its samples,
//   for pictures that reach the window late.
// The meeting is keyed by meetGeneration, raised by Open and Seek; what ends
// its waits is in the engine's wait table (ff_player.h).
#include <algorithm>
#include <chrono>
#include <thread>

#include "decode/ffmpeg_ptr.h"
#include "engine/ff_player.h"

namespace velmora {

namespace {

// The longest lead over the anchor (media time) that is paced: pictures may
// be as far apart as one in ten seconds (stills, slideshows, timelapses),
// while sound frames follow each other closely, so that a gap in the sound
// is not waited for. A longer lead is a jump: released at once.
constexpr int64_t kLongestPictureGapMs = 10000;
constexpr int64_t kLongestSoundGapMs = 50;
// A heard position that has not moved for this long is not waited on: longer
// than an output's latency after a meeting's release, a few frames at the
// usual rates.
constexpr int64_t kStillSoundMs = 250;
// How far the start of released sound may lie from the release's time.
constexpr int64_t kStartRoundingUs = 1000;
// Bounds of the video step's wait on the sound per picture, us; a picture
// this long or longer waits up to its own length.
constexpr int64_t kMinSoundWaitUs = 10000;
constexpr int64_t kMaxSoundWaitUs = 50000;
constexpr int64_t kLongPictureUs = 4 * kMaxSoundWaitUs;
// Weight of a new reading of the delay from hand-over to present.
constexpr double kPresentDelayWeight = 0.2;
// The sound waits, by silence, for a picture later than the target by more
// than this, at most kMaxSilenceUs before each audio frame.
constexpr int64_t kLateToleranceUs = 10000;
constexpr int64_t kMaxSilenceUs = 5000;
constexpr int64_t kMaxSilencePerSecondUs = 20000;

int64_t MediaUs(int64_t pts, AVRational timeBase) {
  if (pts == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return AV_NOPTS_VALUE;
  return av_rescale_q(pts, timeBase, AVRational{1, 1000000});
}

void SleepUntilNs(int64_t target, const std::atomic<bool>& closing) {
  while (!closing && SteadyNowNs() < target) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void VideoStepCallback(void* owner, AVFrame* frame) {
  try {
    static_cast<CFFPlayer*>(owner)->VideoStep(frame);
  } catch (...) {
    // The step has released its frames on the way out.
  }
}

void CFFPlayer::VideoStep(AVFrame* frame) {
  FramePtr source(frame);

  if (frame->pts == AV_NOPTS_VALUE) return;  // untimed pictures are dropped
  const uint32_t serial = SeekSerialOf(frame);
  // While paused the picture waits here, unseen, until Play.
  if (!WaitWhilePaused(serial)) return;

  const AVRational timeBase = videoTimeBaseQ;
  // When the picture is meant to be seen: its timestamp (a decoding one)
  // plus the stream's reordering delay.
  int64_t frameUs = MediaUs(frame->pts, timeBase);
  if (frameUs != AV_NOPTS_VALUE) frameUs += videoReorderUs;
  int64_t generation = meetGeneration;
  // A picture taken before a seek flushed the stage is not shown, and has no
  // part in the seek's meeting (read after the generation: a seek raises
  // the serial first).
  if (serial != seekSerial) return;
  NotePictureForMeeting(generation, frameUs);
  bool landing = false;
  if (!AdvanceSeekTail(frame->pts, serial, &landing)) return;
  bool meeting = false;
  for (;;) {
    meeting = generation != videoMeeting && frameUs != AV_NOPTS_VALUE;
    if (meeting) {
      videoMeeting = generation;
      meetPictureUs = frameUs;
    }
    WaitForPresentationTime(false, videoClock, ScaleTimestamp(frame->pts));
    if (!meeting && frameUs != AV_NOPTS_VALUE) {
      // The frame's length from its predecessor's time.
      const int64_t lengthUs = lastPictureUs == kNoMeetingTime ? 0 : frameUs - lastPictureUs;
      WaitForSound(frameUs, lengthUs > 0 ? lengthUs : 0);
    }
    // A seek's landing shows even paused.
    if (landing) break;
    // A seek that ended the waits: the picture goes unseen. A pause that came
    // during them keeps it unseen too, until Play.
    const bool paused = !playEvent.IsSet();
    if (!WaitWhilePaused(serial)) return;
    if (!paused) break;
    generation = meetGeneration;
    NotePictureForMeeting(generation, frameUs);
  }
  if (frameUs != AV_NOPTS_VALUE) lastPictureUs = frameUs;

  bool handedOver = false;
  {
    std::lock_guard<std::mutex> lock(*videoScalerLock);
    if (!videoScaler) return;
    const VideoOutputFormat request{AV_PIX_FMT_BGRA, VideoOutputWidth(frame->width, frame->height),
                                    VideoOutputHeight(frame->height)};
    AVFrame* converted = nullptr;
    if (videoScaler->Convert(formatContext, frame, &converted, request) < 0 || !converted) return;
    converted->time_base = timeBase;
    if (onVideoFrame && !closing) {
      onVideoFrame(owner, converted);  // the receiver owns it from here on
      handedOver = true;
    } else {
      av_frame_free(&converted);
    }
  }
  if (handedOver && frameUs != AV_NOPTS_VALUE) {
    shownPictureUs = frameUs;
    AfterPictureHandedOver(frameUs, generation, meeting);
  }
}

// The first picture decoded for a meeting: no sound older than it can meet a
// picture.
void CFFPlayer::NotePictureForMeeting(int64_t generation, int64_t frameUs) {
  if (generation == videoFirstSeen || frameUs == AV_NOPTS_VALUE) return;
  videoFirstSeen = generation;
  if (meetEarliestUs == kNoMeetingTime || frameUs > meetEarliestUs) meetEarliestUs = frameUs;
}

bool CFFPlayer::WaitWhilePaused(uint32_t serial) {
  while (!playEvent.IsSet()) {
    // A seek waiting for the container (the demux thread may be blocked in a
    // push behind this frame), a newer seek or Close: the frame goes unseen.
    if (closing || containerRequests > 0 || serial != seekSerial) return false;
    playEvent.Wait(kSeekHoldPollMs);
  }
  // A seek sets the play event too, so that its frames flow.
  return serial == seekSerial;
}

void CFFPlayer::BeginMeeting(int64_t earliestUs) {
  pictureLateForUs = kNoMeetingTime;
  meetEarliestUs = earliestUs;
  meetPictureUs = kNoMeetingTime;
  ++meetGeneration;
}

// Holds the picture until its sound is heard (less the present's delay and
// the target offset), by at most one frame's time. Just after a meeting the
// output may not be heard yet (its latency): what it reports heard stays at
// the meeting picture's time, and the picture first waits, within the same
// bound, for the sound to move on from there.
void CFFPlayer::WaitForSound(int64_t frameUs, int64_t frameLengthUs) {
  int64_t heardUs = 0;
  if (!feedback.soundHeard || !feedback.soundHeard(owner, &heardUs)) return;
  const int64_t start = SteadyNowNs();
  // An output whose position stands still while it plays (a driver that
  // freezes it) is not waited on: the pictures keep their own pace until it
  // moves again.
  if (heardUs != stillHeardUs) {
    stillHeardUs = heardUs;
    stillSinceNs = start;
  } else if (start - stillSinceNs > kStillSoundMs * kNsPerMs) {
    return;
  }
  // Within one frame's time: a long picture (a slideshow's) may wait its
  // whole length, as the stage paces it at 95 %.
  const int64_t bound =
      (frameLengthUs >= kLongPictureUs
           ? std::min(frameLengthUs, kLongestPictureGapMs * 1000)
           : std::clamp<int64_t>(frameLengthUs, kMinSoundWaitUs, kMaxSoundWaitUs)) *
      1000;
  const int64_t limit = start + bound;
  const int64_t metUs = meetPictureUs;
  bool waited = false;
  // (Within a millisecond of it: the release rounds its start to a sample.)
  while (metUs != kNoMeetingTime && heardUs <= metUs + kStartRoundingUs && frameUs > metUs &&
         !closing && SteadyNowNs() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waited = true;
    if (!feedback.soundHeard(owner, &heardUs)) break;
  }
  const int64_t now = SteadyNowNs();
  const int64_t due = now + (frameUs - heardUs) * 1000 + kTargetOffsetMs * kNsPerMs -
                      (presentDelayKnown ? presentDelayNs : 0);
  if (due > now) {
    SleepUntilNs(std::min(due, limit), closing);
  } else if (!waited) {
    return;
  }
  // The picture leaves now: the stage's pacing of the next one starts here,
  // so that the wait adds to it instead of taking its place.
  videoClock.anchorTime = SteadyNowNs();
}

void CFFPlayer::AfterPictureHandedOver(int64_t frameUs, int64_t generation, bool meeting) {
  const int64_t handedOverAt = SteadyNowNs();
  handOvers[nextHandOver % std::size(handOvers)] = HandOver{frameUs, handedOverAt};
  ++nextHandOver;

  // The last present tells how long a picture takes to reach the window.
  auto presented = [this](int64_t* mediaUs) {
    int64_t agoNs = 0;
    if (!feedback.picturePresented || !feedback.picturePresented(owner, mediaUs, &agoNs)) {
      return false;
    }
    if (*mediaUs != kNoMeetingTime) *mediaUs += videoReorderUs;
    for (const HandOver& handOver : handOvers) {
      if (handOver.mediaUs != *mediaUs || handOver.mediaUs == kNoMeetingTime) continue;
      const int64_t delay = SteadyNowNs() - agoNs - handOver.atNs;
      if (delay < 0 || delay > 500 * kNsPerMs) break;
      MeasurePicture(*mediaUs, agoNs);
      presentDelayNs = presentDelayKnown
                           ? int64_t(double(presentDelayNs) * (1.0 - kPresentDelayWeight) +
                                     double(delay) * kPresentDelayWeight)
                           : delay;
      presentDelayKnown = true;
      break;
    }
    return true;
  };
  int64_t shownUs = kNoMeetingTime;
  const bool display = presented(&shownUs);
  if (!meeting) return;

  // The meeting picture: the sound waits until it is on the window (a
  // display that shows nothing is not waited for).
  const int64_t deadline = handedOverAt + kMeetingPresentWaitMs * kNsPerMs;
  while (display && shownUs != frameUs && !closing && meetGeneration == generation &&
         SteadyNowNs() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!presented(&shownUs)) break;
  }
  pictureMetGeneration = generation;
  // A seek made while paused lands paused: what was kept stays kept, and
  // Play's meeting with the next picture starts it.
  if (!playEvent.IsSet()) return;
  if (soundHeldGeneration == generation && feedback.soundRelease) {
    feedback.soundRelease(owner, frameUs);
  }
}

// How late the picture reached the window against its sound, beyond the
// target offset: the audio step makes the sound wait by as much.
void CFFPlayer::MeasurePicture(int64_t mediaUs, int64_t agoNs) {
  if (mediaUs == lastMeasuredUs) return;
  lastMeasuredUs = mediaUs;
  int64_t heardUs = 0;
  if (!feedback.soundHeard || !feedback.soundHeard(owner, &heardUs)) return;
  // Present time minus the time its sound is heard (+: picture late).
  const int64_t offsetNs = -agoNs - (mediaUs - heardUs) * 1000;
  pictureLateNs = offsetNs - kTargetOffsetMs * kNsPerMs;
  pictureLateForUs = mediaUs;
}

// Silence to play before a frame starting at startUs, us: what the last
// measured picture was late by, less the silence already written that had
// not been heard when it was measured, within kMaxSilenceUs per frame; only
// beyond kLateToleranceUs.
int64_t CFFPlayer::SilenceBefore(int64_t startUs) {
  const int64_t measuredFor = pictureLateForUs;
  if (measuredFor == kNoMeetingTime) return 0;
  int64_t outstanding = 0;
  size_t kept = 0;
  for (size_t i = 0; i < silences.size(); ++i) {
    if (silences[i].beforeUs <= measuredFor) continue;  // heard by then
    outstanding += silences[i].us;
    silences[kept++] = silences[i];
  }
  silences.resize(kept);
  const int64_t correction = pictureLateNs / 1000 - outstanding;
  if (correction <= kLateToleranceUs) return 0;
  // Within kMaxSilencePerSecondUs over the last second of sound: a picture
  // path that stays late whatever the sound does (the demux thread slows
  // with the sound) costs the sound a little, not a fifth of it.
  int64_t spent = 0;
  size_t recent = 0;
  for (size_t i = 0; i < spentSilences.size(); ++i) {
    const Silence& past = spentSilences[i];
    if (past.beforeUs > startUs || past.beforeUs <= startUs - 1000000) continue;
    spent += past.us;
    spentSilences[recent++] = past;
  }
  spentSilences.resize(recent);
  const int64_t silence = std::min({correction, kMaxSilenceUs, kMaxSilencePerSecondUs - spent});
  if (silence <= 0) return 0;
  silences.push_back(Silence{startUs, silence});
  spentSilences.push_back(Silence{startUs, silence});
  return silence;
}

// The audio step's side of the meeting: the sound older than the meeting
// picture goes (before that picture is known, the sound older than the first
// picture decoded since the open or seek); until the picture is on the
// window the output keeps what is left.
bool CFFPlayer::SoundMeetsPicture(int64_t startUs, int64_t endUs, bool* held) {
  *held = false;
  const int64_t generation = meetGeneration;
  if (generation != audioMeeting) {
    audioMeeting = generation;
    soundHeldGeneration = -1;
    silences.clear();
    spentSilences.clear();
  }
  if (startUs == AV_NOPTS_VALUE) return true;
  const int64_t pictureUs = meetPictureUs;
  const int64_t dropBefore = pictureUs != kNoMeetingTime ? pictureUs : meetEarliestUs.load();
  if (dropBefore != kNoMeetingTime && endUs <= dropBefore) return false;
  *held = soundHeldGeneration == generation && pictureMetGeneration < generation;
  // A picture that never comes (pictures that do not decode, a seek with
  // nothing left to show) does not keep the sound silent: the hold ends by
  // itself after kMaxSoundHoldMs.
  if (*held && SteadyNowNs() - soundHeldSinceNs > kMaxSoundHoldMs * kNsPerMs) {
    pictureMetGeneration = generation;
    if (feedback.soundRelease) feedback.soundRelease(owner, kNoMeetingTime);
    *held = false;
  }
  return true;
}

namespace {

// The interleaved frame with `silenceUs` of silence ahead of its samples,
// its timestamp moved back by as much; null for no silence or a frame that
// is not interleaved.
FramePtr WithSilenceAhead(const AVFrame* frame, int64_t silenceUs) {
  const int rate = frame->sample_rate;
  const int channels = frame->ch_layout.nb_channels;
  const int silent = rate > 0 ? int(silenceUs * rate / 1000000) : 0;
  if (silent <= 0 || channels <= 0 || av_sample_fmt_is_planar(AVSampleFormat(frame->format))) {
    return nullptr;
  }
  FramePtr padded(av_frame_alloc());
  if (!padded) return nullptr;
  padded->format = frame->format;
  padded->sample_rate = rate;
  padded->nb_samples = silent + frame->nb_samples;
  if (av_channel_layout_copy(&padded->ch_layout, &frame->ch_layout) < 0 ||
      av_frame_get_buffer(padded.get(), 0) < 0) {
    return nullptr;
  }
  const AVSampleFormat format = AVSampleFormat(frame->format);
  av_samples_set_silence(padded->data, 0, silent, channels, format);
  av_samples_copy(padded->data, frame->data, silent, 0, frame->nb_samples, channels, format);
  padded->time_base = frame->time_base;
  padded->pts =
      frame->pts == AV_NOPTS_VALUE
          ? AV_NOPTS_VALUE
          : frame->pts - av_rescale_q(silenceUs, AVRational{1, 1000000}, frame->time_base);
  return padded;
}

}  // namespace

void AudioStepCallback(void* owner, AVFrame* frame) {
  try {
    static_cast<CFFPlayer*>(owner)->AudioStep(frame);
  } catch (...) {
    // The step has released its frames on the way out.
  }
}

void CFFPlayer::AudioStep(AVFrame* frame) {
  FramePtr source(frame);
  if (frame->pts == AV_NOPTS_VALUE) return;  // untimed sound is dropped

  const uint32_t serial = SeekSerialOf(frame);
  const AVRational timeBase = audioTimeBaseQ;
  const int64_t startUs = MediaUs(frame->pts, timeBase);
  const int64_t endUs = startUs == AV_NOPTS_VALUE || frame->sample_rate <= 0
                            ? startUs
                            : startUs + int64_t(frame->nb_samples) * 1000000 / frame->sample_rate;
  bool held = false;
  bool landing = false;
  bool counted = false;  // the sound's seek tail has seen the frame
  bool landed = false;   // it is the landing of a seek without pictures
  for (;;) {
    // While paused the output keeps what it has not played, and the frame
    // waits for Play.
    if (!playEvent.IsSet() && !PauseSound(serial)) return;
    if (!SoundMeetsPicture(startUs, endUs, &held)) return;  // older than the meeting
    // Sound taken before a seek flushed the stage is not heard, and cannot
    // start the seek's hold (read after the meeting: a seek raises the
    // serial first).
    if (SeekSerialOf(frame) != seekSerial) return;
    // Without pictures the sound lands the seeks and gives the position.
    if (videoStreamIndex < 0 && !counted) {
      counted = true;
      if (!AdvanceSoundSeekTail(frame->pts, serial, &landed)) return;
      // The seek's first sound: what the output still plays from before the
      // seek goes (landed paused, the output stays held until Play).
      if (landed && feedback.soundHold && feedback.soundHold(owner, nullptr, false) &&
          playEvent.IsSet() && feedback.soundRelease) {
        feedback.soundRelease(owner, kNoMeetingTime);
      }
      // Landed paused: the sound waits, unheard, for Play.
      if (!playEvent.IsSet()) continue;
    }
    // Until a seek's landing picture is shown, sound that no output keeps
    // for it is dropped, as it is when nothing reports back, and while a
    // seek made when paused holds its landing.
    landing = videoStreamIndex >= 0 && seeking && !held &&
              (pictureMetGeneration < audioMeeting || !playEvent.IsSet());
    // Kept sound is not played yet: nothing to pace.
    if (held || landing) break;
    WaitForPresentationTime(true, audioClock, ScaleTimestamp(frame->pts));
    // A pause during the pacing: the frame waits with the rest.
    if (playEvent.IsSet()) break;
  }
  // The landing sound goes out: its seek ends.
  if (landed) EndSoundSeek(serial);

  FramePtr converted;  // released after the lock, before the source
  std::lock_guard<std::mutex> lock(*audioResamplerLock);
  if (!audioResampler) return;
  AudioOutputFormat request;
  request.sampleFormat = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&request.channelLayout, 2);
  request.sampleRate = 44100;
  AVFrame* output = nullptr;
  const int32_t result = audioResampler->Convert(formatContext, frame, &output, request);
  converted.reset(output);
  if (result < 0 || !converted) return;
  output->time_base = timeBase;
  if (!onAudioFrame || closing) return;
  // The first sound of a meeting: the output drops what it still plays and
  // keeps this and what follows (movies without pictures have no meeting).
  // Also when the picture is shown already: the sound queued from before
  // the meeting goes all the same, and the hold ends at once.
  const int64_t generation = audioMeeting;
  if (videoStreamIndex >= 0 && soundHeldGeneration != generation && feedback.soundHold &&
      feedback.soundHold(owner, output, false)) {
    soundHeldGeneration = generation;
    soundHeldSinceNs = SteadyNowNs();
    held = true;
    // The picture may have been shown meanwhile; one of the two releases.
    // Shown while paused (a seek's landing), the sound stays kept for Play.
    if (pictureMetGeneration >= generation && playEvent.IsSet() && feedback.soundRelease) {
      feedback.soundRelease(owner, meetPictureUs.load());
    }
  }
  if (landing && !held) return;
  // A picture late beyond the target: the sound waits, by a little
  // silence ahead of this frame's samples, in the same frame, so that the
  // output's buffers hold as much sound as before (not while the output is
  // held). The frame then starts that much earlier.
  if (!held && videoStreamIndex >= 0) {
    const int64_t silenceUs = SilenceBefore(startUs);
    if (FramePtr padded = WithSilenceAhead(output, silenceUs)) {
      onAudioFrame(owner, padded.get());
      return;
    }
  }
  onAudioFrame(owner, output);
}

// The audio step's pause: the output stops now (the host's Pause has most
// likely stopped it already) and keeps what it has not played when that is
// the sound of the meeting in progress (a seek's meeting that has not had its
// sound yet drops what was queued before the seek), then the frame waits for
// Play, which releases the output. False when the frame is not to be heard
// (a seek or Close came).
bool CFFPlayer::PauseSound(uint32_t serial) {
  if (feedback.soundHold) feedback.soundHold(owner, nullptr, meetGeneration == audioMeeting);
  while (!playEvent.IsSet()) {
    if (closing || containerRequests > 0 || serial != seekSerial) return false;
    playEvent.Wait(kSeekHoldPollMs);
  }
  return serial == seekSerial;  // not the event a seek set
}

// The frame is released once its lead over the anchor (the previous frame
// released) has passed since the anchor's release. It goes at once when
// that moment has passed already (late, as after a pause or a stall: the
// next frame is paced from this release, lateness is not made up), when it
// is at or behind the anchor (a backward jump), when its lead exceeds the
// stage's longest gap (a jump forward), and when a seek came since the
// anchor (its landing). A seek or Close ends the wait.
void CFFPlayer::WaitForPresentationTime(bool forAudio, PresentationClock& clock,
                                        int64_t timestamp) {
  const int64_t ms = MediaMilliseconds(timestamp, forAudio ? audioTimeBase : videoTimeBase);
  const uint32_t serial = seekSerial;
  const int64_t aheadMs = ms - clock.anchorMediaMs;
  const int64_t longestMs = forAudio ? kLongestSoundGapMs : kLongestPictureGapMs;
  const bool anchored = clock.anchorTime != 0 && clock.anchorSerial == serial;
  if (anchored && aheadMs > 0 && aheadMs <= longestMs) {
    const int64_t target = clock.anchorTime + aheadMs * kNsPerMs;
    while (SteadyNowNs() < target && !closing && seekSerial == serial) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  clock.anchorTime = SteadyNowNs();
  clock.anchorMediaMs = ms;
  clock.anchorSerial = serial;
}

}  // namespace velmora
