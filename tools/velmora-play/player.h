// One movie played on one control object, driven only through the public
// functions, as a host application would drive it.
#pragma once

#include <velmora/velmora.h>

#include <chrono>
#include <string>

#include "controls.h"
#include "options.h"

namespace velmora::play {

class Player {
 public:
  // `options` hold the layout and eye order the movie plays in;
  // `layoutGuessed` puts "layout guessed" in the title; a `twoD` movie plays
  // in the output 2d until the o key changes it.
  Player(const Options& options, std::string movieName, bool layoutGuessed = false,
         bool twoD = false);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Creates the control object on `window`, applies the stereo and emitter
  // settings, starts the stereo display and opens `movie` (paused). False,
  // with `error` set, when no control object was made or the movie did not open.
  bool Open(VelmoraWindow window, const std::u16string& movie, const std::u16string& port,
            std::string& error);
  // Starts playing, from the start position when one was given.
  void Play();
  void Apply(Action action);
  void WindowResized();
  // Called every few tens of milliseconds. Applies the sound settings once
  // the library has made its sound device, and follows the end of the movie.
  // True once the movie has ended: end of file reached while playing and the
  // picture no longer moving (the last frames have been shown).
  bool Poll();
  TitleState Snapshot() const;
  // The options as the keys have changed them (swap, layout, eye, output,
  // mute), with the volume the library plays at once its sound has started.
  Options Current() const;
  // Closes the movie, stops the stereo display and disposes of the control
  // object. Also done by the destructor.
  void Shutdown();

 private:
  using Clock = std::chrono::steady_clock;

  void Log(const std::string& text) const;
  void Seek(int64_t stepMs);
  void SetMuted(bool mute);
  void StepVolume(int32_t step);
  void NextAudioTrack();

  Options options;
  std::string movieName;
  bool layoutGuessed = false;
  OutputMode output = OutputMode::kPageFlip;  // the mode shown
  VelmoraHandle handle = nullptr;
  bool soundReady = false;  // the library's sound device exists
  bool muted = false;       // wanted mute state, applied once the sound is ready
  int32_t audioTrack = 0;
  bool endSeen = false;
  int64_t endPositionMs = 0;
  Clock::time_point endPositionSince;
};

}  // namespace velmora::play
