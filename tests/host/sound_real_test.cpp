// The sound velmora-play plays, captured through SDL's disk audio driver:
// the movie's 440 Hz tone, silence when muted, less when the volume is lower.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "host/host_session.h"
#include "support/sound_server.h"

namespace velmora::test {
namespace {

constexpr int kRate = 44100;
constexpr size_t kWindow = kRate / 10;  // 100 ms of sample frames
constexpr double kToneAmplitude = 0.5 * 32767;

struct Slice {
  double rms = 0;          // of the left channel
  double toneShare = 0;    // part of its power at 440 Hz
  double octaveShare = 0;  // part of its power at 880 Hz
};

// Part of the power of `count` samples (every second one of `x`) at `hz`.
double ShareAt(const int16_t* x, size_t count, double hz) {
  const double omega = 2 * std::numbers::pi * hz / kRate;
  double power = 0, c = 0, s = 0;
  for (size_t i = 0; i < count; ++i) {
    const double v = x[2 * i];
    power += v * v;
    c += v * std::cos(omega * double(i));
    s += v * std::sin(omega * double(i));
  }
  const double amplitude = 2.0 / double(count) * std::sqrt(c * c + s * s);
  return power > 0 ? (amplitude * amplitude / 2) / (power / double(count)) : 0;
}

// 16-bit stereo samples cut into 100 ms slices.
std::vector<Slice> Analyse(const std::vector<int16_t>& samples) {
  std::vector<Slice> slices;
  for (size_t start = 0; (start + kWindow) * 2 <= samples.size(); start += kWindow) {
    const int16_t* left = samples.data() + start * 2;
    double power = 0;
    for (size_t i = 0; i < kWindow; ++i) power += double(left[2 * i]) * left[2 * i];
    Slice w;
    w.rms = std::sqrt(power / kWindow);
    w.toneShare = ShareAt(left, kWindow, 440);
    w.octaveShare = ShareAt(left, kWindow, 880);
    slices.push_back(w);
  }
  return slices;
}

// The captured file's.
std::vector<Slice> Analyse(const std::string& path) {
  std::ifstream raw(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return Analyse(samples);
}

bool IsTone(const Slice& w) { return w.rms > 0.1 * kToneAmplitude && w.toneShare > 0.9; }
bool IsSilent(const Slice& w) { return w.rms < 30; }

// Plays `movie` for `seconds`, with `keys` pressed at the given times
// (seconds after the window appears), and returns the captured slices.
std::vector<Slice> Capture(const std::vector<std::string>& options, double seconds,
                           const std::vector<std::pair<double, KeySym>>& keys = {},
                           const std::string& movie = HalfScaleToneMp4()) {
  const std::string file = ScratchDir() + "/sound-" + std::to_string(getpid()) + ".raw";
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--duration", std::to_string(seconds), movie});
  HostSession session(args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file});
  EXPECT_TRUE(session.Ready()) << session.play.Errors();
  if (!session.Ready()) return {};
  const auto started = std::chrono::steady_clock::now();
  for (const auto& [at, key] : keys) {
    std::this_thread::sleep_until(started + std::chrono::duration<double>(at));
    session.probe.PressKey(session.window, key);
  }
  EXPECT_EQ(session.play.WaitForExit(Millis(20000)), 0) << session.play.Errors();
  return Analyse(file);
}

// Windows after the first `skip` (the sound device opens at the first sound,
// and the player applies its mute and volume settings right after).
std::vector<Slice> After(const std::vector<Slice>& slices, size_t skip) {
  return slices.size() > skip ? std::vector<Slice>(slices.begin() + long(skip), slices.end())
                              : std::vector<Slice>{};
}

using HostSound = HostProgramTest;

TEST_F(HostSound, PlaysTheMoviesTone) {
  const std::vector<Slice> slices = After(Capture({}, 3), 5);
  ASSERT_GE(slices.size(), 15u);
  size_t tone = 0;
  double loudest = 0;
  for (const Slice& w : slices) {
    tone += IsTone(w);
    loudest = std::max(loudest, w.rms);
  }
  EXPECT_GE(tone, slices.size() * 8 / 10);
  // Full volume plays the tone at its own level.
  EXPECT_NEAR(loudest, kToneAmplitude / std::sqrt(2.0), 0.25 * kToneAmplitude);
}

TEST_F(HostSound, MuteOptionGivesSilence) {
  const std::vector<Slice> slices = After(Capture({"--mute"}, 3), 6);
  ASSERT_GE(slices.size(), 15u);
  for (size_t i = 0; i < slices.size(); ++i) EXPECT_TRUE(IsSilent(slices[i])) << i;
}

TEST_F(HostSound, HalfVolumeHalvesTheTone) {
  const std::vector<Slice> slices = After(Capture({"--volume", "50"}, 3), 6);
  ASSERT_GE(slices.size(), 15u);
  size_t half = 0;
  for (const Slice& w : slices) {
    half += w.toneShare > 0.9 &&
            std::abs(w.rms - 0.5 * kToneAmplitude / std::sqrt(2.0)) < 0.12 * kToneAmplitude;
  }
  EXPECT_GE(half, slices.size() * 8 / 10);
}

TEST_F(HostSound, MuteKeySilencesAndRestoresTheTone) {
  const std::vector<Slice> slices = After(Capture({}, 5, {{1.5, XK_m}, {3.0, XK_m}}), 3);
  // Tone, then at least a second of silence, then tone again.
  size_t i = 0;
  while (i < slices.size() && !IsTone(slices[i])) ++i;
  ASSERT_LT(i, slices.size()) << "no tone before the mute";
  while (i < slices.size() && !IsSilent(slices[i])) ++i;
  size_t silent = 0;
  while (i < slices.size() && IsSilent(slices[i])) ++i, ++silent;
  EXPECT_GE(silent, 10u);
  EXPECT_LE(silent, 20u);
  bool toneAgain = false;
  for (; i < slices.size(); ++i) toneAgain = toneAgain || IsTone(slices[i]);
  EXPECT_TRUE(toneAgain);
}

TEST_F(HostSound, NextTrackKeySwitchesToTheSecondTrack) {
  const std::vector<Slice> slices = After(Capture({}, 4, {{1.5, XK_a}}, TwoToneTracksMp4()), 3);
  size_t i = 0;
  while (i < slices.size() && !IsTone(slices[i])) ++i;
  ASSERT_LT(i, slices.size()) << "the first track did not play";
  while (i < slices.size() && slices[i].octaveShare < 0.9) ++i;
  size_t octave = 0, first = 0;
  for (; i < slices.size(); ++i) {
    octave += slices[i].octaveShare > 0.9;
    first += IsTone(slices[i]);
  }
  EXPECT_GE(octave, 10u);
  EXPECT_EQ(first, 0u) << "the first track came back";
}

// The level of a slice of the tone played at `percent` volume.
double ToneRms(int percent) { return percent / 100.0 * kToneAmplitude / std::sqrt(2.0); }
bool IsToneAt(const Slice& w, int percent) {
  return w.toneShare > 0.9 && std::abs(w.rms - ToneRms(percent)) < 0.05 * kToneAmplitude;
}

// One run on the movie whose sound starts a couple of seconds after it
// plays: keys pressed at the given seconds after "playing", the window's
// title read at others, and the sound captured from its very first sample.
struct LateSoundRun {
  std::vector<Slice> slices;
  std::vector<std::string> titles;
};

LateSoundRun PlayLateTone(const std::vector<std::string>& options, double seconds,
                          const std::vector<std::pair<double, KeySym>>& keys,
                          const std::vector<double>& titleTimes,
                          const std::vector<std::string>& env = {}) {
  const std::string file = ScratchDir() + "/late-sound-" + std::to_string(getpid()) + ".raw";
  std::remove(file.c_str());
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--duration", std::to_string(seconds), LateToneMkv()});
  std::vector<std::string> allEnv = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file};
  allEnv.insert(allEnv.end(), env.begin(), env.end());
  HostSession session(args, allEnv);
  LateSoundRun run;
  EXPECT_TRUE(session.Ready()) << session.play.Errors();
  if (!session.Ready()) return run;
  EXPECT_TRUE(session.play.WaitForLine("playing", Millis(10000)).has_value());
  const auto started = std::chrono::steady_clock::now();
  // Keys and title readings in the order of their times.
  std::vector<std::pair<double, std::optional<KeySym>>> steps;
  for (const auto& [at, key] : keys) steps.emplace_back(at, key);
  for (const double at : titleTimes) steps.emplace_back(at, std::nullopt);
  std::stable_sort(steps.begin(), steps.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, key] : steps) {
    std::this_thread::sleep_until(started + std::chrono::duration<double>(at));
    if (key) {
      session.probe.PressKey(session.window, *key);
    } else {
      run.titles.push_back(session.probe.Title(session.window));
    }
  }
  EXPECT_EQ(session.play.WaitForExit(Millis(20000)), 0) << session.play.Errors();
  run.slices = Analyse(file);
  return run;
}

