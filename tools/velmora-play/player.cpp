#include "player.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "library_error.h"
#include "verbose.h"

namespace velmora::play {

namespace {

// The picture counts as settled at the end of the movie once the position
// has not moved for this long (the library keeps the last few frames).
constexpr auto kEndSettleTime = std::chrono::milliseconds(1500);

// A seek key pressed before the last seek has landed (the position is not
// yet within kSeekLandedMs of its target) steps on from that target; after
// kSeekPendingTime it steps from the position again.
constexpr int64_t kSeekLandedMs = 500;
constexpr auto kSeekPendingTime = std::chrono::seconds(2);

constexpr int32_t kFullVolume = 65535;
constexpr int32_t kVolumeStepPercent = 10;

int32_t VolumeFromPercent(int32_t percent) { return percent * kFullVolume / 100; }

// The layout of a spatial movie's pictures: both views side by side, left
// first, where the library's FFmpeg decodes both (7.1 on); else the base view
// alone, an ordinary picture in the layout the name or the guess gives,
// which is said once a run.
std::optional<StereoLayout> SpatialLayout(const std::string& movieName) {
  if (ShowsBothViewsOfSpatialMovies()) return StereoLayout{};
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr,
                 "velmora-play: '%s' is a spatial movie: this build shows one eye of it, as its "
                 "FFmpeg decodes the base view only. For both eyes build against FFmpeg 7.1 or "
                 "later: scripts/play --bundled-ffmpeg (cmake -DVELMORA_FFMPEG=bundled)\n",
                 movieName.c_str());
  }
  return std::nullopt;
}

// The swap shown: the viewer's swap is a correction on top of the movie's
// own eye order, unless --swap was given, which stands as it is.
bool ShownSwap(const Options& options, bool userSwap, bool rightFirst) {
  return options.given.count("--swap") ? userSwap : userSwap != rightFirst;
}

}  // namespace

Player::Player(const Options& options, std::string movie, std::string movieName)
    : options(options),
      movie(std::move(movie)),
      movieName(std::move(movieName)),
      volumePercent(options.volumePercent.value_or(100)),
      muted(options.muted) {
  const bool layoutGiven = options.given.count("--layout") != 0;
  layout = ChooseLayout(layoutGiven, options.topBottom, std::nullopt, this->movie);
  this->options.topBottom = layout.layout.topBottom;
  twoD = ChooseTwoD(layoutGiven, options.twoD, std::nullopt, false, this->movie);
  output = twoD ? OutputMode::k2D : options.output;
}

Player::~Player() { Shutdown(); }

bool Player::Create(VelmoraWindow window, const std::u16string& port, std::string& error) {
  handle = VelmoraCreateNew(window);
  if (!handle) {
    error = "the stereo display could not be set up on the window";
    return false;
  }
  VelmoraStereoLRBoth(handle, static_cast<int32_t>(options.eyeMode));
  VelmoraStereoSwapLR(handle, ShownSwap(options, options.swapEyes, rightFirst));
  VelmoraStereoVerticalLR(handle, options.topBottom);
  VelmoraStereoSetOutputMode(handle, static_cast<int32_t>(output));
  if (!port.empty()) {
    VelmoraStereoSetCOMPort(handle, reinterpret_cast<const VelmoraChar*>(port.c_str()));
    // A port that does not open is said now: the movie's open clears the
    // library's record.
    ShowLibraryFault();
    if (options.timeOffset) VelmoraStereoSetGlassesTimeOffset(handle, *options.timeOffset);
    if (options.transparentPercent) {
      VelmoraStereoSetTransparentTimePercent(handle, *options.transparentPercent);
    }
  }
  // Set before the movie opens, so that its first sound already has them.
  ApplyVolume();
  if (muted) VelmoraPlayerMute(handle, 1);
  VelmoraStereoStart(handle);
  return true;
}

