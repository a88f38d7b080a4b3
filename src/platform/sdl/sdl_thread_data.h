// A helper shared by the SDL backends (display_sdl.cpp, wave_out_sdl.cpp), no
// platform layer of its own.
//
// SDL keeps data per thread (the last error, the current GL context) and frees
// it only for threads it made itself. A thread of ours that calls into SDL
// calls this first: the data goes when the thread ends (the engine's audio
// stage thread and the page-flip thread end with every movie and every stop;
// a host may make and dispose control objects on short-lived threads).
#pragma once

#include <SDL.h>

namespace velmora {

inline void FreeSdlThreadDataAtExit() {
  struct ThreadData {
    ~ThreadData() { SDL_TLSCleanup(); }
  };
  static thread_local ThreadData data;
  (void)data;
}

}  // namespace velmora
