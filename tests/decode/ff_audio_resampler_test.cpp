/*
 * Checks the audio resampler by feeding it decoded fixture streams and hand-made silent frames and
 * comparing shape, sample totals, timestamps and refusals with what is expected. Most calls go
 * through the fixture, which owns one resampler and an empty format context and starts with a
 * forced rebuild. The resampler keeps state between calls (the rebuild flag, the last recorded
 * request and its context), so the order of conversions matters. Table-driven tests whose cases
 * must not influence each other replace the resampler and set the flag again for each case; the
 * changed-source test keeps one resampler on purpose.
 */
#include "decode/ff_audio_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "decode/ff_decode.h"
#include "media/fixtures.h"
#include "support/media_reader.h"

namespace velmora {
namespace {

// The request most tests use: interleaved 16-bit stereo at 44100 Hz. The default stereo layout
// holds no heap memory, so the struct can be copied into case tables without any cleanup.
AudioOutputFormat EngineRequest() {
  AudioOutputFormat request;
  request.sampleFormat = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&request.channelLayout, 2);
  request.sampleRate = 44100;
  return request;
}

// A block of silence in the given shape.
FramePtr MakeSound(AVSampleFormat format, int channels, int rate, int samples) {
  FramePtr frame(av_frame_alloc());
  // Format, layout and sample count have to be set before av_frame_get_buffer, which works out
  // plane count and buffer size from them.
  frame->format = format;
  av_channel_layout_default(&frame->ch_layout, channels);
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  // The new buffer is uninitialised, so it is filled explicitly. extended_data covers planar
  // formats as well, where each channel has its own plane.
  av_samples_set_silence(frame->extended_data, 0, samples, channels, format);
  return frame;
}

// Every decoded frame of the fixture's audio stream.
void DecodeAudio(const std::string& path, test::OwnedFrames& frames) {
  CFFDecodeAudio decoder;
  test::DecodeStream(decoder, path, AVMEDIA_TYPE_AUDIO, frames);
}

// nb_samples counts per channel, so totals of a six-channel source and a stereo output compare
// directly as durations, with only the rate ratio between them.
int64_t SampleCount(const std::vector<AVFrame*>& frames) {
  int64_t total = 0;
  for (const AVFrame* frame : frames) total += frame->nb_samples;
  return total;
}

class AudioResamplerTest : public ::testing::Test {
 protected:
  // With the flag set, the first conversion builds a context whatever the request or the frame's
  // metadata say. The resampler already exists here because its member initialiser runs before the
  // constructor body.
  AudioResamplerTest() : movie(avformat_alloc_context()) { resampler->rebuild = 1; }
  ~AudioResamplerTest() override { avformat_free_context(movie); }

  // Also checks on each call that a negative result and a null output go together, so callers can
  // test the returned pointer alone. The output frame passes to the returned FramePtr, which frees
  // it. Passing a null formatContext stands for no open movie.
  FramePtr Convert(AVFrame* source, AVFormatContext* formatContext,
                   AudioOutputFormat request = EngineRequest()) {
    AVFrame* out = nullptr;
    const int32_t result = resampler->Convert(formatContext, source, &out, request);
    EXPECT_EQ(result < 0, out == nullptr) << "result " << result;
    return FramePtr(out);
  }
  FramePtr Convert(AVFrame* source) { return Convert(source, movie); }

  // Converts every frame, checking the output shape of each.
  std::vector<FramePtr> ConvertAll(const test::OwnedFrames& frames) {
    std::vector<FramePtr> outputs;
    for (AVFrame* source : frames.items) {
      FramePtr out = Convert(source);
      // A failed conversion is skipped here but still fails the test, because the size comparison
      // after the loop then comes up short.
      if (out == nullptr) continue;
      EXPECT_EQ(out->format, AV_SAMPLE_FMT_S16);
      EXPECT_EQ(out->sample_rate, 44100);
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      // av_channel_layout_compare returns 0 only for equal layouts, 1 for different ones and a
      // negative value on error, so this rejects both other outcomes.
      EXPECT_EQ(av_channel_layout_compare(&out->ch_layout, &stereo), 0);
      EXPECT_NE(out->buf[0], nullptr);  // owns its samples
      outputs.push_back(std::move(out));
    }
    EXPECT_EQ(outputs.size(), frames.items.size());
    return outputs;
  }

