#pragma once
// How a fuzz target reports a broken property: what it saw and what it wrote, then an abort,
// which libFuzzer saves as a crashing input.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vesper::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view input, std::string_view written) {
  std::fprintf(stderr, "%s\n  input:   %.*s\n  written: %.*s\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(written.size()),
               written.data());
  std::abort();
}

}  // namespace vesper::fuzz
