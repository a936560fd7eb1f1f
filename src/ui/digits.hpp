#pragma once
// The filter of the port and code fields: only the ASCII digits 0 to 9 stay, in their order.

#include <algorithm>
#include <string>

namespace vesper::ui {

inline bool is_ascii_digit(unsigned int character) {
  return character >= '0' && character <= '9';
}

// Every other byte goes, including each byte of a multi-byte character (such as an Arabic-Indic
// digit), none of which is an ASCII digit.
inline void keep_ascii_digits(std::string& text) {
  std::erase_if(text, [](char c) { return !is_ascii_digit(static_cast<unsigned char>(c)); });
}

}  // namespace vesper::ui
