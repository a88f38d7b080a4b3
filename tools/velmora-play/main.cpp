// velmora-play: a small desktop host that plays stereo movies in its own
// window (X11, or Win32 on Windows) through the library's public functions.
// Run with --help for the options and keys.
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "host_window.h"
#include "movie_probe.h"
#include "opener.h"
#include "options.h"
#include "player.h"
#include "pointer_idle.h"
#include "program_dir.h"
#include "settings.h"
#include "settings_path.h"
#include "title.h"
#include "utf16.h"
#include "verbose.h"

namespace {

using velmora::play::Action;
using velmora::play::HostWindow;
using velmora::play::MovieOpener;
using velmora::play::Options;
using velmora::play::Player;
using velmora::play::Say;
using velmora::play::Settings;
using Clock = std::chrono::steady_clock;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kPollMs = 20;
constexpr auto kTitleInterval = std::chrono::milliseconds(250);
// How long a quit waits for the library's open to end before the player
// leaves without it (the open cannot be cut short): long enough for a local
// file's, short enough that a quit is done within half a second.
constexpr auto kQuitGrace = std::chrono::milliseconds(200);

volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

void Warn(const std::string& message) {
  std::fprintf(stderr, "velmora-play: %s\n", message.c_str());
}

int Fail(int code, const std::string& message) {
  Warn(message);
  return code;
}

// One line per movie that is left out, with the library's reason (which
// names the movie).
void ReportSkipped(const std::string& reason) { Warn("skipped: " + reason); }

// Local files that the file system plainly refuses (nothing there, a
// folder, not readable) are left out before the window opens, named with the
// system's words; the rest of `movies` come back, in their order, for the
// library to open when their turn comes.
std::vector<std::string> LeaveOutUnreadable(const std::vector<std::string>& movies) {
  std::vector<std::string> kept;
  for (const std::string& movie : movies) {
    const auto problem =
        velmora::play::IsUrl(movie) ? std::nullopt : velmora::play::LocalFileProblem(movie);
    if (problem) {
      ReportSkipped("cannot open '" + movie + "': " + *problem);
    } else {
      kept.push_back(movie);
    }
  }
  return kept;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How the play of one movie ended.
enum class Outcome { kEnded, kNext, kPrevious, kQuit, kSkipped, kFailed };

// What stays the same from one movie to the next: the window, the options as
// the keys changed them, and the settings file.
struct Session {
  HostWindow& window;
  Options options;  // the command line over the settings file
  std::filesystem::path settingsPath;
  Clock::time_point started = Clock::now();  // --duration counts from here
  velmora::play::PointerIdle pointer;
  int32_t lastFrequency = 0;  // the stereo frequency when the last movie closed
  bool playedAny = false;
};

// Leaves while the library's open still runs on the opening thread: it
// cannot be cut short and the control object cannot be disposed of under it.
[[noreturn]] void LeaveNow(const Options& options) {
  Say(options, "quit");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

void WriteSettings(const Session& session, const Options& current) {
  Settings settings;
  if (!current.port.empty()) settings.port = current.port;
  settings.timeOffset = current.timeOffset;
  settings.transparentPercent = current.transparentPercent;
  settings.swapEyes = current.swapEyes;  // the viewer's correction, apart from the movie's order
  settings.eyeMode = current.eyeMode;
  settings.output = current.output;
  settings.volumePercent = current.volumePercent;  // also while muted: what unmuting plays at
  settings.fullScreen = session.window.FullScreen();
  std::string error;
  if (!velmora::play::WriteSettingsFile(session.settingsPath, settings, error)) {
    Warn("the settings were not written: " + error);
    return;
  }
  Say(session.options, "settings written to " + session.settingsPath.string());
}

// Opens `movie` on the opening thread while handling the window's events and
// keeping the title up to date, then plays it until the user quits or moves
// to another movie, the movie ends or the --duration is over.
Outcome PlayOne(Session& session, const std::string& movie) {
  HostWindow& window = session.window;
  const Options& options = session.options;
  // Both were checked at the start.
  const std::u16string movie16 = velmora::play::Utf8ToUtf16(movie).value_or(u"");
  const std::u16string port16 = velmora::play::Utf8ToUtf16(options.port).value_or(u"");

  Player player(options, movie, velmora::play::IsUrl(movie) ? movie : BaseName(movie));
  std::string error;
  if (!player.Create(window.VideoId(), port16, error)) {
    Warn(error);
    return Outcome::kFailed;
  }
  MovieOpener opener;
  opener.Start(player.Handle(), movie, movie16);

  std::optional<Outcome> wanted;  // asked for by the keys or the window
  std::optional<Clock::time_point> quitAsked;
  Clock::time_point lastTitle;
  std::string title;
  for (;;) {
    const HostWindow::Events events = window.Wait(kPollMs);
    const Clock::time_point now = Clock::now();
    if (events.closeRequested || interrupted) wanted = Outcome::kQuit;
    bool toggleFullScreen = events.doubleClicked;
    for (const unsigned long key : events.keys) {
      const Action action = velmora::play::ActionForKey(key);
      if (action == Action::kQuit) wanted = Outcome::kQuit;
      if (action == Action::kNextMovie && !wanted) wanted = Outcome::kNext;
      if (action == Action::kPreviousMovie && !wanted) wanted = Outcome::kPrevious;
      if (action == Action::kToggleFullScreen) toggleFullScreen = !toggleFullScreen;
      if (action == Action::kWriteSettings) WriteSettings(session, player.Current());
      player.Apply(action);
    }
    if (toggleFullScreen) {
      window.SetFullScreen(!window.FullScreen());
      Say(options, window.FullScreen() ? "full screen" : "windowed");
    }
    if (events.pointerMoved || toggleFullScreen) session.pointer.Moved(now);
    window.SetPointerVisible(session.pointer.Visible(now, window.FullScreen()));
    if (options.durationSeconds &&
        now - session.started >= std::chrono::duration<double>(*options.durationSeconds)) {
      wanted = Outcome::kQuit;
    }

    if (!player.Opened()) {
      if (wanted) {
        opener.Cancel();
        if (*wanted == Outcome::kQuit) {
          if (!quitAsked) quitAsked = now;
          if (opener.InLibrary() && now - *quitAsked >= kQuitGrace) LeaveNow(options);
        }
      }
      if (opener.Done()) {
        opener.Finish();
        if (wanted) return *wanted;
        if (!opener.Opened()) {
          ReportSkipped(opener.Reason());
          return Outcome::kSkipped;
        }
        player.UseMovieInfo(opener.Probe().info);
        if (window.SetPictureAspect(player.Aspect().aspect)) player.WindowResized();
        player.Play();
        session.playedAny = true;
      }
    } else if (wanted) {
      break;
    }
    // v changes the layout, and with it the picture's shape.
    const bool refitted = player.Opened() && window.SetPictureAspect(player.Aspect().aspect);
    if (events.resized || refitted) player.WindowResized();
    if (player.Poll()) {
      wanted = Outcome::kEnded;
      break;
    }
    if (now - lastTitle >= kTitleInterval) {
      lastTitle = now;
      const velmora::play::TitleState state = player.Snapshot();
      const std::string next = velmora::play::WindowTitle(state);
      if (next != title) window.SetTitle(title = next);
      if (player.Opened()) Say(options, velmora::play::StatusLine(state));
    }
  }
  // The next movie keeps what the keys changed, in the user's own terms.
  const Options current = player.Current();
  session.options.eyeMode = current.eyeMode;
  session.options.output = current.output;
  session.options.muted = current.muted;
  session.options.volumePercent = current.volumePercent;
  session.options.swapEyes = current.swapEyes;
  session.lastFrequency = player.Snapshot().frequencyHz;
  player.Shutdown();
  return *wanted;
}

int Run(const Options& options, const std::vector<std::string>& movies,
        const std::filesystem::path& settingsPath) {
  HostWindow window;
  std::string error;
  if (!window.Open(options.width, options.height, error)) return Fail(kExitFailure, error);
  if (options.verbose) {
    // The whole id: on 64-bit Windows a long holds only half of an HWND.
    std::printf("window 0x%" PRIxPTR "\nvideo window 0x%" PRIxPTR "\n", window.Id(),
                window.VideoId());
    std::fflush(stdout);
  }
  if (options.fullScreen) window.SetFullScreen(true);

  Session session{window, options, settingsPath, Clock::now(), {}, 0, false};
  size_t index = 0;
  bool backwards = false;  // the last move was to the previous movie
  bool quit = false;
  while (index < movies.size()) {
    if (movies.size() > 1) {
      Say(options, "movie " + std::to_string(index + 1) + " of " + std::to_string(movies.size()) +
                       ": " + movies[index]);
    }
    const Outcome outcome = PlayOne(session, movies[index]);
    if (outcome == Outcome::kFailed) return kExitFailure;
    if (outcome == Outcome::kQuit) {
      Say(options, "quit");
      quit = true;
      break;
    }
    if (outcome == Outcome::kPrevious || (outcome == Outcome::kSkipped && backwards && index > 0)) {
      if (outcome == Outcome::kPrevious) Say(options, "previous movie");
      backwards = index > 0;
      index = index > 0 ? index - 1 : 0;
      continue;
    }
    if (outcome == Outcome::kEnded) Say(options, "end of file");
    if (outcome == Outcome::kNext) Say(options, "next movie");
    backwards = false;
    ++index;
  }
  window.Close();
  Say(options, "stereo frequency " + std::to_string(session.lastFrequency) + " Hz");
  return quit || session.playedAny ? 0 : kExitFailure;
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

  std::vector<std::string> movies;
  if (options.movies.empty()) {
    const std::string sample = SamplePath();
    if (sample == VELMORA_PLAY_SAMPLE && velmora::play::LocalFileProblem(sample)) {
      return Fail(kExitFailure, "the built-in sample " + sample +
                                    " is missing; make it with scripts/make-sample " + sample);
    }
    Say(options, "built-in sample " + sample);
    movies.push_back(sample);
  }
  for (const std::string& movie : options.movies) {
    if (!velmora::play::Utf8ToUtf16(movie)) {
      return Fail(kExitUsage, "the movie name is not valid UTF-8");
    }
  }
  if (!velmora::play::Utf8ToUtf16(options.port)) {
    return Fail(kExitUsage, "the port name is not valid UTF-8");
  }
  // Files that are plainly not there are left out before the window opens;
  // the rest are found out when their turn comes.
  for (const std::string& movie : LeaveOutUnreadable(options.movies)) movies.push_back(movie);
  if (movies.empty()) return kExitFailure;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return Run(options, movies, settingsPath);
}
