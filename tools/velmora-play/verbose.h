// The demo host's progress lines: with --verbose, one line per event on
// standard output (the end-to-end tests read them).
#pragma once

#include <string>

#include "options.h"

namespace velmora::play {

// Prints `text` as one line when `options` ask for --verbose, else nothing.
void Say(const Options& options, const std::string& text);

}  // namespace velmora::play
