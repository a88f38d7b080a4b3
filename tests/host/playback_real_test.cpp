// Playing a movie in velmora-play: the position moves, pause holds the
// picture, seeking moves the position, the end of the movie ends the player,
// and every way of quitting exits cleanly.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "host/host_session.h"

namespace velmora::test {
namespace {

using HostPlayback = HostProgramTest;

// Share of the pixels that differ between two captures of one size.
double ChangedShare(const std::optional<Picture>& a, const std::optional<Picture>& b) {
  if (!a || !b || a->rgb.size() != b->rgb.size() || a->rgb.empty()) return 1.0;
  size_t changed = 0;
  for (size_t i = 0; i < a->rgb.size(); i += 3) {
    changed +=
        a->rgb[i] != b->rgb[i] || a->rgb[i + 1] != b->rgb[i + 1] || a->rgb[i + 2] != b->rgb[i + 2];
  }
  return double(changed) / double(a->rgb.size() / 3);
}

TEST_F(HostPlayback, PlaysToTheEndAndExits) {
  const std::string movie = SideBySideMp4();
  HostSession session({movie});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  const auto playing = session.play.WaitForStatus(
      [](const PlayStatus& s) { return s.state == "playing" && s.positionMs > 0; }, Millis(10000));
  ASSERT_TRUE(playing.has_value()) << session.play.Output();
  EXPECT_EQ(playing->durationMs, 2000);

  // The title tells the same.
  const std::string title = session.probe.Title(session.window);
  EXPECT_EQ(title.rfind("host_moving_2s.mp4 - 0:", 0), 0u) << title;
  EXPECT_NE(title.find(" / 0:02.0 - "), std::string::npos) << title;
  EXPECT_NE(title.find(" Hz"), std::string::npos) << title;

  EXPECT_EQ(session.play.WaitForExit(Millis(15000)), 0) << session.play.Errors();
  const std::string output = session.play.Output();
  EXPECT_NE(output.find("\nend of file\n"), std::string::npos) << output;
  EXPECT_NE(output.find(" end "), std::string::npos) << output;  // a status at the end
}

TEST_F(HostPlayback, PauseHoldsThePictureAndSpaceResumes) {
  HostSession session({LosslessSideBySideMp4()});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(1000));
  ASSERT_TRUE(session.Press(XK_space, "paused"));

  // Frames already decoded still come out for a moment; then all stays still.
  std::this_thread::sleep_for(Millis(1500));
  const auto held = session.play.FreshStatus(Millis(2000));
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->state, "paused");
  const auto before = session.probe.Capture(session.window);
  std::this_thread::sleep_for(Millis(1000));
  const auto after = session.probe.Capture(session.window);
  EXPECT_EQ(ChangedShare(before, after), 0.0);
  const auto still = session.play.FreshStatus(Millis(2000));
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->positionMs, held->positionMs);

  ASSERT_TRUE(session.Press(XK_space, "playing"));
  ASSERT_TRUE(session.WaitForPosition(held->positionMs + 500, Millis(5000)));
  EXPECT_GT(ChangedShare(after, session.probe.Capture(session.window)), 0.01);
  EXPECT_EQ(session.Quit(), 0);
}

TEST_F(HostPlayback, ArrowsSeekAndHomeStops) {
  HostSession session({LosslessSideBySideMp4()});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(500));

  const struct {
    KeySym key;
    int64_t lowMs, highMs;  // where the position lands soon after the key
  } steps[] = {
      {XK_Right, 5000, 8500},  // +5 s
      {XK_Left, 0, 4500},      // -5 s
      {XK_Up, 11000, 12000},   // +30 s, held at the end of the movie
      {XK_Down, 0, 1500},      // -30 s, held at the start
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(XKeysymToString(step.key));
    ASSERT_TRUE(session.Press(step.key, "seek to "));
    const auto landed = session.play.FreshStatus(Millis(3000));
    ASSERT_TRUE(landed.has_value());
    EXPECT_GE(landed->positionMs, step.lowMs);
    EXPECT_LE(landed->positionMs, step.highMs);
  }
  ASSERT_TRUE(session.WaitForPosition(800, Millis(5000)));

  // Home: paused at the start.
  ASSERT_TRUE(session.Press(XK_Home, "stopped"));
  const auto stopped = session.play.WaitForStatus(
      [](const PlayStatus& s) { return s.state == "paused" && s.positionMs < 1000; }, Millis(5000));
  EXPECT_TRUE(stopped.has_value()) << session.play.Output();
  EXPECT_EQ(session.Quit(), 0);
}

