// The control object's audio sink and volume control. The sink creates the
// waveform device from the first audio frame and copies every frame into it;
// mute, volume and volume reading act on the same device, and what the host
// asks before the device exists is kept and given to it when it is made.
#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "decode/ffmpeg.h"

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
  if (!audioDevice.load()) CreateAudioDevice(frame, BitsPerSample(frame->format));
  std::lock_guard<std::mutex> lock(*audioSinkLock);
  if (audioTornDown) return;
  CWavePlaying* device = audioDevice.load();
  if (!device) return;
  if (device->Write(frame->data[0], uint32_t(frame->nb_samples) * uint32_t(channels),
                    StampOf(frame))) {
    soundProblemRecorded = false;
  } else {
    RecordSoundProblem(*device, false);
  }
}

// The device is published only once it is opened and set as the host asked,
// so a volume call sees either no device or a finished one, and the first
// frame already plays at the asked volume (or not at all, when muted).
void CStereoControl::CreateAudioDevice(const AVFrame* frame, uint16_t bits) {
  std::lock_guard<std::mutex> volume(*volumeLock);
  std::lock_guard<std::mutex> sink(*audioSinkLock);
  if (audioTornDown || audioDevice.load()) return;
  auto created = std::make_unique<CWavePlaying>(uint16_t(frame->ch_layout.nb_channels),
                                                uint32_t(frame->sample_rate), bits);
  created->Open();
  if (created->state == CWavePlaying::kClosed) RecordSoundProblem(*created, true);
  if (created->waveOut) {
    if (askedMute) {
      MuteOutput(created.get(), askedVolume);
    } else if (askedVolume >= 0) {
      created->SetOutputVolume(VolumeWord(uint16_t(askedVolume), uint16_t(askedVolume)));
    }
  }
  audioDevice.store(created.release());
}

// Saves the volume that unmuting restores (savedVolume, or the output's own
// when -1) and silences the output. The mute state is the control object's,
// kept with the device's other volume state under volumeLock.
void CStereoControl::MuteOutput(CWavePlaying* device, int32_t savedVolume) {
  uint32_t word = VolumeWord(uint16_t(savedVolume), uint16_t(savedVolume));
  // An unreadable volume is saved as full volume, so unmuting never
  // leaves the output silent.
  if (savedVolume < 0 && device->GetOutputVolume(&word) != 0) word = kWaveFullVolume;
  savedVolumeLeft = LeftVolume(word);
  savedVolumeRight = RightVolume(word);
  device->SetOutputVolume(0);
  outputMuted = true;
}

bool CStereoControl::SoundHold(void* owner, const AVFrame* frame, bool keepQueued) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return false;
  if (frame && !IsPlayable(frame)) return false;
  if (frame && !self->audioDevice.load()) {
    self->CreateAudioDevice(frame, BitsPerSample(frame->format));
  }
  std::lock_guard<std::mutex> lock(*self->audioSinkLock);
  if (self->audioTornDown) return false;
  CWavePlaying* device = self->audioDevice.load();
  return device && device->Hold(keepQueued);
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

void CStereoControl::Mute(int32_t mute) {
  std::lock_guard<std::mutex> lock(*volumeLock);
  askedMute = mute != 0;
  CWavePlaying* device = audioDevice.load();
  if (!device || !device->waveOut) return;
  if (mute != 0 && !outputMuted) {
    MuteOutput(device, -1);
  } else if (mute == 0 && outputMuted) {
    device->SetOutputVolume(VolumeWord(savedVolumeLeft, savedVolumeRight));
    outputMuted = false;
  }
}

// Before the device exists: the volume asked for (0 while muted, as on the
// device), or 0 when none was.
int32_t CStereoControl::GetVolume() {
  std::lock_guard<std::mutex> lock(*volumeLock);
  CWavePlaying* device = audioDevice.load();
  if (!device) return askedMute || askedVolume < 0 ? 0 : askedVolume;
  if (!device->waveOut) return 0;
  uint32_t word = 0;
  if (device->GetOutputVolume(&word) != 0) return 0;
  return int32_t(LeftVolume(word));
}

// While muted the volume becomes the one unmuting restores.
void CStereoControl::SetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(*volumeLock);
  askedVolume = uint16_t(volume);
  CWavePlaying* device = audioDevice.load();
  if (!device || !device->waveOut) return;
  if (outputMuted) {
    savedVolumeLeft = savedVolumeRight = uint16_t(volume);
    return;
  }
  device->SetOutputVolume(VolumeWord(uint16_t(volume), uint16_t(volume)));
}

}  // namespace velmora
