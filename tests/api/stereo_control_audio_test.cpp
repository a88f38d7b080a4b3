// The control object's audio sink and volume control, on the fake waveform
// output: device creation from the first frame, the bytes written, and the
// mute / volume rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "decode/ffmpeg.h"
#include "fakes/fake_wave_out.h"

namespace velmora {
namespace {

using test::FakeWaveOut;
using test::WaveCall;

// A converted audio frame: interleaved samples, `samples` per channel.
AVFrame* MakeAudioFrame(AVSampleFormat format, int channels, int rate, int samples) {
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  av_channel_layout_default(&frame->ch_layout, channels);
  EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
  for (int i = 0; i < frame->linesize[0]; ++i) frame->data[0][i] = uint8_t(i);
  return frame;
}

class AudioSink : public ::testing::Test {
 protected:
  void Feed(AVSampleFormat format = AV_SAMPLE_FMT_S16, int channels = 2, int rate = 44100,
            int samples = 1024) {
    AVFrame* frame = MakeAudioFrame(format, channels, rate, samples);
    CStereoControl::HandleAudioFrame(control.get(), frame);
    av_frame_free(&frame);  // only lent to the sink
  }
  CWavePlaying* Device() { return control->audioDevice.load(); }

  FakeWaveOut output;
  std::unique_ptr<CStereoControl> control = std::make_unique<CStereoControl>(0);
};

TEST_F(AudioSink, FirstFrameCreatesTheDeviceAndEveryFrameIsCopiedWhole) {
  EXPECT_EQ(Device(), nullptr);
  Feed();
  ASSERT_NE(Device(), nullptr);
  EXPECT_EQ(output.OpenedFormat().nChannels, 2);
  EXPECT_EQ(output.OpenedFormat().nSamplesPerSec, 44100u);
  EXPECT_EQ(output.OpenedFormat().wBitsPerSample, 16);

  // A second movie's frames, in another format, go to the same device.
  CWavePlaying* first = Device();
  Feed(AV_SAMPLE_FMT_S16, 2, 48000, 512);
  EXPECT_EQ(Device(), first);
  EXPECT_EQ(output.CallCount(WaveCall::Open), 1u);

  const auto written = output.Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].bytes.size(), 4096u);  // 1024 samples x 2 channels x 2 bytes
  EXPECT_EQ(written[1].bytes.size(), 2048u);
  for (size_t i = 0; i < written[0].bytes.size(); ++i)
    ASSERT_EQ(written[0].bytes[i], uint8_t(i)) << "byte " << i;
}

TEST_F(AudioSink, FramesThatWouldPlayAsNoiseAreNotTaken) {
  Feed(AV_SAMPLE_FMT_FLTP, 2, 44100, 1024);
  Feed(AV_SAMPLE_FMT_FLT, 2, 44100, 1024);
  EXPECT_EQ(Device(), nullptr);
  EXPECT_EQ(output.CallCount(WaveCall::Open), 0u);
}