// On a movie whose key frames are 10 s apart each seek key lands where it
// says, not on the key frame before: paused, the picture shown settles on the
// target (frames are 40 ms apart) and stays paused; a second press before
// the first seek has landed steps on from its target; playing, the position
// jumps to the target and plays on from there.
TEST_F(HostPlayback, SeekKeysLandWhereTheySayWithKeyFramesTenSecondsApart) {
  HostSession session({KeyFramesTenSecondsApartMp4()});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(1000));
  // The targets of `keys`, each confirmed by the player.
  const auto seekTo = [&](const std::vector<KeySym>& keys) {
    std::vector<int64_t> targets;
    for (const KeySym key : keys) {
      session.probe.PressKey(session.window, key);
      const auto line = session.play.WaitForLine("seek to ", Millis(5000));
      if (!line) break;
      targets.push_back(std::stoll(line->substr(8)));
    }
    return targets;
  };
  // The position once it stays put, paused: two statuses in a row alike.
  const auto settled = [&]() -> std::optional<PlayStatus> {
    std::optional<PlayStatus> last;
    const auto deadline = std::chrono::steady_clock::now() + Millis(6000) * kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto status = session.play.FreshStatus(Millis(2000));
      if (!status) return std::nullopt;
      if (last && status->state == "paused" && last->state == "paused" &&
          status->positionMs == last->positionMs) {
        return status;
      }
      last = status;
    }
    return std::nullopt;
  };

  ASSERT_TRUE(session.Press(XK_space, "paused"));
  ASSERT_TRUE(settled().has_value()) << session.play.Output();
  const struct {
    const char* name;
    KeySym key;
    int64_t lowMs, highMs;  // where the target lies
  } steps[] = {
      {"Right", XK_Right, 6000, 7500},
      {"Left", XK_Left, 1000, 2500},
      {"Up", XK_Up, 31000, 32500},
      {"Down", XK_Down, 1000, 2500},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto targets = seekTo({step.key});
    ASSERT_EQ(targets.size(), 1u) << session.play.Output();
    const int64_t target = targets[0];
    EXPECT_GE(target, step.lowMs);
    EXPECT_LE(target, step.highMs);
    const auto landed = settled();
    ASSERT_TRUE(landed.has_value()) << session.play.Output();
    EXPECT_GE(landed->positionMs, target - 40) << "seek to " << target;
    EXPECT_LE(landed->positionMs, target + 100) << "seek to " << target;
  }
  {
    // Pressed twice at once: the second steps on from the first's target.
    SCOPED_TRACE("RightTwice");
    const auto targets = seekTo({XK_Right, XK_Right});
    ASSERT_EQ(targets.size(), 2u) << session.play.Output();
    EXPECT_EQ(targets[1], targets[0] + 5000);
  }

  // Playing: the first jump of the position goes to the target.
  const auto now = session.play.FreshStatus(Millis(2000));
  ASSERT_TRUE(now.has_value());
  if (now->state == "paused") {
    ASSERT_TRUE(session.Press(XK_space, "playing"));
  }
  const auto before = session.play.WaitForStatus(
      [](const PlayStatus& s) { return s.state == "playing"; }, Millis(3000));
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(session.WaitForPosition(before->positionMs + 300, Millis(5000)));
  const auto from = session.play.FreshStatus(Millis(2000));
  ASSERT_TRUE(from.has_value());
  const auto targets = seekTo({XK_Right});
  ASSERT_EQ(targets.size(), 1u);
  const auto jumped = session.play.WaitForStatus(
      [&](const PlayStatus& s) { return std::llabs(s.positionMs - from->positionMs) > 1000; },
      Millis(5000));
  ASSERT_TRUE(jumped.has_value()) << session.play.Output();
  EXPECT_GE(jumped->positionMs, targets[0] - 40) << "seek to " << targets[0];
  EXPECT_LE(jumped->positionMs, targets[0] + 700) << "seek to " << targets[0];
  EXPECT_EQ(session.Quit(), 0);
}

