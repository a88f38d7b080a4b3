// Audio frame converter: any decoded sound to the requested sample format,
// channel layout and rate (the engine asks for S16 stereo at 44100 Hz).
//
// Threading: Convert runs on the audio stage thread under the engine's
// audioResamplerLock; the engine destroys the converter under the same lock.
#pragma once

#include <cstdint>

#include "decode/ffmpeg.h"

namespace velmora {

struct AudioOutputFormat {
  int32_t sampleFormat = 0;
  AVChannelLayout channelLayout{};
  int32_t sampleRate = 0;
};

class CFFAudioResampler {
 public:
  CFFAudioResampler() = default;
  ~CFFAudioResampler();
  CFFAudioResampler(const CFFAudioResampler&) = delete;
  CFFAudioResampler& operator=(const CFFAudioResampler&) = delete;

  // Source rates taken, in Hz. Sound is recorded well inside them; a rate
  // outside is a damaged header, and a context for it would take seconds and
  // hundreds of megabytes to build (536 MHz: 10 s, 800 MB, and then fail) or
  // turn each frame into millions of samples.
  static constexpr int kMinSourceRate = 1000;
  static constexpr int kMaxSourceRate = 6144000;

  // 0 with a new frame in *out (owned by the caller, owning its samples);
  // -1 when no frame can be allocated; another negative code otherwise, also
  // for a source rate outside the range above.
  // Replaces source->ch_layout by the default layout for its channel count.
  int32_t Convert(AVFormatContext* formatContext, AVFrame* source, AVFrame** out,
                  AudioOutputFormat requested);

  SwrContext* resampleContext = nullptr;
  int32_t rebuild = 0;
  AudioOutputFormat lastOutput{};

 private:
  bool NeedsRebuild(const AVFrame* source, const AudioOutputFormat& requested);
  void Rebuild(AVFormatContext* formatContext, AVFrame* source, AudioOutputFormat requested);
  // Room for every sample frame the context can deliver after taking `source`.
  int OutputRoom(const AVFrame* source) const;

  // The source format the resampling context was built for.
  int32_t sourceFormat = AV_SAMPLE_FMT_NONE;
  int32_t sourceRate = 0;
  int32_t sourceChannels = 0;
};

}  // namespace velmora
