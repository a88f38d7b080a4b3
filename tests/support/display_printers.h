// How GoogleTest prints the display layer's rectangles and placements.
#pragma once

#include <ostream>

#include "platform/display/display.h"

namespace velmora {

inline void PrintTo(const DisplayRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

inline void PrintTo(const DisplayPlacement& p, std::ostream* os) {
  *os << p.width << "x" << p.height << " at " << p.x << "," << p.y;
}

}  // namespace velmora
