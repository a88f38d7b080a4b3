// A helper shared by the SDL backends (display_sdl.cpp, wave_out_sdl.cpp), no
// platform layer of its own: cmake/platform_sources.cmake builds it with them.
//
// SDL's subsystem start and stop, and some of its global state, are not safe
// to touch from several threads at once. Every SDL backend (display, audio)
// takes this one process-wide lock around those calls, so a renderer built on
// a host thread and an audio output opened on the audio stage's thread never
// meet inside SDL's initialisation. Recursive, since a failed creation destroys
// what it made while holding it.
#pragma once

#include <mutex>

namespace velmora {

std::recursive_mutex& SdlGlobalLock();

}  // namespace velmora
