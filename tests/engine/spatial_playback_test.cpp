// Spatial movies through the engine, where FFmpeg decodes both views: every
// picture reaches the owner with the left (red) view in its left half and
// the right (blue) view in its right half, to the last picture and the last
// sample of the sound; a seek lands on its target and keeps both views;
// a damaged second layer neither stops nor stalls the playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine_harness.h"
#include "media/fixtures.h"
#include "support/media_reader.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Pictures per second of the spatial movies (media/fixtures.h).
constexpr int64_t kFrameMs = 40;

struct MovieEnd {
  int videoPackets = 0;
  int64_t lastVideoTimestamp = std::numeric_limits<int64_t>::min();
  double soundSeconds = 0;
};

MovieEnd ReadMovieEnd(const std::string& path) {
  MovieEnd end;
  {
    MediaReader reader(path);
    const int video = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
    PacketPtr packet(av_packet_alloc());
    while (reader.Next(video, packet.get())) {
      ++end.videoPackets;
      end.lastVideoTimestamp = std::max(end.lastVideoTimestamp, packet->dts);
    }
  }
  CFFDecodeAudio decoder;
  OwnedFrames sound;
  DecodeStream(decoder, path, AVMEDIA_TYPE_AUDIO, sound);
  for (const AVFrame* frame : sound.items) {
    end.soundSeconds += double(frame->nb_samples) / frame->sample_rate;
  }
  return end;
}

// Each eye's view in its half: the left one red, the right one blue.
::testing::AssertionResult BothViews(const RecordedVideo& picture) {
  if (picture.left.red > 0.3 && picture.left.blue < 0.01 && picture.right.blue > 0.3 &&
      picture.right.red < 0.01) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "picture " << picture.pts << ": left red " << picture.left.red << " blue "
         << picture.left.blue << ", right red " << picture.right.red << " blue "
         << picture.right.blue;
}

class SpatialPlayback : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!FFmpegDecodesBothViews()) GTEST_SKIP() << "this FFmpeg decodes the base view only";
  }
};

TEST_P(SpatialPlayback, EveryPictureWithBothViewsAndTheWholeSound) {
  const std::string path = SpatialMovie(GetParam());
  ASSERT_FALSE(path.empty());
  const MovieEnd movie = ReadMovieEnd(path);
  ASSERT_EQ(movie.videoPackets, 100);
  ASSERT_GT(movie.soundSeconds, 3.9);

  EngineHarness engine;
  engine.Open(path);
  ASSERT_TRUE(engine.player.IsOpened());
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitUntil(
      [&](FrameRecorder& r) { return int(r.video().size()) >= movie.videoPackets; }, 20s))
      << engine.recorder.VideoCount() << " of " << movie.videoPackets << " pictures";
  EXPECT_TRUE(engine.recorder.WaitForQuiet(500ms, 10s));
  EXPECT_TRUE(engine.player.IsEndOfFile());
  engine.player.Close();

  const std::vector<RecordedVideo> video = engine.recorder.Video();
  ASSERT_EQ(int(video.size()), movie.videoPackets);
  EXPECT_EQ(video.back().pts, movie.lastVideoTimestamp);
  for (size_t i = 0; i < video.size(); ++i) {
    EXPECT_EQ(video[i].width, 320) << i;  // both 160-pixel views
    EXPECT_EQ(video[i].height, 120) << i;
    EXPECT_TRUE(BothViews(video[i]));
    if (i > 0) {
      EXPECT_GT(video[i].pts, video[i - 1].pts) << i;
    }
  }
  const double heardSeconds = double(engine.recorder.LeftSampleCount()) / 44100;
  EXPECT_NEAR(heardSeconds, movie.soundSeconds, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Containers, SpatialPlayback, ::testing::Values("mov", "mp4", "mkv"),
                         [](const auto& info) { return std::string(info.param); });

