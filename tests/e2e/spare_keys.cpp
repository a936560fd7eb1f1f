/*
 * Finds the key codes that have no symbol at any level, binds characters to them on request and
 * empties them when the object goes away. open collects the codes and hands the display connection
 * to the object; bind and the destructor both begin with clear, so no earlier character lingers.
 * Both then call XSync, because Xlib queues requests and the server may not have handled them yet.
 */
#include "spare_keys.hpp"

#include <X11/Xlib.h>

#include <utility>

namespace vesper::e2e {
namespace {

// X's symbol for a character: Latin-1 stands for itself, every other one is 0x01000000 above it.
KeySym symbol_of(char32_t character) {
  // For example é, 0xe9, is returned as it is, while ✉, 0x2709, becomes 0x01002709.
  if ((character >= 0x20 && character < 0x7f) || (character >= 0xa0 && character <= 0xff)) {
    return character;
  }
  return 0x01000000 | static_cast<KeySym>(character);
}

void bind_key(Display* display, unsigned char key, KeySym symbol) {
  // The same symbol with and without shift, so that no held modifier changes what it types.
  KeySym symbols[] = {symbol, symbol};
  XChangeKeyboardMapping(display, key, 2, symbols, 1);
}

}  // namespace

std::optional<SpareKeys> SpareKeys::open(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  int lowest = 0;
  int highest = 0;
  XDisplayKeycodes(display, &lowest, &highest);
  int per_key = 0;
  KeySym* map =
      XGetKeyboardMapping(display, static_cast<KeyCode>(lowest), highest - lowest + 1, &per_key);
  std::vector<unsigned char> spare;
  // The map holds per_key entries for each key in turn: with lowest 8 and per_key 7, key 10 starts
  // at entry 14. Without a map no key counts as spare.
  for (int key = lowest; map && key <= highest; ++key) {
    bool empty = true;
    for (int level = 0; level < per_key; ++level)
      empty = empty && map[(key - lowest) * per_key + level] == NoSymbol;
    if (empty) spare.push_back(static_cast<unsigned char>(key));
  }
  if (map) XFree(map);
  return SpareKeys(display, std::move(spare));
}

// Leaves the other object without a display, so its destructor returns at once and the connection
// is closed only once.
SpareKeys::SpareKeys(SpareKeys&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)), keys_(std::move(other.keys_)) {}

SpareKeys::~SpareKeys() {
  if (!display_) return;
  clear();
  XSync(display_, False);
  XCloseDisplay(display_);
}

void SpareKeys::clear() {
  for (const auto key : keys_)
    bind_key(display_, key, NoSymbol);
}

bool SpareKeys::bind(const std::vector<char32_t>& characters) {
  // Refused before anything is cleared, so the earlier bindings stay in place.
  if (characters.size() > keys_.size()) return false;
  clear();
  for (std::size_t i = 0; i < characters.size(); ++i)
    bind_key(display_, keys_[i], symbol_of(characters[i]));
  XSync(display_, False);
  return true;
}

}  // namespace vesper::e2e
