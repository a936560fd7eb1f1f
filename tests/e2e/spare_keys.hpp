#pragma once
// The keys of the X display's keyboard map that carry no symbol, lent to characters the map does
// not hold while a test types them. xdotool binds such a character to a spare key on its own only
// for the moment of the press and takes it back at once, so a window that reads the press after
// that moment reads no character; bound here, the key keeps its character until the window has
// shown it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace vesper::e2e {

class SpareKeys {
 public:
  // The spare keys of `display`; absent when the display cannot be opened.
  static std::optional<SpareKeys> open(const std::string& display);
  SpareKeys(SpareKeys&& other) noexcept;
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;
  SpareKeys& operator=(SpareKeys&&) = delete;
  ~SpareKeys();  // every spare key is empty again

  std::size_t count() const { return keys_.size(); }
  // Binds each character (at most count()) to a spare key of its own, in place of those bound
  // before; true once the display has taken the new map.
  bool bind(const std::vector<char32_t>& characters);

 private:
  SpareKeys(_XDisplay* display, std::vector<unsigned char> keys)
      : display_(display), keys_(std::move(keys)) {}
  void clear();

  _XDisplay* display_;
  std::vector<unsigned char> keys_;  // X key codes
};

}  // namespace vesper::e2e
