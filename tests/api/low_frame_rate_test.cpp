// Movies of one picture per second on the fake outputs (a display that
// presents at 60 Hz, a waveform output that plays in real time): every
// picture reaches the window at its time from Play, the whole sound plays
// without a gap, and without sound the pictures still last the movie's
// length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/stereo_control.h"
#include "engine/ff_player.h"
#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "stereo/stereo_renderer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPictures = 6;  // the movies' pictures, one a second
constexpr int64_t kSecondUs = 1000000;
// How far from its time a picture may reach the window: the first picture
// takes a few tens of ms after Play, and the stage paces at 95 % of the
// stream's intervals while the sound holds each picture by a little only.
constexpr int64_t kEarlyUs = 300000;
constexpr int64_t kLateUs = 300000;

struct Shown {
  int64_t mediaUs = 0;  // presentation time of the picture
  int64_t atUs = 0;     // when it reached the window, from Play
};

class LowFrameRate : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetPresentDelay(std::chrono::microseconds(16667));
    output.PlayInRealTime(30);
    control.StartStereo();
  }

  void TearDown() override { control.StopStereo(); }

  struct Played {
    std::vector<Shown> pictures;
    int64_t soundUs = 0;                          // written to the output
    std::vector<std::chrono::microseconds> gaps;  // in the output's playing
  };

  // Plays `path` from Play to its last picture (and on until its sound is
  // written), recording each picture as it first reaches the window.
  Played Play(const std::string& path, bool withSound) {
    const int64_t writtenBefore = WrittenUs();
    const size_t gapsBefore = output.Gaps().size();
    {
      std::lock_guard<std::mutex> lock(*control.engineLock);
      control.engine->Open(std::u16string(path.begin(), path.end()));
      if (!control.engine->IsOpened()) return {};
      if (!withSound) control.engine->audioStreamIndex = -1;
      control.engine->Play();
    }
    const Clock::time_point play = Clock::now();
    std::vector<Shown> shown;
    int64_t last = INT64_MIN;
    // A hang check only: the movie lasts 6 s.
    while (Clock::now() < play + 20s && shown.size() < size_t(kPictures)) {
      std::this_thread::sleep_for(1ms);
      int64_t pictureUs = 0;
      int64_t agoNs = 0;
      if (!control.renderer->LastPresented(&pictureUs, &agoNs) || pictureUs == last) continue;
      const int64_t atUs =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - play).count() -
          agoNs / 1000;
      if (atUs < 0) continue;  // the last movie's
      last = pictureUs;
      shown.push_back({pictureUs + control.engine->videoReorderUs, atUs});
    }
    while (withSound && Clock::now() < play + 20s &&
           WrittenUs() - writtenBefore < kPictures * kSecondUs - 50000) {
      std::this_thread::sleep_for(10ms);
    }
    Played played{shown, WrittenUs() - writtenBefore, output.Gaps()};
    played.gaps.erase(played.gaps.begin(), played.gaps.begin() + std::ptrdiff_t(gapsBefore));
    return played;
  }

  // Sound written to the output (16-bit stereo at 44.1 kHz), us.
  int64_t WrittenUs() const {
    size_t bytes = 0;
    for (const auto& buffer : output.Written()) bytes += buffer.bytes.size();
    return int64_t(bytes / 4) * kSecondUs / 44100;
  }

  test::FakeDisplay display;
  test::FakeWaveOut output;
  CStereoControl control{42};
};

::testing::AssertionResult AtItsTime(const Shown& picture, int64_t firstUs) {
  const int64_t offsetUs = picture.atUs - (picture.mediaUs - firstUs);
  if (offsetUs >= -kEarlyUs && offsetUs <= kLateUs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the picture of " << picture.mediaUs / 1000 << " ms reached the window at "
         << picture.atUs / 1000 << " ms from Play";
}

TEST_F(LowFrameRate, EveryPictureShowsAtItsTimeAndTheWholeSoundPlays) {
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"MP4 with B-frames", test::OnePicturePerSecondMp4()},
      {"Matroska", test::OnePicturePerSecondMkv()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.path.empty());
    const Played played = Play(c.path, true);
    const std::vector<Shown>& shown = played.pictures;
    ASSERT_EQ(shown.size(), size_t(kPictures));
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].mediaUs, shown[0].mediaUs + int64_t(i) * kSecondUs) << i;
      EXPECT_TRUE(AtItsTime(shown[i], shown[0].mediaUs));
    }
    EXPECT_GE(played.soundUs, kPictures * kSecondUs - 50000);
    EXPECT_LE(played.soundUs, kPictures * kSecondUs + 50000);
    int64_t silentUs = 0;
    for (const auto gap : played.gaps) silentUs += gap.count();
    EXPECT_LT(silentUs, 20000) << played.gaps.size() << " gaps in the sound";
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Close();
  }
}

TEST_F(LowFrameRate, WithoutSoundThePicturesLastTheMovieLength) {
  const std::string path = test::OnePicturePerSecondMp4();
  ASSERT_FALSE(path.empty());
  const Played played = Play(path, false);
  const std::vector<Shown>& shown = played.pictures;
  ASSERT_EQ(shown.size(), size_t(kPictures));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].mediaUs, shown[0].mediaUs + int64_t(i) * kSecondUs) << i;
    EXPECT_TRUE(AtItsTime(shown[i], shown[0].mediaUs));
  }
  EXPECT_EQ(played.soundUs, 0);
}

// The Matroska movie's sound is read seconds ahead of its pictures: a pause
// still stops it within the output's own buffers, and a seek made while
// paused does not wait for it to play.
TEST_F(LowFrameRate, APauseStopsTheSoundReadAheadAndASeekWhilePausedReturns) {
  const std::string path = test::OnePicturePerSecondMkv();
  ASSERT_FALSE(path.empty());
  {
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Open(std::u16string(path.begin(), path.end()));
    ASSERT_TRUE(control.engine->IsOpened());
    control.engine->Play();
  }
  std::this_thread::sleep_for(2500ms);
  EXPECT_GT(output.HeardFrames(), 44100u) << "sound before the pause";
  {
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Pause();
  }
  std::this_thread::sleep_for(1s);
  const uint64_t heard = output.HeardFrames();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(output.HeardFrames(), heard) << "the sound plays on after the pause";

  auto seek = std::async(std::launch::async, [&] {
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Seek(1000);
  });
  if (seek.wait_for(5s) != std::future_status::ready) {  // a hang check
    ADD_FAILURE() << "the seek waits for the paused sound";
    control.engine->playEvent.Set();  // lets it end
  }
}

}  // namespace
}  // namespace velmora