// What the host asks before the first sound is kept and given to the device
// the first frame makes, before that frame plays.
TEST(AudioSinkSettings, VolumeAndMuteBeforeTheFirstFrameAreKeptForTheDevice) {
  const struct {
    const char* what;
    void (*ask)(CStereoControl&);
    int32_t readBefore;
    uint32_t output;  // the output's volume word once the device is made
    bool muted;
    uint32_t afterUnmute;
  } cases[] = {
      {"nothing asked", [](CStereoControl&) {}, 0, 0xFFFFFFFFu, false, 0xFFFFFFFFu},
      {"volume", [](CStereoControl& c) { c.SetVolume(0x1234); }, 0x1234, 0x12341234u, false,
       0x12341234u},
      {"mute", [](CStereoControl& c) { c.Mute(1); }, 0, 0u, true, 0xFFFFFFFFu},
      {"volume, then mute",
       [](CStereoControl& c) {
         c.SetVolume(0x1234);
         c.Mute(1);
       },
       0, 0u, true, 0x12341234u},
      {"mute, then volume",
       [](CStereoControl& c) {
         c.Mute(1);
         c.SetVolume(0x2345);
       },
       0, 0u, true, 0x23452345u},
      {"mute, unmute",
       [](CStereoControl& c) {
         c.Mute(1);
         c.Mute(0);
       },
       0, 0xFFFFFFFFu, false, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWaveOut output;
    CStereoControl control(0);
    c.ask(control);
    EXPECT_EQ(control.GetVolume(), c.readBefore);
    AVFrame* frame = MakeAudioFrame(AV_SAMPLE_FMT_S16, 2, 44100, 1024);
    CStereoControl::HandleAudioFrame(&control, frame);
    av_frame_free(&frame);
    ASSERT_NE(control.audioDevice.load(), nullptr);
    EXPECT_EQ(control.outputMuted, c.muted);
    EXPECT_EQ(output.Volume(), c.output);
    // The first frame already played at that volume.
    const auto calls = output.Calls();
    const auto set = std::find(calls.begin(), calls.end(), WaveCall::SetVolume);
    const auto write = std::find(calls.begin(), calls.end(), WaveCall::Write);
    ASSERT_NE(write, calls.end());
    EXPECT_TRUE(set == calls.end() || set < write);
    control.Mute(0);
    EXPECT_EQ(output.Volume(), c.afterUnmute);
  }
}

TEST_F(AudioSink, MuteSavesAndRestoresTheVolume) {
  Feed();
  control->SetVolume(0x8000);
  EXPECT_EQ(output.Volume(), 0x80008000u);
  EXPECT_EQ(control->GetVolume(), 32768);
  control->SetVolume(0x8000 + 65536);  // bits above the low 16 are ignored
  EXPECT_EQ(output.Volume(), 0x80008000u);

  control->Mute(1);
  control->Mute(1);
  EXPECT_EQ(output.Volume(), 0u);
  EXPECT_EQ(control->GetVolume(), 0);
  control->Mute(0);
  EXPECT_EQ(output.Volume(), 0x80008000u);
  // A volume set while muted is the one unmuting restores.
  control->Mute(1);
  control->SetVolume(0x1111);
  EXPECT_EQ(output.Volume(), 0u);
  EXPECT_EQ(control->GetVolume(), 0);
  control->Mute(0);
  EXPECT_EQ(output.Volume(), 0x11111111u);
  control->SetVolume(0x2000);
  control->Mute(0);  // unmuting while not muted does nothing
  EXPECT_EQ(output.Volume(), 0x20002000u);
}

// Another program may set the channels apart: the low half is the left
// channel, and unmuting puts each half back where it was.
TEST_F(AudioSink, EachChannelKeepsItsHalfOfTheVolumeWord) {
  Feed();
  Device()->SetOutputVolume(0x12345678);  // right 0x1234, left 0x5678
  EXPECT_EQ(control->GetVolume(), 0x5678);
  control->Mute(1);
  EXPECT_EQ(output.Volume(), 0u);
  control->Mute(0);
  EXPECT_EQ(output.Volume(), 0x12345678u);
  EXPECT_EQ(control->GetVolume(), 0x5678);
}

TEST_F(AudioSink, AnUnreadableVolumeIsRestoredAsFullVolume) {
  Feed();
  control->SetVolume(0x4000);
  output.Fail(WaveCall::GetVolume, 1);
  control->Mute(1);
  EXPECT_EQ(output.Volume(), 0u);
  control->Mute(0);
  EXPECT_EQ(output.Volume(), 0xFFFFFFFFu);
}

TEST_F(AudioSink, AnOutputThatNeverOpenedStaysSilentAndVolumeCallsDoNothing) {
  output.Fail(WaveCall::Open, 2, FakeWaveOut::kAlways);
  Feed();
  ASSERT_NE(Device(), nullptr);
  Feed();
  EXPECT_EQ(output.CallCount(WaveCall::Open), 1u) << "the device is never recreated";
  EXPECT_TRUE(output.Written().empty());
  control->Mute(1);
  control->SetVolume(0x1000);
  EXPECT_EQ(control->GetVolume(), 0);
  EXPECT_FALSE(control->outputMuted);
}

TEST_F(AudioSink, TeardownReleasesTheDevice) {
  Feed();
  EXPECT_EQ(output.LiveLayers(), 1);
  control.reset();
  EXPECT_EQ(output.LiveLayers(), 0);
  EXPECT_FALSE(output.IsOpen());
}

}  // namespace
}  // namespace velmora
