// The control object's audio sink and volume control. The sink creates the
// waveform device from the first audio frame and copies every frame into it;
// mute, volume and volume reading act on the same device, and what the host
// asks before the device exists is kept and given to it when it is made.
// When the device's output is lost (its sound device or server went away)
// the sink closes it and makes another, at most once a second while frames
// come, with the volume and mute the lost one had.
#include <algorithm>
#include <chrono>
#include <vector>

#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "decode/ffmpeg.h"
#include "engine/ff_player.h"

namespace velmora {
namespace {

// Bits per sample of an FFmpeg sample format; 0 for unknown formats.
uint16_t BitsPerSample(int format) {
  switch (format) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
      return 8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return 16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLTP:
      return 32;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
      return 64;
    default:
      return 0;
  }
}

// The output plays 8- and 16-bit integer PCM from one interleaved plane:
// floating-point and planar frames would play as noise and 32-bit ones are
// refused by the output, so the sink does not take them (the engine always
// delivers 16-bit stereo).
bool IsPlayableFormat(int format) {
  return format == AV_SAMPLE_FMT_U8 || format == AV_SAMPLE_FMT_S16;
}

// The media time of a frame's first sample, for the device to report back.
int64_t StampOf(const AVFrame* frame) {
  if (frame->pts == AV_NOPTS_VALUE || frame->time_base.num <= 0 || frame->time_base.den <= 0) {
    return CWavePlaying::kNoStamp;
  }
  return av_rescale_q(frame->pts, frame->time_base, AVRational{1, 1000000});
}

bool IsPlayable(const AVFrame* frame) {
  return frame && IsPlayableFormat(frame->format) && frame->data[0] &&
         frame->ch_layout.nb_channels > 0 && frame->nb_samples > 0;
}

}  // namespace

void CStereoControl::WriteAudioFrame(const AVFrame* frame) {
  if (!IsPlayable(frame)) return;
  const int channels = frame->ch_layout.nb_channels;
  PrepareAudioDevice(frame);
  std::lock_guard<std::mutex> lock(*audioSinkLock);
  if (audioTornDown) return;
  CWavePlaying* device = audioDevice.load();
  if (!device) return;
  if (audioResumeWithPicture) ResumeWithPicture(device, frame);
  if (device->Write(frame->data[0], uint32_t(frame->nb_samples) * uint32_t(channels),
                    StampOf(frame))) {
    soundProblemRecorded = false;
  } else {
    RecordSoundProblem(*device, false);
  }
}

// Under audioSinkLock, before the first frame written to a device made after
// a loss. The sound of the frames comes out ahead of the pictures by what
// the lost output still held unheard (up to its ten buffers), and a new
// output starts empty: silence ahead of this frame, stamped from the media
// time of the picture on the window, makes the first sound heard that of the
// picture shown then. Sound behind the picture plays as it comes: the
// pictures wait for it.
void CStereoControl::ResumeWithPicture(CWavePlaying* device, const AVFrame* frame) {
  audioResumeWithPicture = false;
  const int64_t startUs = StampOf(frame);
  int64_t shownUs = 0;
  int64_t agoNs = 0;
  // The engine goes only after teardown, which this lock keeps waiting. A
  // picture shown long ago (a movie without pictures) is not met.
  if (startUs == CWavePlaying::kNoStamp || !engine || !PicturePresented(this, &shownUs, &agoNs) ||
      shownUs == INT64_MIN || agoNs > kMaxResumeSilenceUs * 1000) {
    return;
  }
  // The pictures are timed by decoding timestamps; the engine knows how far
  // their presentation lies after.
  const int64_t pictureUs = shownUs + engine->videoReorderUs.load() + agoNs / 1000;
  const int64_t leadUs = std::min(startUs - pictureUs, kMaxResumeSilenceUs);
  const int channels = frame->ch_layout.nb_channels;
  const int64_t frames = leadUs * frame->sample_rate / 1000000;
  if (frames <= 0) return;
  const uint8_t silence = frame->format == AV_SAMPLE_FMT_U8 ? 0x80 : 0x00;
  const size_t bytes = size_t(frames) * size_t(channels) * (BitsPerSample(frame->format) / 8);
  const std::vector<uint8_t> samples(bytes, silence);
  device->Write(samples.data(), uint32_t(frames) * uint32_t(channels), startUs - leadUs);
}

