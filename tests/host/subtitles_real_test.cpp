// velmora-play's subtitles in its window: the file of the movie's name beside
// it is added and shown by itself, --sub-track and --sub-lang choose among the
// tracks, j goes through them and [ ] move the depth, and the title says so.
#include <filesystem>
#include <fstream>

#include "host/host_session.h"

namespace velmora::test {
namespace {

// White pixels of the lower half of a capture: the subtitle's.
int BrightBelowTheMiddle(const Picture& picture) {
  int bright = 0;
  for (int y = picture.height / 2; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
      bright += p[0] > 180 && p[1] > 180 && p[2] > 180;
    }
  }
  return bright;
}

// The most white pixels any of a few captures shows below the middle.
int MostBright(HostSession& session) {
  int most = 0;
  for (int i = 0; i < 12; ++i) {
    if (const auto picture = session.probe.Capture(session.window)) {
      most = std::max(most, BrightBelowTheMiddle(*picture));
    }
    std::this_thread::sleep_for(Millis(40));
  }
  return most;
}

// The subtitle movie (two SubRip tracks: English, French) beside a file of
// its own name, in a folder of the test's own.
std::string MovieWithAFileBeside() {
  const std::filesystem::path dir = std::filesystem::path(ScratchDir()) / "beside";
  std::filesystem::create_directories(dir);
  const std::string movie = (dir / "Film.HSBS.mkv").string();
  std::error_code ec;
  std::filesystem::remove(movie, ec);
  std::filesystem::copy_file(SubtitledHalfSideBySideMkv(), movie);
  // A wide white line from the start to the end.
  std::ofstream(dir / "Film.HSBS.de.srt")
      << "1\n00:00:00,000 --> 00:00:04,000\n\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88"
         "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\n";
  return movie;
}

class HostSubtitles : public HostProgramTest {};

TEST_F(HostSubtitles, TheFileBesideTheMovieShowsByItself) {
  HostSession session({"--output", "eye", MovieWithAFileBeside()});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  EXPECT_TRUE(session.play.WaitForLine("subtitle track 3", Millis(10000)))
      << session.play.Output() << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(300)) << session.play.Output() << session.play.Errors();
  EXPECT_GT(MostBright(session), 40) << "no subtitle in the window";
  EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
}

TEST_F(HostSubtitles, OptionsChooseTheTrackAndKeysChangeIt) {
  const std::string movie = MovieWithAFileBeside();
  {
    // The French stream, by its language.
    HostSession session({"--output", "eye", "--sub-lang", "fr,de", movie});
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    EXPECT_TRUE(session.play.WaitForLine("subtitle track 2", Millis(10000)))
        << session.play.Output();
    EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
  }
  {
    // None; then j shows the first track, the next and the file; [ and ]
    // move the depth.
    HostSession session({"--output", "eye", "--sub-track", "off", "--sub-depth", "-45", movie});
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(session.WaitForPosition(300)) << session.play.Output() << session.play.Errors();
    EXPECT_LT(MostBright(session), 10) << "subtitles shown with --sub-track off";
    EXPECT_TRUE(session.Press(XK_j, "subtitle track 1"));
    EXPECT_TRUE(session.Press(XK_j, "subtitle track 2"));
    EXPECT_TRUE(session.Press(XK_j, "subtitle track 3"));
    EXPECT_GT(MostBright(session), 40) << "the file's subtitle, shown by j";
    EXPECT_TRUE(session.Press(XK_j, "subtitles off"));
    EXPECT_TRUE(session.Press(XK_bracketleft, "subtitle depth -50")) << "clamped";
    EXPECT_TRUE(session.Press(XK_bracketright, "subtitle depth -45"));
    EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
  }
}

TEST_F(HostSubtitles, AFileThatIsNoSubtitleFileIsSaidAndLeftOut) {
  HostSession session(
      {"--sub", RedBlueMp4(false), "--sub", "/nonexistent/x.srt", SubtitledHalfSideBySideMkv()});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(300)) << session.play.Output() << session.play.Errors();
  EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
  EXPECT_NE(session.play.Errors().find("no subtitles read from '/nonexistent/x.srt'"),
            std::string::npos)
      << session.play.Errors();
  EXPECT_NE(session.play.Errors().find("no subtitles read from '" + RedBlueMp4(false) + "'"),
            std::string::npos)
      << session.play.Errors();
}

}  // namespace
}  // namespace velmora::test
