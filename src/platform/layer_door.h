// The shape every platform layer's door shares (display.cpp, wave_out.cpp,
// serial.cpp): one lock, the factory hook tests install, and the making of
// a thing by that factory or else by the backend the build chose (the
// door's own creator, passed in). No layer: a helper for the doors only.
//
// Threading: every call may come from any thread. The lock guards the hook
// (and whatever else a door keeps under it); an installed factory is always
// called outside the lock, so that it may install another itself.
#pragma once

#include <mutex>
#include <utility>

namespace velmora {

// Factory: a std::function whose empty value means "no hook installed".
template <typename Factory>
class LayerDoor {
 public:
  // Installs factory; an empty one restores the built backend.
  void Install(Factory factory) {
    std::lock_guard<std::mutex> hold(lock);
    installed = std::move(factory);
  }

  // What the installed factory makes of args, or else what built(args...)
  // makes; both are called outside the lock.
  template <typename Built, typename... Args>
  auto Make(Built built, const Args&... args) {
    Factory factory;
    {
      std::lock_guard<std::mutex> hold(lock);
      factory = installed;
    }
    return factory ? factory(args...) : built(args...);
  }

  // As Make, but built(args...) is called under the lock: the door makes one
  // backend thing at a time.
  template <typename Built, typename... Args>
  auto MakeOneAtATime(Built built, const Args&... args) {
    std::unique_lock<std::mutex> hold(lock);
    Factory factory = installed;
    if (factory) {
      hold.unlock();
      return factory(args...);
    }
    return built(args...);
  }

  // step() under the lock, for what else the door guards with it.
  template <typename Step>
  auto Locked(Step step) {
    std::lock_guard<std::mutex> hold(lock);
    return step();
  }

 private:
  std::mutex lock;
  Factory installed;
};

}  // namespace velmora