void Player::UseMovieInfo(const MovieInfo& movieInfo) {
  info = movieInfo;
  const bool layoutGiven = options.given.count("--layout") != 0;
  const std::optional<StereoLayout> fromMovie =
      info.spatial ? SpatialLayout(movieName) : info.stereoMode;
  if (info.spatial && fromMovie)
    Say(options, "spatial movie: its two views are shown side by side");
  layout = ChooseLayout(layoutGiven, options.topBottom, fromMovie, movie, info.title);
  rightFirst = layout.layout.rightFirst;
  options.topBottom = layout.layout.topBottom;
  VelmoraStereoVerticalLR(handle, options.topBottom);
  VelmoraStereoSwapLR(handle, ShownSwap(options, options.swapEyes, rightFirst));
  twoD = ChooseTwoD(layoutGiven, options.twoD, fromMovie, info.mono, movie, info.title);
  if (twoD) {
    Say(options, std::string("layout 2d from ") + LayoutSourceName(*twoD));
  } else {
    Say(options,
        "layout " + DescribeLayout(layout.layout) + " from " + LayoutSourceName(layout.source));
  }
  ShowOutput(twoD ? OutputMode::k2D : options.output);
  Say(options, DescribeAspect(aspect, info.frame, options.topBottom));
}

void Player::Refit() {
  aspect = output == OutputMode::k2D
               ? WholePictureAspect(options.aspect, info.frame)
               : ChooseEyeAspect(options.aspect, info.frame, options.topBottom,
                                 TagInFileName(movie), TagInText(info.title));
}

// The output mode in the library, the title and the window's shape.
void Player::ShowOutput(OutputMode mode) {
  output = mode;
  VelmoraStereoSetOutputMode(handle, static_cast<int32_t>(output));
  Say(options, std::string("output ") + OutputModeName(output));
  Refit();
}

void Player::Play() {
  opened = true;
  Say(options, "opened " + movieName + ": duration " +
                   std::to_string(VelmoraPlayerGetDuration(handle)) + " ms, audio tracks " +
                   std::to_string(VelmoraPlayerGetNumberOfAudioTracks(handle)));
  // Play before seeking: a seek made while paused lands paused again.
  VelmoraPlayerPlay(handle);
  if (options.startSeconds > 0) {
    VelmoraPlayerSeek(handle, static_cast<int64_t>(options.startSeconds * 1000.0));
  }
  Say(options, "playing");
}

void Player::Apply(Action action) {
  // These wait for the library's open; until it ends they are left out.
  const bool waits = action == Action::kTogglePlay || action == Action::kStop ||
                     action == Action::kNextAudioTrack || SeekStepMs(action) != 0;
  if (waits && !opened) return;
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
        Say(options, "paused");
      } else {
        VelmoraPlayerPlay(handle);
        Say(options, "playing");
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
      seekTarget.reset();
      Say(options, "stopped");
      return;
    case Action::kSwapEyes: {
      options.swapEyes = !options.swapEyes;
      const bool shown = ShownSwap(options, options.swapEyes, rightFirst);
      VelmoraStereoSwapLR(handle, shown);
      Say(options, shown ? "eyes swapped" : "eyes not swapped");
      return;
    }
    case Action::kToggleLayout:
      options.topBottom = !options.topBottom;
      VelmoraStereoVerticalLR(handle, options.topBottom);
      Say(options, options.topBottom ? "layout top-bottom" : "layout side-by-side");
      Refit();
      return;
    case Action::kBothEyes:
    case Action::kLeftEye:
    case Action::kRightEye: {
      static const char* const kNames[] = {"both eyes", "left eye only", "right eye only"};
      options.eyeMode = action == Action::kBothEyes  ? EyeMode::kBoth
                        : action == Action::kLeftEye ? EyeMode::kLeft
                                                     : EyeMode::kRight;
      VelmoraStereoLRBoth(handle, static_cast<int32_t>(options.eyeMode));
      Say(options, kNames[static_cast<int>(options.eyeMode)]);
      return;
    }
    case Action::kNextOutput:
      // The next movie keeps the mode chosen here.
      options.output = NextOutputMode(output);
      ShowOutput(options.output);
      return;
    case Action::kToggleMute:
      SetMuted(!muted);
      return;
    case Action::kVolumeUp:
      StepVolume(kVolumeStepPercent);
      return;
    case Action::kVolumeDown:
      StepVolume(-kVolumeStepPercent);
      return;
    case Action::kNextAudioTrack:
      NextAudioTrack();
      return;
  }
}

