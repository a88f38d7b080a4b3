// The names of the functions of the public header (the 29 of the first
// release and VelmoraStereoSetOutputMode): what the shared library exports,
// nothing else.
#pragma once

#include <set>
#include <string>

namespace velmora::test {

inline const std::set<std::string>& PublicFunctionNames() {
  static const std::set<std::string> names = {
      "VelmoraCreateNew",
      "VelmoraDispose",
      "VelmoraStereoStart",
      "VelmoraStereoStop",
      "VelmoraStereoIsStarted",
      "VelmoraStereoGetFrequency",
      "VelmoraStereoSetCOMPort",
      "VelmoraStereoSetGlassesTimeOffset",
      "VelmoraStereoSetTransparentTimePercent",
      "VelmoraStereoLRBoth",
      "VelmoraStereoSwapLR",
      "VelmoraStereoVerticalLR",
      "VelmoraStereoWindowSizeChanged",
      "VelmoraStereoSetOutputMode",
      "VelmoraPlayerOpen",
      "VelmoraPlayerClose",
      "VelmoraPlayerIsOpened",
      "VelmoraPlayerPlay",
      "VelmoraPlayerPause",
      "VelmoraPlayerStop",
      "VelmoraPlayerIsPlaying",
      "VelmoraPlayerIsEOF",
      "VelmoraPlayerGetDuration",
      "VelmoraPlayerGetCurrentPlayingTime",
      "VelmoraPlayerSeek",
      "VelmoraPlayerGetNumberOfAudioTracks",
      "VelmoraPlayerSetAudioTrack",
      "VelmoraPlayerMute",
      "VelmoraPlayerGetVolume",
      "VelmoraPlayerSetVolume",
  };
  return names;
}

}  // namespace velmora::test