// The seek lands within a picture of its target, between two key frames
// (one a second), and the pictures after it keep both views (the second
// layer's parameter sets are found again).
TEST_P(SpatialPlayback, SeekLandsOnItsTargetWithBothViews) {
  const std::string path = SpatialMovie(GetParam());
  ASSERT_FALSE(path.empty());
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(path, 5));
  const size_t before = engine.recorder.VideoCount();
  const double timeBase = engine.player.videoTimeBase;
  // 2.23 s after the first picture (Matroska's pictures start 21 ms late,
  // after the sound's priming): between two pictures, 230 ms past a key
  // frame.
  const int64_t targetMs =
      StreamTimeToMilliseconds(engine.recorder.Video()[0].pts, timeBase) + 2230;
  engine.player.Seek(targetMs);
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 8, 10s));
  engine.player.Pause();
  std::vector<RecordedVideo> after = engine.recorder.Video();
  after.erase(after.begin(), after.begin() + std::ptrdiff_t(before));
  // A picture the video step had already taken may come first.
  const auto landing = std::find_if(after.begin(), after.end(), [&](const RecordedVideo& v) {
    return StreamTimeToMilliseconds(v.pts, timeBase) >= targetMs - kFrameMs;
  });
  ASSERT_NE(landing, after.end());
  ASSERT_LE(landing - after.begin(), 2);
  const int64_t landingMs = StreamTimeToMilliseconds(landing->pts, timeBase);
  EXPECT_GE(landingMs, targetMs - 1);
  EXPECT_LT(landingMs, targetMs + kFrameMs);
  for (auto picture = landing; picture != after.end(); ++picture) {
    EXPECT_TRUE(BothViews(*picture));
  }
}

// Second-layer slices cut short: the movie plays to its last picture at its
// pace, every picture as wide as both views, the left view always its own.
TEST(SpatialPlaybackDamaged, PlaysToTheEndWithoutStalling) {
  if (!FFmpegDecodesBothViews()) GTEST_SKIP() << "this FFmpeg decodes the base view only";
  const std::string path = DamagedSpatialMov();
  ASSERT_FALSE(path.empty());
  const MovieEnd movie = ReadMovieEnd(path);
  EngineHarness engine;
  engine.Open(path);
  ASSERT_TRUE(engine.player.IsOpened());
  const auto started = std::chrono::steady_clock::now();
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitUntil(
      [&](FrameRecorder& r) { return int(r.video().size()) >= movie.videoPackets; }, 20s))
      << engine.recorder.VideoCount() << " of " << movie.videoPackets << " pictures";
  EXPECT_TRUE(engine.recorder.WaitForQuiet(500ms, 10s));
  EXPECT_TRUE(engine.player.IsEndOfFile());
  engine.player.Close();
  const std::vector<RecordedVideo> video = engine.recorder.Video();
  ASSERT_EQ(int(video.size()), movie.videoPackets);
  EXPECT_EQ(video.back().pts, movie.lastVideoTimestamp);
  // Played at its pace: no stall held it up for long (4 s of movie).
  EXPECT_LT(video.back().at - started, 12s);
  for (const RecordedVideo& picture : video) {
    EXPECT_EQ(picture.width, 320);
    EXPECT_GT(picture.left.red, 0.3) << picture.pts;
    EXPECT_LT(picture.left.blue, 0.01) << picture.pts;
  }
}

// The committed small clip plays to its end with any FFmpeg: both views
// where they are decoded, else the base (left, red) view as an ordinary
// picture.
TEST(SpatialPlaybackAnyFFmpeg, PlaysBothViewsOrTheBaseView) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(TinySpatialMov(), 20));
  EXPECT_TRUE(engine.recorder.WaitForQuiet(500ms, 10s));
  engine.player.Close();
  const bool both = FFmpegDecodesBothViews();
  for (const RecordedVideo& picture : engine.recorder.Video()) {
    EXPECT_EQ(picture.width, both ? 192 : 96);
    if (both) {
      EXPECT_TRUE(BothViews(picture));
    } else {
      EXPECT_GT(picture.left.red, 0.3);
      EXPECT_GT(picture.right.red, 0.3);
      EXPECT_LT(picture.left.blue + picture.right.blue, 0.01);
    }
  }
}

}  // namespace
}  // namespace velmora::test
