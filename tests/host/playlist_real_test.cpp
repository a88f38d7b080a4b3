// A list of movies in velmora-play where most cannot be played: each is
// named with its reason and skipped, the list goes on, the window answers
// while a network input keeps the opening waiting, and q quits at once then.

#include <filesystem>
#include <fstream>

#include "host/host_session.h"
#include "support/loopback_http_server.h"

namespace velmora::test {
namespace {

using Clock = std::chrono::steady_clock;

// The movies of a bad evening, and the good one at its end.
struct Evening {
  RefusingPort refusing;
  LoopbackHttpServer silent{"", LoopbackHttpServer::Mode::kStallAlways};
  std::string missing = ScratchDir() + "/missing.mkv";
  std::string folder = ScratchDir() + "/a-folder.mkv";
  std::string text = ScratchDir() + "/notes.mkv";
  std::string good = TestPatternMp4();

  Evening() {
    std::filesystem::create_directories(folder);
    std::ofstream(text) << "not a movie\n";
  }
  std::vector<std::string> List() const {
    return {refusing.Url("refused.mkv"), silent.Url("silent.mkv"), missing, folder, text, good};
  }
};

using HostPlaylist = HostProgramTest;

TEST_F(HostPlaylist, EachBadMovieIsNamedAndSkippedAndTheGoodOnePlays) {
  const Evening evening;
  HostSession session(evening.List());
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  // The silent server keeps the opening waiting; the window says so.
  ASSERT_TRUE(
      session.play.WaitForLine("movie 2 of 4: " + evening.silent.Url("silent.mkv"), Millis(10000)));
  std::this_thread::sleep_for(Millis(1500));
  EXPECT_EQ(session.probe.Title(session.window),
            "opening " + evening.silent.Url("silent.mkv") + " \xE2\x80\xA6");
  ASSERT_TRUE(session.play.WaitForLine("movie 4 of 4: " + evening.good, Millis(20000)))
      << session.play.Output() << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(500)) << session.play.Output();
  EXPECT_EQ(session.play.WaitForExit(Millis(15000)), 0) << session.play.Errors();
  const std::string errors = session.play.Errors();
  for (const std::string& line : {
           "skipped '" + evening.missing + "': no such file",
           "skipped '" + evening.folder + "': a folder",
           "skipped '" + evening.refusing.Url("refused.mkv") + "': connection refused",
           "skipped '" + evening.silent.Url("silent.mkv") + "': no answer within 10 s",
           "skipped '" + evening.text + "': not a movie (Invalid data found when processing input)",
       }) {
    EXPECT_NE(errors.find("velmora-play: " + line + "\n"), std::string::npos) << line << "\n"
                                                                              << errors;
  }
  EXPECT_NE(session.play.Output().find("\nend of file\n"), std::string::npos);
}

TEST_F(HostPlaylist, QuitDuringAStalledOpeningIsAtOnce) {
  const Evening evening;
  const struct {
    const char* name;
    KeySym key;  // 0: the window's close button
  } ways[] = {{"q", XK_q}, {"Escape", XK_Escape}, {"close", 0}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    HostSession session(evening.List());
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(session.play.WaitForLine("movie 2 of 4: ", Millis(10000)));
    std::this_thread::sleep_for(Millis(2000));
    const auto asked = Clock::now();
    if (way.key) {
      session.probe.PressKey(session.window, way.key);
    } else {
      session.probe.RequestClose(session.window);
    }
    EXPECT_EQ(session.play.WaitForExit(Millis(1000)), 0) << session.play.Errors();
    EXPECT_LT(Clock::now() - asked, Millis(1000) * kPatience);
    EXPECT_NE(session.play.Output().find("\nquit\n"), std::string::npos);
  }
}

TEST_F(HostPlaylist, NothingPlayableExitsWithOne) {
  const Evening evening;
  HostSession session({evening.refusing.Url("refused.mkv"), evening.text});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  EXPECT_EQ(session.play.WaitForExit(Millis(10000)), 1) << session.play.Errors();
  EXPECT_NE(session.play.Errors().find("connection refused"), std::string::npos);
}

}  // namespace
}  // namespace velmora::test
