/*
 * Works out how far a marked message's band has faded.
 */
#include "src/ui/gui/message_places.hpp"

#include <algorithm>

namespace vesper::ui::gui {

float MessagePlaces::mark_left(Clock::time_point now) const {
  const auto passed = std::chrono::duration<float>(now - marked_at);
  const auto whole = std::chrono::duration<float>(mark_time);
  // 500 ms after marking gives 0.75; from 2000 ms on it stays 0.
  return std::clamp(1.0f - passed / whole, 0.0f, 1.0f);
}

}  // namespace vesper::ui::gui