std::string Levels(const std::vector<Slice>& slices) {
  std::ostringstream text;
  text << "levels (percent of the full tone):";
  for (const Slice& w : slices) text << " " << int(w.rms / ToneRms(100) * 100 + 0.5);
  return text.str();
}

// Mute pressed before the movie's first sound: not one sample of it is
// heard until the unmute.
TEST_F(HostSound, MuteKeyBeforeTheFirstSoundSilencesItFromTheStart) {
  const LateSoundRun run = PlayLateTone({}, 6.5, {{0.5, XK_m}, {4.2, XK_m}}, {1.0});
  ASSERT_EQ(run.titles.size(), 1u);
  EXPECT_NE(run.titles[0].find(" - muted (volume 100) - "), std::string::npos) << run.titles[0];
  const std::vector<Slice>& slices = run.slices;
  ASSERT_GE(slices.size(), 25u) << Levels(slices);
  size_t i = 0;
  while (i < slices.size() && IsSilent(slices[i])) ++i;
  // The sound starts about 2 s after playing: from its first slice on, at
  // least half a second of it is muted (slower builds start it later).
  EXPECT_GE(i, 5u) << Levels(slices);
  size_t tone = 0;
  for (; i < slices.size(); ++i) tone += IsToneAt(slices[i], 100);
  EXPECT_GE(tone, 10u) << Levels(slices);
}

