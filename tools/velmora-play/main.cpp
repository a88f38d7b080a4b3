// velmora-play: a small desktop host that plays a stereo movie in its own
// X11 window through the library's public functions. Run with --help for the
// options and keys.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls.h"
#include "host_window.h"
#include "options.h"
#include "player.h"
#include "utf16.h"

namespace {

using velmora::play::Action;
using velmora::play::HostWindow;
using velmora::play::Options;
using velmora::play::Player;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kPollMs = 20;
constexpr auto kTitleInterval = std::chrono::milliseconds(250);

volatile sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "velmora-play: %s\n", message.c_str());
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
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Handles the window's events and keeps the title up to date until the user
// quits, the movie ends (true) or the --duration is over.
bool PlayUntilDone(HostWindow& window, Player& player, const Options& options) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  Clock::time_point lastTitle;
  std::string title;
  while (!interrupted) {
    const HostWindow::Events events = window.Wait(kPollMs);
    bool quit = events.closeRequested;
    for (const KeySym key : events.keys) {
      const Action action = velmora::play::ActionForKey(key);
      quit = quit || action == Action::kQuit;
      player.Apply(action);
    }
    if (events.resized) player.WindowResized();
    if (quit) return false;
    if (player.Poll()) return true;

    const Clock::time_point now = Clock::now();
    if (options.durationSeconds &&
        now - started >= std::chrono::duration<double>(*options.durationSeconds)) {
      return false;
    }
    if (now - lastTitle >= kTitleInterval) {
      lastTitle = now;
      const velmora::play::TitleState state = player.Snapshot();
      const std::string next = velmora::play::WindowTitle(state);
      if (next != title) window.SetTitle(title = next);
      if (options.verbose) {
        std::printf("%s\n", velmora::play::StatusLine(state).c_str());
        std::fflush(stdout);
      }
    }
  }
  return false;
}

int Run(const Options& options, const std::string& movie) {
  const auto movie16 = velmora::play::Utf8ToUtf16(movie);
  if (!movie16) return Fail(kExitUsage, "the movie name is not valid UTF-8");
  const auto port16 = velmora::play::Utf8ToUtf16(options.port);
  if (!port16) return Fail(kExitUsage, "the port name is not valid UTF-8");

  // The library draws from its own threads through its own X connection.
  XInitThreads();
  HostWindow window;
  std::string error;
  if (!window.Open(options.width, options.height, error)) return Fail(kExitFailure, error);
  if (options.verbose) {
    std::printf("window 0x%lx\n", static_cast<unsigned long>(window.Id()));
    std::fflush(stdout);
  }

  Player player(options, IsUrl(movie) ? movie : BaseName(movie));
  if (!player.Open(static_cast<VelmoraWindow>(window.Id()), *movie16, *port16, error)) {
    return Fail(kExitFailure, error);
  }
  player.Play();
  const bool ended = PlayUntilDone(window, player, options);
  const int32_t frequency = player.Snapshot().frequencyHz;
  player.Shutdown();
  window.Close();
  if (options.verbose) {
    std::printf("%s\nstereo frequency %d Hz\n", ended ? "end of file" : "quit", frequency);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const velmora::play::ParseResult parsed =
      velmora::play::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    return Fail(kExitUsage, parsed.error + "\nTry 'velmora-play --help' for the options.");
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(velmora::play::UsageText().c_str(), stdout);
    return 0;
  }

  std::string movie = options.movie;
  if (movie.empty()) {
    movie = VELMORA_PLAY_SAMPLE;
    struct stat info {};
    if (stat(movie.c_str(), &info) != 0) {
      return Fail(kExitFailure, "the built-in sample " + movie +
                                    " is missing; make it with scripts/make-sample " + movie);
    }
  } else if (!IsUrl(movie)) {
    struct stat info {};
    if (stat(movie.c_str(), &info) != 0) {
      return Fail(kExitFailure, "cannot open '" + movie + "': " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) return Fail(kExitFailure, "'" + movie + "' is a directory");
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return Run(options, movie);
}
