// The audio side of the engine, driven by hand: which frames the audio stage
// step hands on and when it releases them, and how many frames one packet
// puts into the audio stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine_harness.h"
#include "media/fixtures.h"

namespace velmora::test {
namespace {

// 1024 samples of 16-bit stereo sound at 44.1 kHz.
AVFrame* SoundAt(int64_t pts) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = 44100;
  frame->nb_samples = 1024;
  frame->pts = pts;
  av_channel_layout_default(&frame->ch_layout, 2);
  EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
  return frame;
}

TEST(AudioStepTest, SoundIsDroppedWhileASeekLandsWithoutATimestampAndWhileClosing) {
  EngineHarness engine;
  engine.Open(RawVideoPcmAvi());
  ASSERT_TRUE(engine.player.IsOpened());
  engine.PlayWithoutReading();
  const auto deliveredAfter = [&](int64_t pts) {
    AudioStepCallback(&engine.player, SoundAt(pts));
    return engine.recorder.AudioCount();
  };
  engine.player.seeking = true;
  EXPECT_EQ(deliveredAfter(0), 0u) << "the seek has not landed";
  EXPECT_EQ(deliveredAfter(0), 0u) << "the seek has not landed";
  engine.player.seeking = false;
  EXPECT_EQ(deliveredAfter(AV_NOPTS_VALUE), 0u) << "no timestamp";
  EXPECT_EQ(deliveredAfter(0), 1u);
  EXPECT_EQ(deliveredAfter(AV_NOPTS_VALUE), 1u) << "no timestamp";
  EXPECT_EQ(deliveredAfter(0), 2u);
  engine.player.closing = true;
  EXPECT_EQ(deliveredAfter(0), 2u) << "closing";
}

// What the owner's output was asked: holds, with the held sound's
// timestamps, and the releases' times.
struct HoldLog {
  std::mutex mutex;
  int holds = 0;
  std::vector<int64_t> heldPts;
  std::vector<bool> keptQueued;
  std::vector<int64_t> releases;
};
HoldLog holdLog;

bool LogHold(void*, const AVFrame* frame, bool keepQueued) {
  std::lock_guard<std::mutex> lock(holdLog.mutex);
  ++holdLog.holds;
  holdLog.heldPts.push_back(frame ? frame->pts : AV_NOPTS_VALUE);
  holdLog.keptQueued.push_back(keepQueued);
  return true;
}

void LogRelease(void*, int64_t fromUs) {
  std::lock_guard<std::mutex> lock(holdLog.mutex);
  holdLog.releases.push_back(fromUs);
}

// Opens a movie, playing but with the demux thread reading nothing, with an
// output that logs its holds and releases into an empty log.
void OpenWithLoggedHolds(EngineHarness& engine) {
  {
    std::lock_guard<std::mutex> lock(holdLog.mutex);
    holdLog.holds = 0;
    holdLog.heldPts.clear();
    holdLog.keptQueued.clear();
    holdLog.releases.clear();
  }
  OutputFeedback feedback;
  feedback.soundHold = &LogHold;
  feedback.soundRelease = &LogRelease;
  engine.player.SetOutputFeedback(feedback);
  engine.Open(RawVideoPcmAvi());
  engine.PlayWithoutReading();
}

// The meeting's picture may reach the window before the first sound of the
// meeting reaches the audio step: the output still drops the sound it had
// queued from before (the hold) and plays on at once from the picture's time.
TEST(AudioStepTest, SoundAfterItsMeetingPictureStillDropsTheSoundQueuedBefore) {
  EngineHarness engine;
  OpenWithLoggedHolds(engine);
  ASSERT_TRUE(engine.player.IsOpened());
  engine.player.meetPictureUs = 0;
  engine.player.pictureMetGeneration = engine.player.meetGeneration.load();
  AudioStepCallback(&engine.player, SoundAt(0));
  AudioStepCallback(&engine.player, SoundAt(1024));
  std::lock_guard<std::mutex> lock(holdLog.mutex);
  EXPECT_EQ(holdLog.holds, 1) << "once, at the meeting's first sound";
  ASSERT_EQ(holdLog.releases.size(), 1u);
  EXPECT_EQ(holdLog.releases[0], 0) << "from the picture's time";
  EXPECT_EQ(engine.recorder.AudioCount(), 2u);
}

// A pause while the sound of the meeting in progress plays keeps what the
// output has not played; a seek's meeting whose sound has not begun (the
// landing came first, while paused) drops what the output held from before
// the seek. The step then waits for Play, which ends its wait.
TEST(AudioStepTest, APauseKeepsOnlyTheSoundOfTheMeetingInProgress) {
  for (const bool afterASeek : {false, true}) {
    SCOPED_TRACE(afterASeek ? "a seek's meeting not begun" : "playing");
    EngineHarness engine;
    OpenWithLoggedHolds(engine);
    ASSERT_TRUE(engine.player.IsOpened());
    engine.player.meetPictureUs = 0;
    engine.player.pictureMetGeneration = engine.player.meetGeneration.load();
    AudioStepCallback(&engine.player, SoundAt(0));  // the meeting's sound plays
    if (afterASeek) engine.player.BeginMeeting(5000000);
    engine.player.playEvent.Reset();
    std::thread step([&] { AudioStepCallback(&engine.player, SoundAt(1024)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(holdLog.mutex);
        if (holdLog.keptQueued.size() >= 2) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no hold for the pause";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    engine.player.Play();
    step.join();
    std::lock_guard<std::mutex> lock(holdLog.mutex);
    EXPECT_EQ(holdLog.keptQueued.back(), !afterASeek);
  }
}

// Sound the audio stage step took before a seek flushed the stage (from the
// old position, later than a backward seek's target) is dropped: it neither
// plays nor starts the seek's hold, which the landing's own sound starts.
TEST(AudioStepTest, SoundTakenBeforeASeekHasNoPartInItsMeeting) {
  EngineHarness engine;
  OpenWithLoggedHolds(engine);
  ASSERT_TRUE(engine.player.IsOpened());
  // A seek from 5 s back to 2 s.
  constexpr uint32_t kSeek = 4;
  engine.player.seekSerial = kSeek;
  engine.player.seeking = true;
  engine.player.BeginMeeting(2000000);
  const AVRational timeBase = engine.player.audioTimeBaseQ;
  const auto soundAt = [&](int64_t us, uint32_t serial) {
    AVFrame* frame = SoundAt(av_rescale_q(us, AVRational{1, 1000000}, timeBase));
    CFFPlayer::StampSeekSerial(frame, serial);
    AudioStepCallback(&engine.player, frame);
  };
  soundAt(5000000, kSeek - 1);
  soundAt(2000000, kSeek);
  std::lock_guard<std::mutex> lock(holdLog.mutex);
  EXPECT_EQ(holdLog.holds, 1);
  ASSERT_EQ(holdLog.heldPts.size(), 1u);
  EXPECT_EQ(av_rescale_q(holdLog.heldPts[0], timeBase, AVRational{1, 1000000}), 2000000)
      << "the landing's sound starts the hold";
  EXPECT_EQ(engine.recorder.AudioCount(), 1u) << "the older sound never reaches the output";
}

// Frames of 1024 samples in a 1/44100 time base are timed at 95 % of their
// timestamps: 22 and 44 ms, not 23 and 46. The clock moves before the
// conversion, so an engine without a movie shows it.
TEST(AudioStepTest, SoundIsTimedAtNinetyFivePercentOfItsTimestamps) {
  EngineHarness engine;
  engine.player.playEvent.Set();
  engine.player.audioTimeBase = 1.0 / 44100;
  const int64_t expectedMs[] = {0, 22, 44};
  for (int i = 0; i < 3; ++i) {
    AudioStepCallback(&engine.player, SoundAt(1024 * i));
    EXPECT_EQ(engine.player.audioClock.anchorMediaMs, expectedMs[i]) << "frame " << i;
  }
  EXPECT_EQ(engine.recorder.AudioCount(), 0u) << "nothing converts without a movie";
}

std::atomic<int> releasedFrames{0};

void CountAndRelease(AVFrame** frame) {
  ++releasedFrames;
  av_frame_free(frame);
}

// An MPEG audio packet holding three frames decodes into three frames, and
// each goes into the stage. The stage under test has no callback, so every
// frame pushed ends in its deleter, taken or not.
TEST(AudioStepTest, EveryFrameOfAPacketIsPushed) {
  const std::string movie = H264Mp2Ts();
  EngineHarness engine;
  engine.Open(movie);
  ASSERT_TRUE(engine.player.IsOpened());
  const int audio = engine.player.audioStreamIndex;
  ASSERT_GE(audio, 0);

  // Three consecutive packets of the sound stream, joined into one.
  AVFormatContext* context = nullptr;
  ASSERT_EQ(avformat_open_input(&context, movie.c_str(), nullptr, nullptr), 0);
  std::vector<uint8_t> joined;
  int64_t firstPts = AV_NOPTS_VALUE;
  AVPacket* read = av_packet_alloc();
  for (int taken = 0; taken < 3 && av_read_frame(context, read) >= 0;) {
    if (read->stream_index == audio) {
      if (taken++ == 0) firstPts = read->pts;
      joined.insert(joined.end(), read->data, read->data + read->size);
    }
    av_packet_unref(read);
  }
  av_packet_free(&read);
  avformat_close_input(&context);

  AVPacket* packet = av_packet_alloc();
  ASSERT_EQ(av_new_packet(packet, int(joined.size())), 0);
  std::copy(joined.begin(), joined.end(), packet->data);
  packet->stream_index = audio;
  packet->pts = packet->dts = firstPts;

  releasedFrames = 0;
  {
    std::lock_guard<std::mutex> lock(*engine.player.audioStageLock);
    engine.player.audioStage = std::make_unique<CFrameStage>(nullptr, nullptr, &CountAndRelease,
                                                             CFrameStage::GetTimestampAccessor());
  }
  engine.player.RouteAudioPacket(packet);
  {
    std::lock_guard<std::mutex> lock(*engine.player.audioStageLock);
    engine.player.audioStage.reset();
  }
  EXPECT_EQ(releasedFrames, 3);
}

}  // namespace
}  // namespace velmora::test
