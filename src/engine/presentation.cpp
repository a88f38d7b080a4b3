// CFFPlayer: the two stage steps, which release frames at their presentation
// time, convert them and hand them to the owner, and the timing rule they
// share. Each stage paces its own frames from their own timestamps, relative
// to the release of its previous frame, with every interval shortened to 95 %.
// The video step first lets the seek tail look at its frame (seek.cpp), and
// holds it while a seek made when paused has landed.
#include <chrono>
#include <thread>

#include "decode/ffmpeg_ptr.h"
#include "engine/ff_player.h"

namespace velmora {

namespace {

// Frames further apart than this (in media time or in waiting time) are not
// paced: the later one is released at once and becomes the anchor.
constexpr int64_t kReanchorMs = 50;

}  // namespace

void VideoStageCallback(void* owner, AVFrame* frame) {
  try {
    static_cast<CFFPlayer*>(owner)->PresentVideoFrame(frame);
  } catch (...) {
    // The step has released its frames on the way out.
  }
}

void CFFPlayer::PresentVideoFrame(AVFrame* frame) {
  FramePtr source(frame);
  if (frame->pts == AV_NOPTS_VALUE) return;  // untimed pictures are dropped
  const uint32_t serial = SeekSerialOf(frame);
  if (!WaitWhileHeldBySeek(serial)) return;
  if (!AdvanceSeekTail(frame->pts, serial)) return;

  WaitForPresentationTime(false, videoClock, ScaleTimestamp(frame->pts));

  std::lock_guard<std::mutex> lock(*videoScalerLock);
  if (!videoScaler) return;
  const VideoOutputFormat request{AV_PIX_FMT_BGRA, VideoOutputWidth(frame->width, frame->height),
                                  frame->height};
  AVFrame* converted = nullptr;
  if (videoScaler->Convert(formatContext, frame, &converted, request) < 0 || !converted) return;
  if (onVideoFrame && !closing) {
    onVideoFrame(owner, converted);  // the receiver owns it from here on
  } else {
    av_frame_free(&converted);
  }
}

void AudioStageCallback(void* owner, AVFrame* frame) {
  try {
    CFFPlayer* engine = static_cast<CFFPlayer*>(owner);
    FramePtr source(frame);
    if (engine->seeking) return;               // sound waits until the video step ends the seek
    if (frame->pts == AV_NOPTS_VALUE) return;  // untimed sound is dropped

    engine->WaitForPresentationTime(true, engine->audioClock, ScaleTimestamp(frame->pts));

    FramePtr converted;  // released after the lock, before the source
    std::lock_guard<std::mutex> lock(*engine->audioResamplerLock);
    if (!engine->audioResampler) return;
    AudioOutputFormat request;
    request.sampleFormat = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&request.channelLayout, 2);
    request.sampleRate = 44100;
    AVFrame* output = nullptr;
    const int32_t result =
        engine->audioResampler->Convert(engine->formatContext, frame, &output, request);
    converted.reset(output);
    if (result < 0 || !converted) return;
    if (engine->onAudioFrame && !engine->closing) engine->onAudioFrame(engine->owner, output);
  } catch (...) {
  }
}

void CFFPlayer::WaitForPresentationTime(bool forAudio, PresentationClock& clock,
                                        int64_t timestamp) {
  const int64_t ms = MediaMilliseconds(timestamp, forAudio ? audioTimeBase : videoTimeBase);

  const int64_t now = SteadyNowNs();
  if ((now - clock.anchorTime) / kNsPerMs > kReanchorMs || ms - clock.anchorMediaMs > kReanchorMs) {
    clock.anchorTime = now;
    clock.anchorMediaMs = ms;
  }

  // A frame at or behind its anchor (a backward jump) is due at once.
  const int64_t aheadMs = ms - clock.anchorMediaMs;
  if (aheadMs > 0) {
    const int64_t target = clock.anchorTime + aheadMs * kNsPerMs;
    while (SteadyNowNs() < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  clock.anchorTime = SteadyNowNs();
  clock.anchorMediaMs = ms;
}

}  // namespace velmora
