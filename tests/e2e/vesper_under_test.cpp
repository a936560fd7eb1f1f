// The program as users run it, with one addition for the end-to-end tests: when VESPER_RECORD_FD
// names an open descriptor, every frame that drew something different from the frame before is
// written to it (see record_lines.hpp), so that the test can find widgets by their label.

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "record_lines.hpp"
#include "src/main/program.hpp"

namespace {

bool write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int main() {
  const char* named = std::getenv("VESPER_RECORD_FD");
  if (named == nullptr) return vesper::run_program();

  const std::string_view text = named;
  int descriptor = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), descriptor);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || descriptor < 0) {
    std::fprintf(stderr, "VESPER_RECORD_FD is not a descriptor number: \"%s\"\n", named);
    return 2;
  }
  // A test that stops reading must not end the program in the middle of a frame; the records
  // just stop.
  std::signal(SIGPIPE, SIG_IGN);

  std::string last_written;
  bool reader_gone = false;
  vesper::ProgramHooks hooks;
  hooks.after_frame = [&](const vesper::ui::FrameRecord& frame) {
    if (reader_gone) return;
    std::string encoded = vesper::e2e::encode_frame(frame);
    if (encoded == last_written) return;
    reader_gone = !write_all(descriptor, encoded);
    last_written = std::move(encoded);
  };
  return vesper::run_program(hooks);
}
