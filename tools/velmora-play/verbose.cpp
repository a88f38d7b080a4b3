/*
 * Writes optional progress lines to stdout.
 */
#include "verbose.h"

#include <cstdio>

namespace velmora::play {

void Say(const Options& options, const std::string& text) {
  if (!options.verbose) return;
  std::printf("%s\n", text.c_str());
  // Piped output could otherwise sit buffered.
  std::fflush(stdout);
}

}  // namespace velmora::play
