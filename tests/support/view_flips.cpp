/*
 * Hooks into the fake display's presents and turns each into a letter for the view it showed. The
 * hook drops presents before Start or once full, classifies the rest through Shown, and appends
 * under the mutex that Flips and Full also take.
 */
#include "support/view_flips.h"

#include <cstdint>
#include <vector>

namespace velmora::test {

ViewFlips::ViewFlips(FakeDisplay& display, size_t count, ViewShares shares)
    : display(display), count(count), shares(shares) {
  display.OnPresent([this](const FakeDisplay::Present& present) {
    // Full locks the mutex itself, so it must be called before the hook takes it.
    if (Full()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!recording) return;
    }
    const char shown = Shown(present);
    std::lock_guard<std::mutex> lock(mutex);
    // The lock was released while Shown read the pixels, so the limit is checked again.
    if (flips.size() < this->count) flips += shown;
  });
}

ViewFlips::~ViewFlips() { display.OnPresent(nullptr); }

void ViewFlips::Start() {
  std::lock_guard<std::mutex> lock(mutex);
  recording = true;
}

std::string ViewFlips::Flips() const {
  std::lock_guard<std::mutex> lock(mutex);
  return flips;
}

bool ViewFlips::Full() const {
  std::lock_guard<std::mutex> lock(mutex);
  return flips.size() >= count;
}

char ViewFlips::Shown(const FakeDisplay::Present& present) const {
  if (present.textureId == 0) return 'N';
  for (const FakeDisplay::Texture& texture : display.Textures()) {
    if (texture.id != present.textureId) continue;
    int red = 0, blue = 0, black = 0, samples = 0;
    // Every second pixel each way is enough: a 100 x 100 rectangle gives 2500 samples.
    for (int32_t y = present.rect.top; y < present.rect.bottom; y += 2) {
      for (int32_t x = present.rect.left; x < present.rect.right; x += 2) {
        const uint32_t pixel = texture.Pixel(x, y);
        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        ++samples;
        red += r > 160 && g < 80 && b < 80;
        blue += b > 160 && r < 80 && g < 80;
        black += r < 40 && g < 40 && b < 40;
      }
    }
    if (samples == 0) return '?';
    if (black == samples) return 'N';
    // With the default shares, 2500 samples need at least 834 in one colour and none in the other.
    const auto holds = [&](int mine, int other) {
      return mine > samples * shares.over && other <= samples * shares.otherAtMost;
    };
    if (holds(red, blue)) return 'R';
    if (holds(blue, red)) return 'B';
    return '?';
  }
  return '?';
}

}  // namespace velmora::test
