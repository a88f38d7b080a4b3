// One movie played on one control object, driven only through the public
// functions, as a host application would drive it. This Player is the
// viewer's own: neither the library's engine (CFFPlayer) nor its
// VelmoraPlayer* movie calls, which it uses. Used on the window's
// thread; between Create and the end of the opening (MovieOpener) only the
// calls that do not wait for the library's open are made (stereo and sound).
#pragma once

#include <velmora/velmora.h>

#include <chrono>
#include <optional>
#include <string>

#include "aspect.h"
#include "controls.h"
#include "layout.h"
#include "movie_probe.h"
#include "options.h"
#include "title.h"

namespace velmora::play {

class Player {
 public:
  // `options` hold the eye settings, the sound and the layout given on the
  // command line; `movie` is the file or URL, `movieName` how the title names it.
  Player(const Options& options, std::string movie, std::string movieName);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Creates the control object on `window`, applies the stereo, sound and
  // emitter settings and starts the stereo display. False, with `error` set,
  // when no control object was made.
  bool Create(VelmoraWindow window, const std::u16string& port, std::string& error);
  VelmoraHandle Handle() const { return handle; }

  // What the movie itself says, read before the library opens it: sets the
  // layout (unless --layout was given), its eye order and the eye's aspect,
  // or the output 2d for a 2D movie (which plays so until the o key changes
  // it).
  void UseMovieInfo(const MovieInfo& info);
  // The library has opened the movie: from here on every action applies.
  // Starts playing, from the start position when one was given.
  void Play();
  bool Opened() const { return opened; }

  void Apply(Action action);
  void WindowResized();
  // Called every few tens of milliseconds once opened. Applies the sound
  // settings again should the library have dropped them before its sound
  // device existed, shows the faults the library finds while playing (its
  // last error: one line on standard error for each new kind, and the title
  // holds the latest), and follows the end of the movie: true once the end
  // of file was reached while playing and the picture no longer moves.
  bool Poll();
  TitleState Snapshot() const;
  // The options as the keys have changed them (swap, layout, eye, output,
  // mute), with the volume the viewer plays at when not muted.
  Options Current() const;
  // The layout in use and where it came from.
  const LayoutChoice& Layout() const { return layout; }
  // One eye's display aspect for the layout in use, or the whole picture's
  // in the output 2d (0: fill the window).
  const EyeAspect& Aspect() const { return aspect; }
  // Closes the movie, stops the stereo display and disposes of the control
  // object. Also done by the destructor. Only once the opening has ended.
  void Shutdown();

 private:
  using Clock = std::chrono::steady_clock;

  void Refit();
  void ShowOutput(OutputMode mode);
  void Seek(int64_t stepMs);
  void SetMuted(bool mute);
  void StepVolume(int32_t stepPercent);
  void ApplyVolume();
  void NextAudioTrack();
  // The library's last error, when it is new: said on standard error (for a
  // kind not said yet) and kept for the title.
  void ShowLibraryFault();

  Options options;
  std::string movie;
  std::string movieName;
  VelmoraHandle handle = nullptr;
  bool opened = false;
  MovieInfo info;
  LayoutChoice layout;
  std::optional<LayoutSource> twoD;           // where the movie was told 2D; none: stereo
  OutputMode output = OutputMode::kPageFlip;  // the mode shown
  EyeAspect aspect;
  bool rightFirst = false;  // the movie's own eye order
  // The sound as the viewer wants it: the volume (0 to 100) is the one it
  // plays at when not muted, also while muted.
  int32_t volumePercent = 100;
  bool muted = false;
  bool soundSeen = false;  // the library has answered a volume once
  int32_t audioTrack = 0;
  // The last seek's target, from which a seek key pressed before it landed
  // steps on.
  std::optional<int64_t> seekTarget;
  Clock::time_point seekAt;
  bool endSeen = false;
  int64_t endPositionMs = 0;
  Clock::time_point endPositionSince;
  // The latest fault the library told of (UTF-8; empty: none) and the code
  // last said on standard error.
  std::string fault;
  int32_t faultCodeSaid = VELMORA_ERROR_NONE;
};

}  // namespace velmora::play