// The writer's thread, holding no lock. The first frame makes the device; a
// device whose output is lost goes at once, and another is tried then and
// after that at most once a second, on the frames that come meanwhile (they
// are dropped until one opens). The device is looked at under the sink's
// lock, as teardown may delete it while the engine's threads still run.
void CStereoControl::PrepareAudioDevice(const AVFrame* frame) {
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(*audioSinkLock);
    if (audioTornDown) return;
    CWavePlaying* device = audioDevice.load();
    if (device && !device->Lost()) return;
    lost = device != nullptr;
  }
  if (lost) DropLostAudioDevice();
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  {
    std::lock_guard<std::mutex> lock(*audioSinkLock);
    if (audioTornDown || audioDevice.load()) return;
    if (audioOutputLost) {
      if (now < audioReopenAtNs) return;
      audioReopenAtNs = now + kAudioReopenIntervalMs * 1000000;
    }
  }
  CreateAudioDevice(frame, BitsPerSample(frame->format));
}

// Where the loss of the output is noticed: the device leaves the control
// object under both locks, so that no volume call and no feedback uses it
// any more, taking its volume word with it for the next device; it is
// closed after, outside them, as a lost output may take a while to close.
void CStereoControl::DropLostAudioDevice() {
  std::unique_ptr<CWavePlaying> lost;
  {
    std::lock_guard<std::mutex> volume(*volumeLock);
    std::lock_guard<std::mutex> sink(*audioSinkLock);
    CWavePlaying* current = audioDevice.load();
    if (audioTornDown || !current || !current->Lost()) return;
    RecordSoundProblem(*current, false);
    uint32_t word = 0;
    if (outputMuted) {
      word = 0;
    } else if (current->GetOutputVolume(&word) != 0) {
      word = askedVolume >= 0 ? VolumeWord(uint16_t(askedVolume), uint16_t(askedVolume))
                              : kWaveFullVolume;
    }
    carriedVolume = word;
    carryingVolume = true;
    audioOutputLost = true;
    audioReopenAtNs = 0;
    lost.reset(audioDevice.exchange(nullptr));
  }
}

// The device is opened first, holding no lock: a sound server may take its
// time. It is published only once it is set as the host asked, so a volume
// call sees either no device or a finished one, and the first frame already
// plays at the asked volume (or not at all, when muted). The first device is
// kept whether or not it opened; one made after a loss only when it did.
void CStereoControl::CreateAudioDevice(const AVFrame* frame, uint16_t bits) {
  auto created = std::make_unique<CWavePlaying>(uint16_t(frame->ch_layout.nb_channels),
                                                uint32_t(frame->sample_rate), bits);
  created->Open();
  std::lock_guard<std::mutex> volume(*volumeLock);
  std::lock_guard<std::mutex> sink(*audioSinkLock);
  if (audioTornDown || audioDevice.load()) return;
  if (created->state == CWavePlaying::kClosed) RecordSoundProblem(*created, true);
  if (carryingVolume) {
    if (created->state != CWavePlaying::kOpen) return;
    created->SetOutputVolume(carriedVolume);
    carryingVolume = false;
    audioResumeWithPicture = true;
  } else if (created->waveOut) {
    if (askedMute) {
      MuteOutput(created.get(), askedVolume);
    } else if (askedVolume >= 0) {
      created->SetOutputVolume(VolumeWord(uint16_t(askedVolume), uint16_t(askedVolume)));
    }
  }
  audioDevice.store(created.release());
}

// While an output lost waits for the next one, its volume word is kept here.
uint32_t CStereoControl::GetVolumeWord(CWavePlaying* device, uint32_t* word) {
  if (device) return device->GetOutputVolume(word);
  *word = carriedVolume;
  return 0;
}

void CStereoControl::SetVolumeWord(CWavePlaying* device, uint32_t word) {
  if (device) {
    device->SetOutputVolume(word);
  } else {
    carriedVolume = word;
  }
}

