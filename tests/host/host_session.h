// One run of velmora-play on an X server of its own, with a probe on its
// window: the common ground of the end-to-end tests.
#pragma once

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/host_test_base.h"
#include "host/play_process.h"
#include "host/window_probe.h"
#include "media/fixtures.h"
#include "support/scratch_dir.h"

namespace velmora::test {

class HostSession {
 public:
  // Starts velmora-play --verbose --geometry 320x240 with `args` on an X
  // server whose screen is `screen` and waits for its window. Sound goes to
  // SDL's dummy driver unless `env` says otherwise.
  explicit HostSession(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {},
                       const std::string& screen = "1024x768")
      : server(screen), probe(server.Display()), play(Args(args), Env(env)) {
    window = play.WaitForWindow(Millis(15000));
  }

  bool Ready() const { return !server.Display().empty() && probe.Connected() && window != 0; }

  // Waits for a status line at or past `ms` while playing.
  bool WaitForPosition(int64_t ms, Millis timeout = Millis(15000)) {
    return play.WaitForStatus([&](const PlayStatus& s) { return s.positionMs >= ms; }, timeout)
        .has_value();
  }

  // Colour shares of `count` captures of the window, taken at uneven
  // intervals so that they do not keep meeting the same eye of the flips. A
  // capture the X server refuses (the window is on its way to a new size or
  // place) is taken again, for up to ten seconds in all. So are captures of a
  // window still all black before the first of them: the movie's first
  // picture is not drawn yet (a loaded machine can take a while after the
  // position is reached, the next movie of a list longer).
  std::vector<ColorShares> SampleColors(int count) {
    std::vector<ColorShares> samples;
    std::uniform_int_distribution<int> pause(5, 45);
    const auto deadline = std::chrono::steady_clock::now() + Millis(10000) * kPatience;
    while (int(samples.size()) < count && std::chrono::steady_clock::now() < deadline) {
      if (const auto picture = probe.Capture(window)) {
        const ColorShares shares = Classify(*picture);
        if (!samples.empty() || shares.black < 0.99) samples.push_back(shares);
      }
      std::this_thread::sleep_for(Millis(pause(random)));
    }
    return samples;
  }

  // Presses `key` and waits for the player's log line that confirms it.
  bool Press(KeySym key, const std::string& confirmation) {
    probe.PressKey(window, key);
    return play.WaitForLine(confirmation, Millis(5000)).has_value();
  }

  // Quits with q and returns the exit code.
  std::optional<int> Quit() {
    probe.PressKey(window, XK_q);
    return play.WaitForExit(Millis(10000));
  }

  PrivateXServer server;
  WindowProbe probe;
  PlayProcess play;
  Window window = 0;

 private:
  std::minstd_rand random{20260101};

  static std::vector<std::string> Args(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--verbose", "--geometry", "320x240"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::vector<std::string> Env(const std::vector<std::string>& env) const {
    std::vector<std::string> all = {"DISPLAY=" + server.Display(), "SDL_AUDIODRIVER=dummy"};
    all.insert(all.end(), env.begin(), env.end());
    return all;
  }
};

// `target` under another name in a directory of the test's own.
inline std::string Named(const std::string& target, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(ScratchDir()) / "named";
  std::filesystem::create_directories(dir);
  const std::filesystem::path link = dir / name;
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(target, link);
  return link.string();
}

}  // namespace velmora::test
