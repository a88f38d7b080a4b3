// velmora-play explains bad command lines and missing movies before it opens
// a window, and exits with a non-zero code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host/host_test_base.h"
#include "host/play_process.h"
#include "media/fixtures.h"
#include "support/scratch_dir.h"

namespace velmora::test {
namespace {

using HostProgram = HostProgramTest;

// The limit given to every run of the player below.
constexpr Millis kTimeout{10000};
// The system's words for a file that is not there and for a folder, with
// which the player leaves them out before its window opens.
const std::string kNoSuchFile = std::generic_category().message(ENOENT);
const std::string kFolder = std::generic_category().message(EISDIR);

// Help needs no movie and exits with 0. The texts are looked for one by one, so their order and
// the wording between them may change without breaking this test.
TEST_F(HostProgram, HelpListsTheOptionsAndKeys) {
  const PlayResult result = RunPlay({"--help"}, {}, kTimeout);
  ASSERT_EQ(result.exitCode, 0);
  for (const char* text : {"usage: velmora-play [options] [MOVIE...]",
                           "--layout",
                           "--port",
                           "--time-offset",
                           "--duration",
                           "--aspect W:H",
                           "space",
                           "play / pause",
                           "q, Escape",
                           "--fullscreen",
                           "--no-swap",
                           "f, double click",
                           "full screen / window",
                           "n, PageDown / p, PageUp",
                           "next / previous movie",
                           "write the settings file",
                           "volume down / up",
                           "Half-SBS",
                           "H-OU",
                           "Full-SBS",
                           "2.5 or more",
                           "1.0 or less",
                           "skipped",
                           "$XDG_CONFIG_HOME/velmora/velmora-play.conf",
                           "transparent",
                           "reported with its number",
                           "keeping its comments",
                           "--layout side-by-side|top-bottom|2d",
                           "--output MODE",
                           "next output mode",
                           "output modes:",
                           "checkerboard",
                           "output (a mode above)"}) {
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  }
}

// Exit code 2 stands for a command line that cannot be used, 1 for one that is well formed but
// leaves no movie to play.
TEST_F(HostProgram, BadInputIsReportedWithANonZeroExit) {
  const std::string scratch = ScratchDir();
  // The byte FF cannot occur in UTF-8, so this name is bad wherever the check starts reading.
  const std::string notUtf8 = scratch + "/\xFF.mp4";
  const std::string plain = scratch + "/plain.mp4";
  // Both files are made, though empty, so that a missing movie cannot be what ends the runs that
  // test the encoding of names. The port row needs `plain` for this: its movie is fine by name and
  // only the port is at fault, with C3 announcing a second byte that never comes.
  for (const std::string& path : {notUtf8, plain})
    close(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exitCode;
    // A part of the error output, not all of it. Where two movies are skipped, both lines stand in
    // one string, so they must follow each other directly and in the order of the arguments.
    std::string message;
  } cases[] = {
      {{"--fast"}, {}, 2, "velmora-play: unknown option '--fast'\n"},
      {{"--eye", "center", "x.mp4"}, {}, 2, "bad value 'center' for option '--eye'"},
      {{"--volume"}, {}, 2, "option '--volume' needs a value"},
      {{"/nonexistent/movie.mp4"},
       {},
       1,
       "velmora-play: skipped: cannot open '/nonexistent/movie.mp4': " + kNoSuchFile + "\n"},
      {{scratch}, {}, 1, "velmora-play: skipped: cannot open '" + scratch + "': " + kFolder + "\n"},
      // Each is reported, and with none left to play the window never opens.
      {{"/nonexistent/a.mkv", scratch},
       {"DISPLAY=:9999"},
       1,
       "velmora-play: skipped: cannot open '/nonexistent/a.mkv': " + kNoSuchFile +
           "\nvelmora-play: skipped: cannot open '" + scratch + "': " + kFolder + "\n"},
      {{notUtf8}, {}, 2, "velmora-play: the movie name is not valid UTF-8\n"},
      {{"--port", "tty\xC3", plain}, {}, 2, "the port name is not valid UTF-8"},
  };
  // Every row starts a process of its own, so no row depends on what another left behind. The
  // arguments are printed on failure because the rows have no names.
  for (const auto& c : cases) {
    const PlayResult result = RunPlay(c.args, c.env, kTimeout);
    EXPECT_EQ(result.exitCode, c.exitCode) << testing::PrintToString(c.args);
    EXPECT_NE(result.errors.find(c.message), std::string::npos)
        << testing::PrintToString(c.args) << " printed: " << result.errors;
  }
}

TEST_F(HostProgram, NoDisplayIsReported) {
  // The movie has to be a real one: a missing file would be skipped first, and the run would end
  // with the same code 1 before the display was tried.
  const std::string movie = TinyGrayMp4();
  const PlayResult result = RunPlay({movie}, {"DISPLAY=:9999"}, kTimeout);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("velmora-play: cannot open the X display"), std::string::npos)
      << result.errors;
}

// A FIFO in the settings file's place is not waited on at start-up: the
// player says in one line why it skipped it and goes on.
TEST_F(HostProgram, SettingsFifoIsSkippedAtOnce) {
  const std::filesystem::path config = std::filesystem::path(ScratchDir()) / "fifo-config";
  // The player looks for its settings in velmora/velmora-play.conf under XDG_CONFIG_HOME, which
  // the run below points at this folder.
  const std::filesystem::path file = config / "velmora" / "velmora-play.conf";
  std::filesystem::create_directories(file.parent_path());
  // Opening a FIFO to read normally blocks until someone opens it to write, and nobody does here,
  // so a player that simply opened it would hang until the time limit. mkfifo makes no folders and
  // fails on an existing name, hence the folders made before it.
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  const PlayResult result =
      RunPlay({"/nonexistent/movie.mp4"}, {"XDG_CONFIG_HOME=" + config.string()}, kTimeout);
  // The code comes from the missing movie, which also lets the run end without a window; a skipped
  // settings file alone is not fatal.
  EXPECT_EQ(result.exitCode, 1);
  // The whole error output is compared, so the settings line must come first, once, and nothing
  // else may be printed.
  EXPECT_EQ(result.errors, "velmora-play: " + file.string() +
                               ": not a regular file (skipped)\n"
                               "velmora-play: skipped: cannot open '/nonexistent/movie.mp4': " +
                               kNoSuchFile + "\n");
}

}  // namespace
}  // namespace velmora::test