  // Output sample total of converting all `frames`, with the outputs.
  int64_t ConvertedSamples(const test::OwnedFrames& frames, std::vector<FramePtr>& outputs) {
    outputs = ConvertAll(frames);
    int64_t total = 0;
    for (const FramePtr& out : outputs) total += out->nb_samples;
    return total;
  }

  AVFormatContext* movie;  // only a sign that a movie is open
  std::unique_ptr<CFFAudioResampler> resampler = std::make_unique<CFFAudioResampler>();
};

TEST_F(AudioResamplerTest, SixChannelFloatAt48kBecomesStereoS16At44k) {
  test::OwnedFrames frames;
  DecodeAudio(test::SixChannelAacM4a(), frames);
  ASSERT_GT(frames.items.size(), 50u);
  ASSERT_EQ(frames.items[0]->format, AV_SAMPLE_FMT_FLTP);
  ASSERT_EQ(frames.items[0]->ch_layout.nb_channels, 6);
  ASSERT_EQ(frames.items[0]->sample_rate, 48000);

  const int64_t input = SampleCount(frames.items);
  std::vector<FramePtr> outputs;
  const int64_t output = ConvertedSamples(frames, outputs);
  int peak = 0;
  for (const FramePtr& out : outputs) {
    EXPECT_LE(out->nb_samples, 1024);
    const auto* samples = reinterpret_cast<const int16_t*>(out->data[0]);
    // The output is interleaved, so data[0] holds two values per sample. std::abs works on the
    // value promoted to int, which keeps -32768 from overflowing.
    for (int i = 0; i < 2 * out->nb_samples; ++i) peak = std::max(peak, std::abs(samples[i]));
  }
  // A frame of 1024 samples at 48000 Hz gives 1024 * 44100 / 48000 = 940.8 samples. Single frames
  // may vary around that, so the average is checked.
  EXPECT_NEAR(static_cast<double>(output) / outputs.size(), 940.8, 2.0);
  // The total may miss the exact ratio by up to 1024 samples, which leaves room for what the
  // resampling filter still holds after the last frame.
  EXPECT_NEAR(static_cast<double>(output), input * 44100.0 / 48000.0, 1024);
  EXPECT_GT(peak, 1000) << "the tone must come through";
}

// Below 44100 Hz every source frame yields more samples than it has; all of
// them come out with it instead of piling up inside the resampler.
TEST_F(AudioResamplerTest, MonoBelow44kKeepsNoSurplusAndFillsBothChannels) {
  test::OwnedFrames frames;
  DecodeAudio(test::Mpeg4Mp3Avi(), frames);
  ASSERT_GT(frames.items.size(), 50u);
  ASSERT_EQ(frames.items[0]->ch_layout.nb_channels, 1);
  ASSERT_EQ(frames.items[0]->sample_rate, 22050);

  const int64_t input = SampleCount(frames.items);
  std::vector<FramePtr> outputs;
  const int64_t output = ConvertedSamples(frames, outputs);
  const double expected = input * 44100.0 / 22050.0;
  // The rate doubles, so the tolerance is the output of one source frame: with 576 samples in a
  // frame, 1152. Surplus left behind on each frame would add up far beyond that over more than 50
  // frames.
  EXPECT_NEAR(static_cast<double>(output), expected, 2 * frames.items[0]->nb_samples);

  bool sound = false;
  for (const FramePtr& out : outputs) {
    const auto* samples = reinterpret_cast<const int16_t*>(out->data[0]);
    for (int i = 0; i < out->nb_samples; ++i) {
      ASSERT_EQ(samples[2 * i], samples[2 * i + 1]) << "mono goes to both sides alike";
      sound = sound || std::abs(samples[2 * i]) > 1000;
    }
  }
  EXPECT_TRUE(sound);
}

TEST_F(AudioResamplerTest, CarriesTimestampsUnscaledAndNoMetadata) {
  FramePtr source = MakeSound(AV_SAMPLE_FMT_FLTP, 2, 48000, 1024);
  // The two timestamps differ, so mixing them up would show. Scaling by the rate ratio would turn
  // 123456 into about 113425.
  source->pts = 123456;
  source->pkt_dts = 123000;
  av_dict_set(&source->metadata, kReallocatedKey, kReallocatedFalse, 0);
  FramePtr out = Convert(source.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->pts, 123456);
  EXPECT_EQ(out->pkt_dts, 123000);
  EXPECT_EQ(out->metadata, nullptr);
}

// The conversion rewrites the layout of the source frame in place to the default one for its
// channel count; the last comparison reads it back from the source, not from the output.
TEST_F(AudioResamplerTest, NormalisesTheSourceLayout) {
  struct Case {
    const char* name;
    AVChannelOrder order;
    int channels;
    uint64_t mask;
  };
  const Case cases[] = {
      {"unspecified order", AV_CHANNEL_ORDER_UNSPEC, 2, 0},
      {"custom order with a channel map", AV_CHANNEL_ORDER_CUSTOM, 2, 0},
      {"native order, unusual mask", AV_CHANNEL_ORDER_NATIVE, 2,
       AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY},
      {"unspecified order, six channels", AV_CHANNEL_ORDER_UNSPEC, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resampler = std::make_unique<CFFAudioResampler>();
    resampler->rebuild = 1;
    FramePtr source = MakeSound(AV_SAMPLE_FMT_S16, c.channels, 44100, 512);
    // Releases and zeroes the old layout before its fields are set by hand.
    av_channel_layout_uninit(&source->ch_layout);
    source->ch_layout.order = c.order;
    source->ch_layout.nb_channels = c.channels;
    if (c.order == AV_CHANNEL_ORDER_CUSTOM) {
      // The layout takes over this map and later releases it with FFmpeg's allocator, so it must
      // come from av_calloc. Right comes before left, which makes it differ from default stereo.
      // Two entries are filled, so a custom case needs at least two channels.
      auto* map = static_cast<AVChannelCustom*>(av_calloc(c.channels, sizeof(AVChannelCustom)));
      map[0].id = AV_CHAN_FRONT_RIGHT;
      map[1].id = AV_CHAN_FRONT_LEFT;
      source->ch_layout.u.map = map;
    } else {
      // mask and map share a union, so only the one that fits the order may be written.
      source->ch_layout.u.mask = c.mask;
    }
    FramePtr out = Convert(source.get());
    EXPECT_NE(out, nullptr);
    AVChannelLayout expected{};
    av_channel_layout_default(&expected, c.channels);
    EXPECT_EQ(av_channel_layout_compare(&source->ch_layout, &expected), 0);
  }
}

// Sound of 5.1 with side channels, as the AC-3, E-AC-3, DTS and TrueHD
// decoders give it (FFmpeg before 7 in the frame's old layout field too),
// converts frame after frame.
TEST_F(AudioResamplerTest, ConvertsEveryFrameOfFivePointOneWithSideChannels) {
  for (const char* name : {"MatroskaH264Eac3", "MatroskaH264Dts", "MpegTsMpeg2Ac3"}) {
    SCOPED_TRACE(name);
    const auto& cases = test::FormatCases();
    const auto format = std::find_if(cases.begin(), cases.end(), [&](const test::FormatCase& c) {
      return std::string(c.name) == name;
    });
    ASSERT_NE(format, cases.end());
    test::OwnedFrames frames;
    DecodeAudio(test::FormatMovie(*format), frames);
    ASSERT_GT(frames.items.size(), 10u);
    // In FFmpeg this constant is the variant with side channels; the one with back channels
    // carries the suffix BACK.
    AVChannelLayout side = AV_CHANNEL_LAYOUT_5POINT1;
    EXPECT_EQ(av_channel_layout_compare(&frames.items[0]->ch_layout, &side), 0);
    resampler = std::make_unique<CFFAudioResampler>();
    resampler->rebuild = 1;
    size_t converted = 0;
    // Adds 1 for each frame returned, and the temporary FramePtr frees that frame at once.
    for (AVFrame* frame : frames.items) converted += Convert(frame) != nullptr;
    EXPECT_EQ(converted, frames.items.size());
  }
}

// A rebuild without an open movie makes no context, so a conversion that
// fails without one shows that the call rebuilt.
TEST_F(AudioResamplerTest, RebuildsOnMarkerAndRequestChanges) {
  AudioOutputFormat mono = EngineRequest();
  av_channel_layout_default(&mono.channelLayout, 1);
  AudioOutputFormat float48k = EngineRequest();
  float48k.sampleFormat = AV_SAMPLE_FMT_FLT;
  float48k.sampleRate = 48000;
  struct Case {
    const char* name;
    const char* marker;  // null: no marker
    AudioOutputFormat request;
    bool rebuilds;
  };
  const Case cases[] = {
      {"True rebuilds", "True", EngineRequest(), true},
      {"other letter case does not", "TRUE", EngineRequest(), false},
      {"False does not", "False", EngineRequest(), false},
      {"no marker does not", nullptr, EngineRequest(), false},
      {"new channel layout", nullptr, mono, true},
      {"new format and rate", nullptr, float48k, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resampler = std::make_unique<CFFAudioResampler>();
    resampler->rebuild = 1;
    FramePtr start = MakeSound(AV_SAMPLE_FMT_FLTP, 2, 48000, 1024);
    ASSERT_NE(Convert(start.get()), nullptr);  // forced build: lastOutput stays zero
    EXPECT_EQ(resampler->lastOutput.sampleRate, 0);
    ASSERT_NE(Convert(start.get()), nullptr);  // the request differs from it: rebuilt
    EXPECT_EQ(resampler->lastOutput.sampleRate, 44100);
    EXPECT_EQ(resampler->lastOutput.channelLayout.nb_channels, 2);

    // Same shape as the start frame, so only the marker or the request can cause a rebuild.
    FramePtr source = MakeSound(AV_SAMPLE_FMT_FLTP, 2, 48000, 1024);
    if (c.marker != nullptr) av_dict_set(&source->metadata, kReallocatedKey, c.marker, 0);
    // Without a movie, null means the call tried to rebuild. For "TRUE" the existing context is
    // used and a frame comes back, so both sides are false; for "True" both are true.
    EXPECT_EQ(Convert(source.get(), nullptr, c.request) == nullptr, c.rebuilds);
    // Repeating the request with a movie shows that a failed rebuild does not leave the resampler
    // stuck, and that the output follows the new request.
    FramePtr again = Convert(source.get(), movie, c.request);  // a movie: built again
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->sample_rate, c.request.sampleRate);
    EXPECT_EQ(again->ch_layout.nb_channels, c.request.channelLayout.nb_channels);
  }
}

// A source that no longer matches the context is refused until a rebuild.
// The decoder's marker can be lost with a dropped frame (seek, track switch):
// a source that changes format, rate or channel count rebuilds the context
// even without it, instead of being refused for ever.
TEST_F(AudioResamplerTest, AChangedSourceRebuildsWithoutTheMarker) {
  FramePtr first = MakeSound(AV_SAMPLE_FMT_FLTP, 2, 48000, 1024);
  ASSERT_NE(Convert(first.get()), nullptr);
  ASSERT_NE(Convert(first.get()), nullptr);  // the second call records the request
  struct Case {
    const char* name;
    AVSampleFormat format;
    int channels;
    int rate;
  };
  // The order matters, as one resampler runs through all cases. The first differs from the stereo
  // float source above in format, rate and channels; each later one changes a single property of
  // the case before it.
  const Case cases[] = {
      {"rate and channels", AV_SAMPLE_FMT_S16, 1, 32000},
      {"rate only", AV_SAMPLE_FMT_S16, 1, 22050},
      {"channels only", AV_SAMPLE_FMT_S16, 2, 22050},
      {"format only", AV_SAMPLE_FMT_FLTP, 2, 22050},
  };
  for (const Case& c : cases) {
    FramePtr changed = MakeSound(c.format, c.channels, c.rate, 1024);
    FramePtr out = Convert(changed.get());
    ASSERT_NE(out, nullptr) << c.name;
    // 1024 samples become about 1411 from 32000 Hz and 2048 from 22050 Hz, so the bound leaves
    // room for samples a new context holds back.
    EXPECT_GT(out->nb_samples, 1024) << c.name;  // below 44.1 kHz: more out than in
  }
}

// Both limits are inclusive: they convert here, while one step outside either is refused in the
// next test.
TEST_F(AudioResamplerTest, TakesSourceRatesAtBothEndsOfTheRange) {
  for (const int rate : {CFFAudioResampler::kMinSourceRate, CFFAudioResampler::kMaxSourceRate}) {
    SCOPED_TRACE(rate);
    resampler = std::make_unique<CFFAudioResampler>();
    resampler->rebuild = 1;
    FramePtr source = MakeSound(AV_SAMPLE_FMT_S16, 1, rate, 4096);
    FramePtr out = Convert(source.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->sample_rate, 44100);
  }
}

TEST_F(AudioResamplerTest, RefusesUnusableInputWithoutAFrame) {
  FramePtr good = MakeSound(AV_SAMPLE_FMT_FLTP, 2, 48000, 1024);
  // Describes a valid shape but never gets a buffer, so its data pointers stay null.
  FramePtr noSamples(av_frame_alloc());
  noSamples->format = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&noSamples->ch_layout, 2);
  noSamples->sample_rate = 48000;
  noSamples->nb_samples = 1024;
  FramePtr noChannels = MakeSound(AV_SAMPLE_FMT_S16, 1, 48000, 256);
  // Set only after allocation, because av_frame_get_buffer rejects a frame without channels. The
  // zero length below is set late for the same reason.
  noChannels->ch_layout.nb_channels = 0;
  FramePtr zeroLength = MakeSound(AV_SAMPLE_FMT_FLTP, 2, 48000, 64);
  zeroLength->nb_samples = 0;
  // Rates of damaged headers: a context for 536915012 Hz takes seconds to
  // build and then fails.
  FramePtr tooSlow = MakeSound(AV_SAMPLE_FMT_S16, 1, CFFAudioResampler::kMinSourceRate - 1, 64);
  FramePtr tooFast = MakeSound(AV_SAMPLE_FMT_S16, 1, CFFAudioResampler::kMaxSourceRate + 1, 64);
  FramePtr damaged = MakeSound(AV_SAMPLE_FMT_S16, 1, 536915012, 64);
  AudioOutputFormat noRate = EngineRequest();
  noRate.sampleRate = 0;
  AudioOutputFormat noFormat = EngineRequest();
  noFormat.sampleFormat = AV_SAMPLE_FMT_NONE;
  struct Case {
    const char* name;
    AVFrame* source;
    AudioOutputFormat request;
  };
  // The table borrows raw pointers, so the frames above must outlive the loop. The bad requests
  // are paired with a good source, leaving the request as the only reason to refuse.
  const Case cases[] = {
      {"no source", nullptr, EngineRequest()},
      {"source without samples", noSamples.get(), EngineRequest()},
      {"source without channels", noChannels.get(), EngineRequest()},
      {"source of no length", zeroLength.get(), EngineRequest()},
      {"source rate below the range", tooSlow.get(), EngineRequest()},
      {"source rate above the range", tooFast.get(), EngineRequest()},
      {"source rate of a damaged header", damaged.get(), EngineRequest()},
      {"no output rate", good.get(), noRate},
      {"no output format", good.get(), noFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resampler = std::make_unique<CFFAudioResampler>();
    resampler->rebuild = 1;
    AVFrame* out = good.get();  // must stay as it was
    // Calls the resampler directly, since the fixture's wrapper starts from a null output and
    // takes ownership of the result, which here would free the good frame twice. A non-null start
    // value also reveals an output that was reset to null.
    EXPECT_LT(resampler->Convert(movie, c.source, &out, c.request), 0);
    EXPECT_EQ(out, good.get());
  }
}

}  // namespace
}  // namespace velmora
