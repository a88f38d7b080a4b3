// A list of movies in velmora-play where most cannot be played: each is
// named with its reason and skipped, the list goes on, the window answers
// while a network input keeps the opening waiting, and q quits at once then.

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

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
  // Each named with its reason: the system's words for what the file system
  // refuses at once, the library's for the rest.
  const std::string errors = session.play.Errors();
  const struct {
    std::string movie;
    std::vector<std::string> words;
  } skipped[] = {
      {evening.missing, {std::generic_category().message(ENOENT)}},
      {evening.folder, {std::generic_category().message(EISDIR)}},
      {evening.refusing.Url("refused.mkv"), {"Connection refused"}},
      {evening.silent.Url("silent.mkv"), {"10 s"}},
      {evening.text, {"Invalid data found when processing input"}},
  };
  for (const auto& s : skipped) EXPECT_TRUE(SkippedWith(errors, s.movie, s.words));
  EXPECT_NE(session.play.Output().find("\nend of file\n"), std::string::npos);
}

// Each way of quitting ends the player within half a second while the
// opening of a movie is held up. `Opening` is made anew for each: its
// Args() are the player's, and Held(session) waits until the opening is
// held up, false when it is not.
template <typename Opening>
void ExpectEveryQuitAtOnce() {
  const struct {
    const char* name;
    KeySym key;  // 0: the window's close button, or with `signal` a signal
    int signal;
  } ways[] = {{"q", XK_q, 0}, {"Escape", XK_Escape, 0}, {"close", 0, 0}, {"Ctrl-C", 0, SIGINT}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Opening opening;
    HostSession session(opening.Args());
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(opening.Held(session)) << session.play.Output() << session.play.Errors();
    const auto asked = Clock::now();
    if (way.key) {
      session.probe.PressKey(session.window, way.key);
    } else if (way.signal) {
      session.play.Signal(way.signal);
    } else {
      session.probe.RequestClose(session.window);
    }
    EXPECT_EQ(session.play.WaitForExit(Millis(1000)), 0) << session.play.Errors();
    EXPECT_LT(Clock::now() - asked, Millis(500) * kPatience);
    EXPECT_NE(session.play.Output().find("\nquit\n"), std::string::npos);
  }
}

// The library's open of the second movie of the evening waits on a server
// that never answers, and cannot be cut short.
struct LibraryOpenStalled {
  Evening evening;
  std::vector<std::string> Args() const { return evening.List(); }
  bool Held(HostSession& session) {
    if (!session.play.WaitForLine("movie 2 of 4: ", Millis(10000))) return false;
    std::this_thread::sleep_for(Millis(2000));
    return true;
  }
};

TEST_F(HostPlaylist, QuitWhileTheLibraryOpenStallsIsAtOnce) {
  ExpectEveryQuitAtOnce<LibraryOpenStalled>();
}

// The library's open got all of the movie; the player's own look at its
// layout, the next request, then meets a server that sends nothing, and is
// cut short.
struct LookStalled {
  LoopbackHttpServer server{Movie(), LoopbackHttpServer::Mode::kStallAfterFirst, 0};
  static std::string Movie() {
    std::ifstream file(FaststartH264Mp4(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
  std::vector<std::string> Args() const { return {server.Url("film.mp4")}; }
  bool Held(HostSession&) {
    const auto deadline = Clock::now() + Millis(10000) * kPatience;
    while (!(server.Requests() >= 2 && server.Stalled()) && Clock::now() < deadline) {
      std::this_thread::sleep_for(Millis(20));
    }
    std::this_thread::sleep_for(Millis(300));
    return server.Stalled();
  }
};

TEST_F(HostPlaylist, QuitDuringAStalledLookIsAtOnce) { ExpectEveryQuitAtOnce<LookStalled>(); }

// A movie the library opens but cannot decode anything of counts as not
// playable, named with the codec the library found no decoder for.
TEST_F(HostPlaylist, NothingPlayableExitsWithOne) {
  const Evening evening;
  const std::string unknown = UnknownCodecNut();
  HostSession session({evening.refusing.Url("refused.mkv"), evening.text, unknown});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  EXPECT_EQ(session.play.WaitForExit(Millis(10000)), 1) << session.play.Errors();
  EXPECT_TRUE(SkippedWith(session.play.Errors(), evening.refusing.Url("refused.mkv"),
                          {"Connection refused"}));
  EXPECT_TRUE(SkippedWith(session.play.Errors(), unknown, {"VLMR"}));
}

}  // namespace
}  // namespace velmora::test