// The volume keys before the first sound and while muted: the first sound
// already plays at the volume set, the volume set while muted is the one
// unmuting plays, the title shows both, and w keeps that volume.
TEST_F(HostSound, VolumeKeysActBeforeTheFirstSoundAndWhileMuted) {
  const std::filesystem::path config = std::filesystem::path(ScratchDir()) / "sound-config";
  const std::filesystem::path file = config / "velmora" / "velmora-play.conf";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "# my glasses\nvolume = 80\n";
  const LateSoundRun run = PlayLateTone(
      {}, 8,
      {{0.5, XK_minus}, {0.7, XK_minus}, {3.6, XK_m}, {3.9, XK_plus}, {4.2, XK_w}, {4.6, XK_m}},
      {1.2, 4.3, 5.3}, {"XDG_CONFIG_HOME=" + config.string()});
  ASSERT_EQ(run.titles.size(), 3u);
  EXPECT_NE(run.titles[0].find(" - volume 60 - "), std::string::npos) << run.titles[0];
  EXPECT_NE(run.titles[1].find(" - muted (volume 70) - "), std::string::npos) << run.titles[1];
  EXPECT_NE(run.titles[2].find(" - volume 70 - "), std::string::npos) << run.titles[2];
  std::ifstream written(file);
  const std::string text((std::istreambuf_iterator<char>(written)), {});
  EXPECT_EQ(
      text,
      "# my glasses\nvolume = 70\nswap = no\neye = both\noutput = pageflip\nfullscreen = no\n");

  const std::vector<Slice>& slices = run.slices;
  ASSERT_GE(slices.size(), 35u) << Levels(slices);
  // From its first slice the tone plays at 60, never louder, until the mute.
  size_t i = 0, atSixty = 0;
  for (; i < slices.size() && !IsSilent(slices[i]); ++i) {
    EXPECT_LT(slices[i].rms, ToneRms(60) + 0.05 * kToneAmplitude) << i << " " << Levels(slices);
    atSixty += IsToneAt(slices[i], 60);
  }
  EXPECT_GE(atSixty, 8u) << Levels(slices);
  size_t silent = 0;
  for (; i < slices.size() && IsSilent(slices[i]); ++i) ++silent;
  EXPECT_GE(silent, 8u) << Levels(slices);
  size_t atSeventy = 0;
  for (; i < slices.size(); ++i) atSeventy += IsToneAt(slices[i], 70);
  EXPECT_GE(atSeventy, 12u) << Levels(slices);
}

// The sound server killed 4 s into the movie and started again at 8 s, as
// on a desktop whose sound server crashed and came back: the movie plays on
// with its pictures meanwhile, and its sound comes back with the server.
TEST_F(HostSound, TheSoundComesBackWhenItsServerStartsAgain) {
  SoundServer server("host");
  if (!server.Start()) GTEST_SKIP() << "no PulseAudio server here: " << server.Why();
  HostSession session({"--duration", "16", LongHalfScaleToneMp4()}, server.ClientEnvironment());
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  NoteStep("waiting for the movie to play");
  ASSERT_TRUE(session.play.WaitForLine("playing", Millis(10000)).has_value());
  const auto playing = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(playing + std::chrono::seconds(2));
  const std::vector<Slice> before = Analyse(server.Record(1.8));
  size_t tone = 0;
  for (const Slice& w : before) tone += IsTone(w);
  ASSERT_GE(tone, 5u) << "no tone through the server at all: " << Levels(before);

  std::this_thread::sleep_until(playing + std::chrono::seconds(4));
  server.Kill();
  const std::optional<PlayStatus> gone = session.play.FreshStatus(Millis(5000));
  ASSERT_TRUE(gone.has_value());
  std::this_thread::sleep_until(playing + std::chrono::seconds(8));
  ASSERT_TRUE(server.Start()) << server.Why();
  NoteStep("waiting for the pictures to go on without the sound server");
  EXPECT_TRUE(session.WaitForPosition(gone->positionMs + 3000, Millis(10000)))
      << "the movie did not play on without its sound";

  // Up to a second until the player tries again, and a server's first
  // stream (the player's, the recorder's) may take two more to start.
  NoteStep("recording the sound after the server came back");
  const std::vector<Slice> after = Analyse(server.Record(6));
  tone = 0;
  for (const Slice& w : after) tone += IsTone(w);
  EXPECT_GE(tone, 15u) << "the sound did not come back: " << Levels(after);
  EXPECT_EQ(session.play.WaitForExit(Millis(20000)), 0) << session.play.Errors();
}

}  // namespace
}  // namespace velmora::test
