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

}  // namespace

void CStereoControl::WriteAudioFrame(const AVFrame* frame) {
  if (!frame || !IsPlayableFormat(frame->format) || !frame->data[0]) return;
  const int channels = frame->ch_layout.nb_channels;
  if (channels <= 0 || frame->nb_samples <= 0) return;
  const uint16_t bits = BitsPerSample(frame->format);

  std::lock_guard<std::mutex> lock(*audioSinkLock);
  if (audioTornDown) return;
  CWavePlaying* device = audioDevice.load();
  if (!device) {
    auto created =
        std::make_unique<CWavePlaying>(uint16_t(channels), uint32_t(frame->sample_rate), bits);
    created->Open();
    device = created.release();
    audioDevice.store(device);
  }
  device->Write(frame->data[0], uint32_t(frame->nb_samples) * uint32_t(channels));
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
