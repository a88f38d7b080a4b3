#include "decode/ff_audio_resampler.h"

#include "decode/ff_decode.h"

namespace velmora {
namespace {

bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
  return a.order == b.order && a.nb_channels == b.nb_channels && a.u.mask == b.u.mask &&
         a.opaque == b.opaque;
}

bool SameOutput(const AudioOutputFormat& a, const AudioOutputFormat& b) {
  return a.sampleFormat == b.sampleFormat && a.sampleRate == b.sampleRate &&
         SameLayout(a.channelLayout, b.channelLayout);
}

// Replaces the source's layout by the default one for its channel count,
// releasing a custom channel map it may have had. FFmpeg before 7 keeps the
// layout a second time in the frame's old field and, where the two differ,
// converts by that one: a decoder's 5.1 with side channels (AC-3, E-AC-3,
// DTS, TrueHD), left there, made every frame "input changed". It says the
// same as the new field.
void NormaliseLayout(AVFrame* source) {
  const int channels = source->ch_layout.nb_channels;
  av_channel_layout_uninit(&source->ch_layout);
  av_channel_layout_default(&source->ch_layout, channels);
#if FF_API_OLD_CHANNEL_LAYOUT
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  source->channel_layout =
      source->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? source->ch_layout.u.mask : 0;
  source->channels = channels;
#pragma GCC diagnostic pop
#endif
}

}  // namespace

CFFAudioResampler::~CFFAudioResampler() { swr_free(&resampleContext); }

int32_t CFFAudioResampler::Convert(AVFormatContext* formatContext, AVFrame* source, AVFrame** out,
                                   AudioOutputFormat requested) {
  if (source == nullptr || source->nb_samples <= 0 || source->extended_data == nullptr ||
      source->extended_data[0] == nullptr || out == nullptr) {
    return AVERROR(EINVAL);
  }
  if (source->sample_rate < kMinSourceRate || source->sample_rate > kMaxSourceRate) {
    return AVERROR(EINVAL);
  }
  if (MarkedReallocated(source)) rebuild = 1;
  NormaliseLayout(source);
  if (NeedsRebuild(source, requested)) Rebuild(formatContext, source, requested);
  if (resampleContext == nullptr) return AVERROR(EINVAL);

  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return -1;
  int result = av_channel_layout_copy(&frame->ch_layout, &requested.channelLayout);
  if (result >= 0) {
    frame->format = requested.sampleFormat;
    frame->sample_rate = requested.sampleRate;
    frame->nb_samples = OutputRoom(source);
    result = av_frame_get_buffer(frame, 0);
  }
  if (result >= 0) result = swr_convert_frame(resampleContext, frame, source);
  if (result < 0) {
    av_frame_free(&frame);
    return result;
  }
  frame->pts = source->pts;
  frame->pkt_dts = source->pkt_dts;
  *out = frame;
  return 0;
}

// A forced rebuild leaves `lastOutput` alone; a changed request is recorded;
// a missing context is built again. A source whose format, rate or channel
// count differ from those the context was built for also rebuilds it: the
// decoder's "True" marker can be lost with the frame that carried it (a seek
// drops and flushes frames, an audio track switch leaves the decoder open when
// codec and rate match), and the context would then refuse every later frame.
bool CFFAudioResampler::NeedsRebuild(const AVFrame* source, const AudioOutputFormat& requested) {
  if (rebuild != 0) {
    rebuild = 0;
    return true;
  }
  if (!SameOutput(requested, lastOutput)) {
    lastOutput = requested;
    return true;
  }
  return resampleContext == nullptr || source->format != sourceFormat ||
         source->sample_rate != sourceRate || source->ch_layout.nb_channels != sourceChannels;
}

// `requested` is a copy: older FFmpeg releases take the layouts as mutable.
void CFFAudioResampler::Rebuild(AVFormatContext* formatContext, AVFrame* source,
                                AudioOutputFormat requested) {
  swr_free(&resampleContext);
  sourceFormat = source->format;
  sourceRate = source->sample_rate;
  sourceChannels = source->ch_layout.nb_channels;
  if (formatContext == nullptr) return;
  resampleContext = swr_alloc();
  if (resampleContext == nullptr) return;
  // On failure this frees the context and leaves the pointer null.
  if (swr_alloc_set_opts2(&resampleContext, &requested.channelLayout,
                          static_cast<AVSampleFormat>(requested.sampleFormat), requested.sampleRate,
                          &source->ch_layout, static_cast<AVSampleFormat>(source->format),
                          source->sample_rate, 0, nullptr) >= 0) {
    // A context that does not initialise is configured from the frames by
    // the conversion itself, or refuses them.
    swr_init(resampleContext);
  }
}

// The source frame's own sample count, or more when the context holds or
// will produce more: below the output rate a frame of input yields more
// output than it has samples, and what found no room would pile up inside
// the resampler from frame to frame.
int CFFAudioResampler::OutputRoom(const AVFrame* source) const {
  int room = source->nb_samples;
  if (swr_is_initialized(resampleContext) > 0) {
    const int deliverable = swr_get_out_samples(resampleContext, source->nb_samples);
    if (deliverable > room) room = deliverable;
  }
  return room;
}

}  // namespace velmora
