#include "player.h"

#include <algorithm>
#include <cstdio>

namespace velmora::play {

namespace {

// The picture counts as settled at the end of the movie once the position
// has not moved for this long (the library keeps the last few frames).
constexpr auto kEndSettleTime = std::chrono::milliseconds(1500);

constexpr int32_t kFullVolume = 65535;
constexpr int32_t kVolumeStep = kFullVolume / 10;

int32_t VolumeFromPercent(int32_t percent) { return percent * kFullVolume / 100; }

}  // namespace

Player::Player(const Options& options, std::string movieName, bool layoutGuessed, bool twoD)
    : options(options),
      movieName(std::move(movieName)),
      layoutGuessed(layoutGuessed),
      output(twoD ? OutputMode::k2D : options.output),
      muted(options.muted) {}

Player::~Player() { Shutdown(); }

bool Player::Open(VelmoraWindow window, const std::u16string& movie, const std::u16string& port,
                  std::string& error) {
  handle = VelmoraCreateNew(window);
  if (!handle) {
    error = "the stereo display could not be set up on the window";
    return false;
  }
  VelmoraStereoLRBoth(handle, static_cast<int32_t>(options.eyeMode));
  VelmoraStereoSwapLR(handle, options.swapEyes);
  VelmoraStereoVerticalLR(handle, options.topBottom);
  VelmoraStereoSetOutputMode(handle, static_cast<int32_t>(output));
  if (!port.empty()) {
    VelmoraStereoSetCOMPort(handle, reinterpret_cast<const VelmoraChar*>(port.c_str()));
    if (options.timeOffset) VelmoraStereoSetGlassesTimeOffset(handle, *options.timeOffset);
    if (options.transparentPercent) {
      VelmoraStereoSetTransparentTimePercent(handle, *options.transparentPercent);
    }
  }
  VelmoraStereoStart(handle);

  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(movie.c_str()));
  if (!VelmoraPlayerIsOpened(handle)) {
    error = "'" + movieName + "' is not a movie that can be played";
    return false;
  }
  Log("opened " + movieName + ": duration " + std::to_string(VelmoraPlayerGetDuration(handle)) +
      " ms, audio tracks " + std::to_string(VelmoraPlayerGetNumberOfAudioTracks(handle)));
  Log(std::string("output ") + OutputModeName(output));
  return true;
}

void Player::Play() {
  // Play before seeking: a seek made while paused lands paused again.
  VelmoraPlayerPlay(handle);
  if (options.startSeconds > 0) {
    VelmoraPlayerSeek(handle, static_cast<int64_t>(options.startSeconds * 1000.0));
  }
  Log("playing");
}

void Player::Apply(Action action) {
  switch (action) {
    case Action::kNone:
    case Action::kQuit:
    case Action::kToggleFullScreen:
    case Action::kNextMovie:
    case Action::kPreviousMovie:
    case Action::kWriteSettings:
      return;  // the window and the list of movies are the caller's
    case Action::kTogglePlay:
      if (VelmoraPlayerIsPlaying(handle)) {
        VelmoraPlayerPause(handle);
        Log("paused");
      } else {
        VelmoraPlayerPlay(handle);
        Log("playing");
      }
      return;
    case Action::kSeekBack5:
    case Action::kSeekForward5:
    case Action::kSeekBack30:
    case Action::kSeekForward30:
      Seek(SeekStepMs(action));
      return;
    case Action::kStop:
      VelmoraPlayerStop(handle);
      Log("stopped");
      return;
    case Action::kSwapEyes:
      options.swapEyes = !options.swapEyes;
      VelmoraStereoSwapLR(handle, options.swapEyes);
      Log(options.swapEyes ? "eyes swapped" : "eyes not swapped");
      return;
    case Action::kToggleLayout:
      options.topBottom = !options.topBottom;
      VelmoraStereoVerticalLR(handle, options.topBottom);
      Log(options.topBottom ? "layout top-bottom" : "layout side-by-side");
      return;
    case Action::kBothEyes:
    case Action::kLeftEye:
    case Action::kRightEye: {
      static const char* const kNames[] = {"both eyes", "left eye only", "right eye only"};
      options.eyeMode = action == Action::kBothEyes  ? EyeMode::kBoth
                        : action == Action::kLeftEye ? EyeMode::kLeft
                                                     : EyeMode::kRight;
      VelmoraStereoLRBoth(handle, static_cast<int32_t>(options.eyeMode));
      Log(kNames[static_cast<int>(options.eyeMode)]);
      return;
    }
    case Action::kNextOutput:
      output = options.output = NextOutputMode(output);
      VelmoraStereoSetOutputMode(handle, static_cast<int32_t>(output));
      Log(std::string("output ") + OutputModeName(output));
      return;
    case Action::kToggleMute:
      SetMuted(!muted);
      return;
    case Action::kVolumeUp:
      StepVolume(kVolumeStep);
      return;
    case Action::kVolumeDown:
      StepVolume(-kVolumeStep);
      return;
    case Action::kNextAudioTrack:
      NextAudioTrack();
      return;
  }
}

