// velmora-play: a small desktop host that plays a stereo movie in its own
// window (X11, or Win32 on Windows) through the library's public functions.
// Run with --help for the options and keys.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "host_window.h"
#include "layout.h"
#include "movie_stereo.h"
#include "options.h"
#include "player.h"
#include "pointer_idle.h"
#include "program_dir.h"
#include "settings.h"
#include "settings_path.h"
#include "utf16.h"

namespace {

using velmora::play::Action;
using velmora::play::HostWindow;
using velmora::play::Options;
using velmora::play::Player;
using velmora::play::Settings;
using Clock = std::chrono::steady_clock;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kPollMs = 20;
constexpr auto kTitleInterval = std::chrono::milliseconds(250);

volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

void Warn(const std::string& message) {
  std::fprintf(stderr, "velmora-play: %s\n", message.c_str());
}

int Fail(int code, const std::string& message) {
  Warn(message);
  return code;
}

// "scheme://..." is handed to the library as it is; anything else is a file.
bool IsUrl(const std::string& movie) {
  const size_t colon = movie.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = movie[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How the play of one movie ended.
enum class Outcome { kEnded, kNext, kPrevious, kQuit };

// What stays the same from one movie to the next: the window, the options as
// the keys changed them, and the settings file.
struct Session {
  HostWindow& window;
  Options options;  // the command line over the settings file
  std::filesystem::path settingsPath;
  Clock::time_point started = Clock::now();  // --duration counts from here
  velmora::play::PointerIdle pointer;
  int32_t lastFrequency = 0;  // the stereo frequency when the last movie closed
};

void Say(const Options& options, const std::string& text) {
  if (!options.verbose) return;
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// The viewer's swap is a correction on top of the movie's own eye order,
// unless --swap was given: that one stands as it is. The same turn leads
// from the viewer's swap to the one shown and back.
bool TurnByEyeOrder(const Options& options, bool swap, bool rightFirst) {
  return options.given.count("--swap") ? swap : swap != rightFirst;
}

void WriteSettings(const Session& session, const Options& current, bool rightFirst) {
  Settings settings;
  if (!current.port.empty()) settings.port = current.port;
  settings.timeOffset = current.timeOffset;
  settings.transparentPercent = current.transparentPercent;
  settings.swapEyes = TurnByEyeOrder(session.options, current.swapEyes, rightFirst);
  settings.eyeMode = current.eyeMode;
  settings.output = current.output;
  settings.volumePercent = current.volumePercent;
  settings.fullScreen = session.window.FullScreen();
  std::string error;
  if (!velmora::play::WriteSettingsFile(session.settingsPath, settings, error)) {
    Warn("the settings were not written: " + error);
    return;
  }
  Say(session.options, "settings written to " + session.settingsPath.string());
}

// Handles the window's events and keeps the title up to date until the user
// quits or moves to another movie, the movie ends or the --duration is over.
Outcome PlayUntilDone(Session& session, Player& player, bool rightFirst) {
  HostWindow& window = session.window;
  const Options& options = session.options;
  Clock::time_point lastTitle;
  std::string title;
  while (!interrupted) {
    const HostWindow::Events events = window.Wait(kPollMs);
    Outcome outcome = events.closeRequested ? Outcome::kQuit : Outcome::kEnded;
    bool toggleFullScreen = events.doubleClicked;
    for (const unsigned long key : events.keys) {
      const Action action = velmora::play::ActionForKey(key);
      if (action == Action::kQuit) outcome = Outcome::kQuit;
      if (action == Action::kNextMovie && outcome == Outcome::kEnded) outcome = Outcome::kNext;
      if (action == Action::kPreviousMovie && outcome == Outcome::kEnded) {
        outcome = Outcome::kPrevious;
      }
      if (action == Action::kToggleFullScreen) toggleFullScreen = !toggleFullScreen;
      if (action == Action::kWriteSettings) WriteSettings(session, player.Current(), rightFirst);
      player.Apply(action);
    }
    const Clock::time_point now = Clock::now();
    if (toggleFullScreen) {
      window.SetFullScreen(!window.FullScreen());
      Say(options, window.FullScreen() ? "full screen" : "windowed");
    }
    if (events.pointerMoved || toggleFullScreen) session.pointer.Moved(now);
    window.SetPointerVisible(session.pointer.Visible(now, window.FullScreen()));
    if (events.resized) player.WindowResized();
    if (outcome != Outcome::kEnded) return outcome;
    if (player.Poll()) return Outcome::kEnded;

    if (options.durationSeconds &&
        now - session.started >= std::chrono::duration<double>(*options.durationSeconds)) {
      return Outcome::kQuit;
    }
    if (now - lastTitle >= kTitleInterval) {
      lastTitle = now;
      const velmora::play::TitleState state = player.Snapshot();
      const std::string next = velmora::play::WindowTitle(state);
      if (next != title) window.SetTitle(title = next);
      Say(options, velmora::play::StatusLine(state));
    }
  }
  return Outcome::kQuit;
}

// Plays `movie` in the layout its own information, its name or the
// command line gives. Exit code in `code` when the movie cannot be played.
std::optional<Outcome> PlayOne(Session& session, const std::string& movie, int& code) {
  // Both were checked before the window opened.
  const std::u16string movie16 = velmora::play::Utf8ToUtf16(movie).value_or(u"");
  const std::u16string port16 = velmora::play::Utf8ToUtf16(session.options.port).value_or(u"");
  Options options = session.options;
  const bool layoutGiven = options.given.count("--layout") != 0;
  const velmora::play::MovieStereo fromMovie =
      layoutGiven ? velmora::play::MovieStereo{} : velmora::play::ReadMovieStereo(movie);
  const velmora::play::LayoutChoice choice =
      velmora::play::ChooseLayout(layoutGiven, options.topBottom, fromMovie.layout, movie);
  const bool twoD = velmora::play::ChooseTwoD(layoutGiven, options.twoD, fromMovie, movie);
  options.topBottom = choice.layout.topBottom;
  options.swapEyes = TurnByEyeOrder(session.options, options.swapEyes, choice.layout.rightFirst);
  if (twoD) {
    Say(options, std::string("layout 2d from ") + (layoutGiven      ? "the command line"
                                                   : fromMovie.mono ? "the movie"
                                                                    : "the file name"));
  } else {
    Say(options, "layout " + velmora::play::DescribeLayout(choice.layout) + " from " +
                     velmora::play::LayoutSourceName(choice.source));
  }

  Player player(options, IsUrl(movie) ? movie : BaseName(movie),
                !twoD && choice.source == velmora::play::LayoutSource::kGuess, twoD);
  std::string error;
  if (!player.Open(session.window.Id(), movie16, port16, error)) {
    code = Fail(kExitFailure, error);
    return std::nullopt;
  }
  player.Play();
  const Outcome outcome = PlayUntilDone(session, player, choice.layout.rightFirst);
  // The next movie keeps what the keys changed, in the user's own terms.
  const Options current = player.Current();
  session.options.eyeMode = current.eyeMode;
  session.options.output = current.output;
  session.options.muted = current.muted;
  session.options.volumePercent = current.volumePercent;
  session.options.swapEyes =
      TurnByEyeOrder(session.options, current.swapEyes, choice.layout.rightFirst);
  session.lastFrequency = player.Snapshot().frequencyHz;
  player.Shutdown();
  return outcome;
}

int Run(const Options& options, const std::vector<std::string>& movies,
        const std::filesystem::path& settingsPath) {
  HostWindow window;
  std::string error;
  if (!window.Open(options.width, options.height, error)) return Fail(kExitFailure, error);
  if (options.verbose) {
    // The whole id: on 64-bit Windows a long holds only half of an HWND.
    std::printf("window 0x%" PRIxPTR "\n", window.Id());
    std::fflush(stdout);
  }
  if (options.fullScreen) window.SetFullScreen(true);

  Session session{window, options, settingsPath, Clock::now(), {}, 0};
  size_t index = 0;
  while (index < movies.size()) {
    if (movies.size() > 1) {
      Say(options, "movie " + std::to_string(index + 1) + " of " + std::to_string(movies.size()) +
                       ": " + movies[index]);
    }
    int code = 0;
    const auto outcome = PlayOne(session, movies[index], code);
    if (!outcome) return code;
    if (*outcome == Outcome::kQuit) {
      Say(options, "quit");
      break;
    }
    if (*outcome == Outcome::kPrevious) {
      Say(options, "previous movie");
      index = index > 0 ? index - 1 : 0;
      continue;
    }
    Say(options, *outcome == Outcome::kEnded ? "end of file" : "next movie");
    ++index;
  }
  window.Close();
  Say(options, "stereo frequency " + std::to_string(session.lastFrequency) + " Hz");
  return 0;
}

// The built-in sample: the installed one, where an install lays it beside
// the program (<prefix>/share/velmora-play/ for <prefix>/bin/, as the Debian
// package and the Windows zip do), else the build tree's.
std::string SamplePath() {
  const std::filesystem::path dir = velmora::play::ProgramDir();
  if (!dir.empty()) {
    const std::filesystem::path installed =
        (dir / VELMORA_PLAY_INSTALLED_SAMPLE).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(installed, error)) {
      const std::u8string text = installed.u8string();
      return std::string(text.begin(), text.end());
    }
  }
  return VELMORA_PLAY_SAMPLE;
}

// A movie that cannot be played is reported before the window opens.
std::optional<int> CheckMovie(const std::string& movie) {
  if (!velmora::play::Utf8ToUtf16(movie)) {
    return Fail(kExitUsage, "the movie name is not valid UTF-8");
  }
  if (IsUrl(movie)) return std::nullopt;
  struct stat info {};
  if (stat(movie.c_str(), &info) != 0) {
    return Fail(kExitFailure, "cannot open '" + movie + "': " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) return Fail(kExitFailure, "'" + movie + "' is a directory");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const velmora::play::ParseResult parsed =
      velmora::play::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    return Fail(kExitUsage, parsed.error + "\nTry 'velmora-play --help' for the options.");
  }
  Options options = parsed.options;
  if (options.help) {
    std::fputs(velmora::play::UsageText().c_str(), stdout);
    return 0;
  }

  // The settings file fills in what the command line left out; a bad line
  // is reported and skipped.
  const std::filesystem::path settingsPath = velmora::play::SettingsPath();
  const velmora::play::SettingsRead read = velmora::play::ReadSettingsFile(settingsPath);
  for (const std::string& problem : read.problems) {
    Warn(settingsPath.string() + ": " + problem + " (skipped)");
  }
  velmora::play::ApplySettings(read.settings, options);

  std::vector<std::string> movies = options.movies;
  if (movies.empty()) {
    const std::string sample = SamplePath();
    struct stat info {};
    if (sample == VELMORA_PLAY_SAMPLE && stat(sample.c_str(), &info) != 0) {
      return Fail(kExitFailure, "the built-in sample " + sample +
                                    " is missing; make it with scripts/make-sample " + sample);
    }
    Say(options, "built-in sample " + sample);
    movies.push_back(sample);
  }
  for (const std::string& movie : movies) {
    if (const auto code = CheckMovie(movie)) return *code;
  }
  if (!velmora::play::Utf8ToUtf16(options.port)) {
    return Fail(kExitUsage, "the port name is not valid UTF-8");
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return Run(options, movies, settingsPath);
}