// Saves the volume that unmuting restores (savedVolume, or the output's own
// when -1) and silences the output. The mute state is the control object's,
// kept with the device's other volume state under volumeLock.
void CStereoControl::MuteOutput(CWavePlaying* device, int32_t savedVolume) {
  uint32_t word = VolumeWord(uint16_t(savedVolume), uint16_t(savedVolume));
  // An unreadable volume is saved as full volume, so unmuting never
  // leaves the output silent.
  if (savedVolume < 0 && GetVolumeWord(device, &word) != 0) word = kWaveFullVolume;
  savedVolumeLeft = LeftVolume(word);
  savedVolumeRight = RightVolume(word);
  SetVolumeWord(device, 0);
  outputMuted = true;
}

bool CStereoControl::SoundHold(void* owner, const AVFrame* frame, bool keepQueued) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return false;
  if (frame && !IsPlayable(frame)) return false;
  if (frame) self->PrepareAudioDevice(frame);
  std::lock_guard<std::mutex> lock(*self->audioSinkLock);
  if (self->audioTornDown) return false;
  CWavePlaying* device = self->audioDevice.load();
  return device && device->Hold(keepQueued);
}

// Under volumeLock, as a release: a write waiting for a buffer holds the
// sink's lock, not this one.
void CStereoControl::SoundPause(void* owner, bool keepQueued) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return;
  std::lock_guard<std::mutex> lock(*self->volumeLock);
  if (CWavePlaying* device = self->audioDevice.load()) device->Hold(keepQueued);
}

// volumeLock keeps the device from going (teardown takes it first); the
// release takes only the device's own locks, which no write holds while it
// waits, so no write's wait delays it.
void CStereoControl::SoundRelease(void* owner, int64_t fromUs) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return;
  std::lock_guard<std::mutex> lock(*self->volumeLock);
  if (CWavePlaying* device = self->audioDevice.load()) device->Release(fromUs);
}

void CStereoControl::SoundStop(void* owner) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return;
  std::lock_guard<std::mutex> lock(*self->volumeLock);
  if (CWavePlaying* device = self->audioDevice.load()) device->Discard();
}

bool CStereoControl::SoundHeard(void* owner, int64_t* mediaUs) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return false;
  std::lock_guard<std::mutex> lock(*self->volumeLock);
  CWavePlaying* device = self->audioDevice.load();
  return device && device->HeardMedia(mediaUs);
}

// Under volumeLock: there is an output's volume to act on, that of the
// device or that kept for the next one.
bool CStereoControl::HasOutputVolume(CWavePlaying* device) const {
  return device ? device->waveOut != nullptr : carryingVolume;
}

void CStereoControl::Mute(int32_t mute) {
  std::lock_guard<std::mutex> lock(*volumeLock);
  askedMute = mute != 0;
  CWavePlaying* device = audioDevice.load();
  if (!HasOutputVolume(device)) return;
  if (mute != 0 && !outputMuted) {
    MuteOutput(device, -1);
  } else if (mute == 0 && outputMuted) {
    SetVolumeWord(device, VolumeWord(savedVolumeLeft, savedVolumeRight));
    outputMuted = false;
  }
}

// Before the device exists: the volume asked for (0 while muted, as on the
// device), or 0 when none was.
int32_t CStereoControl::GetVolume() {
  std::lock_guard<std::mutex> lock(*volumeLock);
  CWavePlaying* device = audioDevice.load();
  if (!device && !carryingVolume) return askedMute || askedVolume < 0 ? 0 : askedVolume;
  if (!HasOutputVolume(device)) return 0;
  uint32_t word = 0;
  if (GetVolumeWord(device, &word) != 0) return 0;
  return int32_t(LeftVolume(word));
}

// While muted the volume becomes the one unmuting restores.
void CStereoControl::SetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(*volumeLock);
  askedVolume = uint16_t(volume);
  CWavePlaying* device = audioDevice.load();
  if (!HasOutputVolume(device)) return;
  if (outputMuted) {
    savedVolumeLeft = savedVolumeRight = uint16_t(volume);
    return;
  }
  SetVolumeWord(device, VolumeWord(uint16_t(volume), uint16_t(volume)));
}

}  // namespace velmora