void Player::WindowResized() { VelmoraStereoWindowSizeChanged(handle); }

bool Player::Poll() {
  // The library makes its sound device from the first sound it plays; until
  // then mute and volume calls are ignored, so they are applied here.
  if (!soundReady && VelmoraPlayerGetVolume(handle) != 0) {
    soundReady = true;
    Log("sound started");
    if (options.volumePercent)
      VelmoraPlayerSetVolume(handle, VolumeFromPercent(*options.volumePercent));
    if (muted) {
      VelmoraPlayerMute(handle, 1);
      Log("muted");
    }
  }

  if (!VelmoraPlayerIsEOF(handle) || !VelmoraPlayerIsPlaying(handle)) {
    endSeen = false;
    return false;
  }
  const int64_t position = VelmoraPlayerGetCurrentPlayingTime(handle);
  const Clock::time_point now = Clock::now();
  if (!endSeen || position != endPositionMs) {
    endSeen = true;
    endPositionMs = position;
    endPositionSince = now;
    return false;
  }
  return now - endPositionSince >= kEndSettleTime;
}

TitleState Player::Snapshot() const {
  TitleState state;
  state.movieName = movieName;
  state.positionMs = VelmoraPlayerGetCurrentPlayingTime(handle);
  state.durationMs = VelmoraPlayerGetDuration(handle);
  state.playing = VelmoraPlayerIsPlaying(handle) != 0;
  state.endOfFile = VelmoraPlayerIsEOF(handle) != 0;
  state.muted = soundReady && muted;
  state.frequencyHz = VelmoraStereoGetFrequency(handle);
  state.layoutGuessed = layoutGuessed;
  if (output != OutputMode::kPageFlip) state.output = OutputModeName(output);
  return state;
}

Options Player::Current() const {
  Options current = options;
  current.muted = muted;
  if (handle && soundReady && !muted) {
    const int32_t volume = VelmoraPlayerGetVolume(handle);
    current.volumePercent = (volume * 100 + kFullVolume / 2) / kFullVolume;
  }
  return current;
}

void Player::Shutdown() {
  if (!handle) return;
  VelmoraPlayerClose(handle);
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);
  handle = nullptr;
}

void Player::Log(const std::string& text) const {
  if (!options.verbose) return;
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void Player::Seek(int64_t stepMs) {
  const int64_t duration = VelmoraPlayerGetDuration(handle);
  int64_t target = std::max<int64_t>(0, VelmoraPlayerGetCurrentPlayingTime(handle) + stepMs);
  if (duration > 0) target = std::min(target, duration);
  VelmoraPlayerSeek(handle, target);
  Log("seek to " + std::to_string(target) + " ms");
}

void Player::SetMuted(bool mute) {
  muted = mute;
  if (soundReady) VelmoraPlayerMute(handle, mute);
  Log(mute ? "muted" : "unmuted");
}

void Player::StepVolume(int32_t step) {
  if (!soundReady || muted) return;
  const int32_t volume = std::clamp(VelmoraPlayerGetVolume(handle) + step, 0, kFullVolume);
  VelmoraPlayerSetVolume(handle, volume);
  Log("volume " + std::to_string(volume));
}

void Player::NextAudioTrack() {
  const int32_t tracks = VelmoraPlayerGetNumberOfAudioTracks(handle);
  if (tracks < 2) return;
  audioTrack = (audioTrack + 1) % tracks;
  VelmoraPlayerSetAudioTrack(handle, audioTrack);
  Log("audio track " + std::to_string(audioTrack));
}

}  // namespace velmora::play
