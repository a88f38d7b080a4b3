// The control object's audio sink and volume control. The sink creates the
// waveform device from the first audio frame and copies every frame into it;
// mute, volume and volume reading act on the same device.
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

CWavePlaying* CStereoControl::DeviceFor(const AVFrame* frame) {
  if (audioTornDown) return nullptr;
  CWavePlaying* device = audioDevice.load();
  if (!device) {
    auto created =
        std::make_unique<CWavePlaying>(uint16_t(frame->ch_layout.nb_channels),
                                       uint32_t(frame->sample_rate), BitsPerSample(frame->format));
    created->Open();
    device = created.release();
    audioDevice.store(device);
  }
  return device;
}

void CStereoControl::WriteAudioFrame(const AVFrame* frame) {
  if (!IsPlayable(frame)) return;
  std::lock_guard<std::mutex> lock(*audioSinkLock);
  CWavePlaying* device = DeviceFor(frame);
  if (!device) return;
  device->Write(frame->data[0],
                uint32_t(frame->nb_samples) * uint32_t(frame->ch_layout.nb_channels),
                StampOf(frame));
}

bool CStereoControl::SoundHold(void* owner, const AVFrame* frame) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self || !IsPlayable(frame)) return false;
  std::lock_guard<std::mutex> lock(*self->audioSinkLock);
  CWavePlaying* device = self->DeviceFor(frame);
  return device && device->Hold();
}

// volumeLock keeps the device from going (teardown takes it first); the
// release itself is only asked for, so no write's wait delays it.
void CStereoControl::SoundRelease(void* owner, int64_t fromUs) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self) return;
  std::lock_guard<std::mutex> lock(*self->volumeLock);
  if (CWavePlaying* device = self->audioDevice.load()) device->Release(fromUs);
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
  CWavePlaying* device = audioDevice.load();
  if (!device || !device->waveOut) return;
  if (mute != 0 && device->muted == 0) {
    // An unreadable volume is saved as full volume, so unmuting never
    // leaves the output silent.
    uint32_t word = 0;
    if (device->GetOutputVolume(&word) != 0) word = kWaveFullVolume;
    device->savedVolumeLeft = uint16_t(word & kWaveUnityGain);
    device->savedVolumeRight = uint16_t(word >> 16);
    device->SetOutputVolume(0);
    device->muted = 1;
  } else if (mute == 0 && device->muted == 1) {
    device->SetOutputVolume(uint32_t(device->savedVolumeRight) * 65536u + device->savedVolumeLeft);
    device->muted = 0;
  }
}

int32_t CStereoControl::GetVolume() {
  std::lock_guard<std::mutex> lock(*volumeLock);
  CWavePlaying* device = audioDevice.load();
  if (!device || !device->waveOut) return 0;
  uint32_t word = 0;
  if (device->GetOutputVolume(&word) != 0) return 0;
  return int32_t(word & kWaveUnityGain);
}

void CStereoControl::SetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(*volumeLock);
  CWavePlaying* device = audioDevice.load();
  if (!device || !device->waveOut || device->muted) return;
  device->SetOutputVolume(uint32_t(uint16_t(volume)) * 65537u);
}

}  // namespace velmora