TEST_F(HostPlayback, StartOptionBeginsThere) {
  HostSession session({"--start", "6", LosslessSideBySideMp4()});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  const auto first = session.play.WaitForStatus(
      [](const PlayStatus& s) { return s.positionMs > 0; }, Millis(10000));
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(first->positionMs, 6000);
  ASSERT_TRUE(session.WaitForPosition(first->positionMs + 400, Millis(5000)));
  EXPECT_EQ(session.Quit(), 0);
}

TEST_F(HostPlayback, BuiltInSamplePlaysWithoutAMovie) {
  HostSession session({"--duration", "3"});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  const auto playing = session.play.WaitForStatus(
      [](const PlayStatus& s) { return s.positionMs > 200; }, Millis(10000));
  ASSERT_TRUE(playing.has_value()) << session.play.Output();
  EXPECT_EQ(playing->durationMs, 8000);
  EXPECT_EQ(session.play.WaitForExit(Millis(10000)), 0);
  EXPECT_NE(session.play.Output().find("\nquit\n"), std::string::npos);
}

// The name reaches the library as UTF-16 (with a surrogate pair for the
// emoji) and FFmpeg as the same UTF-8 again.
TEST_F(HostPlayback, MovieWithANameBeyondAsciiPlays) {
  const std::string path = ScratchDir() + "/F\xC3\xAFlm \xE2\x82\xAC \xF0\x9F\x8E\xAC.mp4";
  std::filesystem::copy_file(RedBlueMp4(false), path);
  HostSession session({"--duration", "2", path});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  EXPECT_TRUE(session.WaitForPosition(200)) << session.play.Errors();
  EXPECT_EQ(session.play.WaitForExit(Millis(10000)), 0) << session.play.Errors();
}

TEST_F(HostPlayback, FileThatIsNotAMovieIsReported) {
  const std::string path = ScratchDir() + "/notes.mp4";
  std::ofstream(path) << "not a movie\n";
  PrivateXServer server;
  ASSERT_FALSE(server.Display().empty());
  const PlayResult result = RunPlay({path}, {"DISPLAY=" + server.Display()}, Millis(15000));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(SkippedWith(result.errors, path, {"Invalid data found when processing input"}));
}

// Every way to quit in the middle of playback ends the player with code 0.
enum class QuitBy { kKeyQ, kKeyEscape, kCloseButton, kInterrupt, kTerminate, kDuration };

const char* QuitByName(QuitBy way) {
  static const char* const kNames[] = {"KeyQ",      "KeyEscape", "CloseButton",
                                       "Interrupt", "Terminate", "DurationEnds"};
  return kNames[static_cast<int>(way)];
}

// Test listings and failures show the way by its name.
void PrintTo(QuitBy way, std::ostream* os) { *os << QuitByName(way); }

std::string QuitName(const testing::TestParamInfo<QuitBy>& info) { return QuitByName(info.param); }

class HostQuit : public HostProgramTest, public testing::WithParamInterface<QuitBy> {};

TEST_P(HostQuit, QuittingMidPlaybackExitsCleanly) {
  std::vector<std::string> args = {LosslessSideBySideMp4()};
  if (GetParam() == QuitBy::kDuration) args = {"--duration", "2", LosslessSideBySideMp4()};
  HostSession session(args);
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(500));
  switch (GetParam()) {
    case QuitBy::kKeyQ:
      session.probe.PressKey(session.window, XK_q);
      break;
    case QuitBy::kKeyEscape:
      session.probe.PressKey(session.window, XK_Escape);
      break;
    case QuitBy::kCloseButton:
      session.probe.RequestClose(session.window);
      break;
    case QuitBy::kInterrupt:
      session.play.Signal(SIGINT);
      break;
    case QuitBy::kTerminate:
      session.play.Signal(SIGTERM);
      break;
    case QuitBy::kDuration:
      break;
  }
  EXPECT_EQ(session.play.WaitForExit(Millis(8000)), 0) << session.play.Errors();
  EXPECT_NE(session.play.Output().find("\nquit\n"), std::string::npos) << session.play.Output();
  EXPECT_EQ(session.play.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, HostQuit,
                         testing::Values(QuitBy::kKeyQ, QuitBy::kKeyEscape, QuitBy::kCloseButton,
                                         QuitBy::kInterrupt, QuitBy::kTerminate, QuitBy::kDuration),
                         QuitName);

}  // namespace
}  // namespace velmora::test
