// Construction and teardown of the control object, and the two frame
// callbacks through which the engine feeds the renderer and the audio sink.
#include "api/stereo_control.h"

#include "audio/wave_playing.h"
#include "decode/ffmpeg.h"
#include "emitter/emitter_port.h"
#include "engine/ff_player.h"
#include "stereo/stereo_renderer.h"

namespace velmora {

CStereoControl::CStereoControl(uintptr_t window) : window(window) {
  renderer = std::make_unique<CStereoRenderer>(window);
  volumeLock = std::make_unique<std::mutex>();
  audioSinkLock = std::make_unique<std::mutex>();
  engineLock = std::make_unique<std::mutex>();
  rendererLock = std::make_unique<std::mutex>();
  frameLock = std::make_unique<std::mutex>();
  emitterLock = std::make_unique<std::mutex>();
  errorLock = std::make_unique<std::mutex>();
  // The lost-device wait of a flip ends when the loop is asked to stop.
  renderer->SetCancelFlag(&stereoStarted);
  engine = std::make_unique<CFFPlayer>(this, &CStereoControl::HandleVideoFrame,
                                       &CStereoControl::HandleAudioFrame);
  OutputFeedback feedback;
  feedback.soundHeard = &CStereoControl::SoundHeard;
  feedback.soundHold = &CStereoControl::SoundHold;
  feedback.soundPause = &CStereoControl::SoundPause;
  feedback.soundRelease = &CStereoControl::SoundRelease;
  feedback.soundStop = &CStereoControl::SoundStop;
  feedback.picturePresented = &CStereoControl::PicturePresented;
  engine->SetOutputFeedback(feedback);
  engine->SetFaultNotice(&CStereoControl::HandleEngineFault);
}

bool CStereoControl::PicturePresented(void* owner, int64_t* mediaUs, int64_t* agoNs) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self || !self->stereoStarted.load() || !self->renderer) return false;
  if (!self->renderer->LastPresented(mediaUs, agoNs)) {
    *mediaUs = INT64_MIN;
    *agoNs = 0;
  }
  return true;
}

// Teardown order: the loop stops before anything it uses goes away; the audio
// device goes before the engine closes (and the sink is barred from making a
// new one); the engine, whose threads call the frame callbacks, goes before
// the renderer that the video callback feeds.
CStereoControl::~CStereoControl() {
  StopStereo();
  {
    std::lock_guard<std::mutex> volume(*volumeLock);
    std::lock_guard<std::mutex> sink(*audioSinkLock);
    delete audioDevice.exchange(nullptr);
    audioTornDown = true;
  }
  {
    std::lock_guard<std::mutex> lock(*engineLock);
    if (engine) {
      engine->Close();
      engine.reset();
    }
  }
  {
    std::lock_guard<std::mutex> lock(*emitterLock);
    emitter.reset();
  }
  {
    std::lock_guard<std::mutex> drawing(*rendererLock);
    std::lock_guard<std::mutex> frames(*frameLock);
    renderer.reset();
  }
  errorLock.reset();
  emitterLock.reset();
  frameLock.reset();
  rendererLock.reset();
  engineLock.reset();
  audioSinkLock.reset();
  volumeLock.reset();
  comPortName.clear();
}

void CStereoControl::HandleVideoFrame(void* owner, AVFrame* frame) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) {
    // The frame is handed over: with nobody to take it, release it here.
    av_frame_free(&frame);
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(*self->frameLock);
    self->renderer->SetFrame(frame);
  } catch (...) {
    av_frame_free(&frame);
  }
}

void CStereoControl::HandleAudioFrame(void* owner, const AVFrame* frame) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return;
  try {
    self->WriteAudioFrame(frame);
  } catch (...) {
    // A frame that cannot be played is dropped; the engine releases it.
  }
}

void CStereoControl::ClosePlayer() {
  {
    std::lock_guard<std::mutex> lock(*frameLock);
    renderer->SetFrame(nullptr);
  }
  std::lock_guard<std::mutex> lock(*engineLock);
  if (engine && engine->IsOpened()) engine->Close();
}

}  // namespace velmora
