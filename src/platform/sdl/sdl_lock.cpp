// A helper shared by the SDL backends: SDL's one global lock (sdl_lock.h).
#include "platform/sdl/sdl_lock.h"

namespace velmora {

std::recursive_mutex& SdlGlobalLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace velmora