void Player::WindowResized() { VelmoraStereoWindowSizeChanged(handle); }

bool Player::Poll() {
  if (!opened) return false;
  ShowLibraryFault();
  // A library that drops the sound settings made before its sound device
  // exists gets them again once it answers a volume (it answers 0 before
  // that, and while muted).
  if (!soundSeen && VelmoraPlayerGetVolume(handle) != 0) {
    soundSeen = true;
    Say(options, "sound started");
    if (muted) {
      VelmoraPlayerMute(handle, 1);
    } else if (VelmoraPlayerGetVolume(handle) != VolumeFromPercent(volumePercent)) {
      ApplyVolume();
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
  state.opening = !opened;
  state.volumePercent = volumePercent;
  state.muted = muted;
  state.layoutGuessed = !twoD && layout.source == LayoutSource::kGuess;
  if (output != OutputMode::kPageFlip) state.output = OutputModeName(output);
  state.frequencyHz = VelmoraStereoGetFrequency(handle);
  state.fault = fault;
  if (!opened) return state;  // the player calls would wait for the open
  state.positionMs = VelmoraPlayerGetCurrentPlayingTime(handle);
  state.durationMs = VelmoraPlayerGetDuration(handle);
  state.playing = VelmoraPlayerIsPlaying(handle) != 0;
  state.endOfFile = VelmoraPlayerIsEOF(handle) != 0;
  return state;
}

Options Player::Current() const {
  Options current = options;
  current.muted = muted;
  current.volumePercent = volumePercent;
  return current;
}

void Player::Shutdown() {
  if (!handle) return;
  VelmoraPlayerClose(handle);
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);
  handle = nullptr;
}

void Player::Seek(int64_t stepMs) {
  const int64_t position = VelmoraPlayerGetCurrentPlayingTime(handle);
  int64_t from = position;
  if (seekTarget && Clock::now() - seekAt < kSeekPendingTime &&
      std::llabs(position - *seekTarget) > kSeekLandedMs) {
    from = *seekTarget;
  }
  const int64_t duration = VelmoraPlayerGetDuration(handle);
  int64_t target = std::max<int64_t>(0, from + stepMs);
  if (duration > 0) target = std::min(target, duration);
  VelmoraPlayerSeek(handle, target);
  seekTarget = target;
  seekAt = Clock::now();
  Say(options, "seek to " + std::to_string(target) + " ms");
}

void Player::ShowLibraryFault() {
  const LibraryError error = LastLibraryError(handle);
  if (error.code == VELMORA_ERROR_NONE || error.message == fault) return;
  fault = error.message;
  // A run that grows (pictures that fail to decode) is said once.
  if (error.code != faultCodeSaid) {
    faultCodeSaid = error.code;
    std::fprintf(stderr, "velmora-play: %s\n", fault.c_str());
  }
}

void Player::ApplyVolume() { VelmoraPlayerSetVolume(handle, VolumeFromPercent(volumePercent)); }

void Player::SetMuted(bool mute) {
  muted = mute;
  VelmoraPlayerMute(handle, mute);
  // The volume set while muted is the one unmuting restores.
  if (!mute) ApplyVolume();
  Say(options, mute ? "muted" : "unmuted");
}

void Player::StepVolume(int32_t stepPercent) {
  volumePercent = std::clamp(volumePercent + stepPercent, 0, 100);
  // While muted the library keeps it for the unmute.
  ApplyVolume();
  Say(options, "volume " + std::to_string(volumePercent));
}

void Player::NextAudioTrack() {
  const int32_t tracks = VelmoraPlayerGetNumberOfAudioTracks(handle);
  if (tracks < 2) return;
  audioTrack = (audioTrack + 1) % tracks;
  VelmoraPlayerSetAudioTrack(handle, audioTrack);
  Say(options, "audio track " + std::to_string(audioTrack));
}

}  // namespace velmora::play
