// Every export answers a null handle at once, with 0 where it has a result.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "support/public_functions.h"

namespace {

// Checks the library's exported interface from two sides: how its functions answer a null handle,
// and which symbols the built shared library really exports. The first test calls the functions
// directly; the second runs nm on the library file and compares the names it lists with the
// expected set.
TEST(Exports, NullHandleDoesNothingAndAnswersZero) {
  const VelmoraHandle none = nullptr;
  const char16_t name[] = u"ttyS0";
  // No result is looked at in these calls: the check is that each one returns without crashing.
  VelmoraDispose(none);
  VelmoraStereoStart(none);
  VelmoraStereoStop(none);
  VelmoraStereoLRBoth(none, 1);
  VelmoraStereoSwapLR(none, 1);
  VelmoraStereoVerticalLR(none, 1);
  VelmoraStereoWindowSizeChanged(none);
  VelmoraStereoSetOutputMode(none, VELMORA_OUTPUT_ANAGLYPH);
  VelmoraStereoSetCOMPort(none, name);
  VelmoraStereoSetGlassesTimeOffset(none, 20);
  VelmoraStereoSetTransparentTimePercent(none, 50);
  VelmoraPlayerOpen(none, name);
  VelmoraPlayerClose(none);
  VelmoraPlayerPlay(none);
  VelmoraPlayerPause(none);
  VelmoraPlayerStop(none);
  VelmoraPlayerSeek(none, 1000);
  VelmoraPlayerSetAudioTrack(none, 1);
  VelmoraPlayerMute(none, 1);
  VelmoraPlayerSetVolume(none, 0x8000);

  EXPECT_EQ(VelmoraStereoIsStarted(none), 0);
  EXPECT_EQ(VelmoraStereoGetFrequency(none), 0);
  EXPECT_EQ(VelmoraPlayerIsOpened(none), 0);
  EXPECT_EQ(VelmoraPlayerIsPlaying(none), 0);
  EXPECT_EQ(VelmoraPlayerIsEOF(none), 0);
  EXPECT_EQ(VelmoraPlayerGetDuration(none), 0);
  EXPECT_EQ(VelmoraPlayerGetCurrentPlayingTime(none), 0);
  EXPECT_EQ(VelmoraPlayerGetNumberOfAudioTracks(none), 0);
  EXPECT_EQ(VelmoraPlayerGetVolume(none), 0);
  // Filled beforehand so that even a lone terminator written to the first element would show.
  VelmoraChar message[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(VelmoraGetLastError(none, message, 4), 0);
  EXPECT_EQ(message[0], u'x') << "nothing is written";
  EXPECT_EQ(VelmoraGetLastError(none, nullptr, 0), 0);
}

// The shared library exports the functions of the public header, nothing else.
TEST(Exports, SharedLibraryExportsExactlyThePublicFunctions) {
  // The quotes keep a path with spaces as one shell argument.
  const std::string command = std::string("nm -D --defined-only '") + VELMORA_SHARED_LIBRARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    char address[64], type[8], symbol[400];
    // A line such as "0000000000001139 T VelmoraDispose" yields three fields and adds the name;
    // the type letter is not filtered, so exported data counts too.
    if (sscanf(line, "%63s %7s %399s", address, type, symbol) == 3) exported.insert(symbol);
  }
  // popen succeeds even when the shell cannot run nm; only the exit status tells, so it is checked
  // before the names.
  ASSERT_EQ(pclose(pipe), 0);

  EXPECT_EQ(exported, velmora::test::PublicFunctionNames());
}

}  // namespace
