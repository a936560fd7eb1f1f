// The saved login under "app", both ways. Read: a text it accepts writes back as one that reads
// to the same login, and writing that again gives the same text. Write: a login made from the
// input, any bytes in any member, reads back unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fail.hpp"
#include "src/app/stored_form.hpp"

namespace {

using vesper::app::read_stored_form;
using vesper::app::StoredLogin;
using vesper::app::write_stored_form;
using vesper::fuzz::fail;

void check_reading(std::string_view input) {
  const auto first = read_stored_form(input);
  if (!first) return;
  const std::string written = write_stored_form(*first);
  const auto second = read_stored_form(written);
  if (!second) fail("re-written login rejected", input, written);
  if (*second != *first) fail("re-written login reads differently", input, written);
  if (write_stored_form(*second) != written) fail("writing is not stable", input, written);
}

// The first byte says which members are present; the rest of the input, cut at the lengths the
// second and third bytes give, holds their texts, so that any byte can appear inside a member.
StoredLogin login_from(std::string_view input) {
  StoredLogin login;
  if (input.size() < 3) return login;
  const auto present = static_cast<unsigned char>(input[0]);
  std::size_t lengths[3] = {static_cast<unsigned char>(input[1]),
                            static_cast<unsigned char>(input[2]), std::string_view::npos};
  std::string_view rest = input.substr(3);
  std::optional<std::string>* members[3] = {&login.saved_username, &login.saved_token,
                                            &login.saved_auth_address};
  for (int i = 0; i < 3; ++i) {
    const auto piece = rest.substr(0, std::min(lengths[i], rest.size()));
    rest.remove_prefix(piece.size());
    if (present & (1u << i)) *members[i] = std::string(piece);
  }
  return login;
}

void check_writing(std::string_view input) {
  const StoredLogin login = login_from(input);
  const std::string written = write_stored_form(login);
  const auto read = read_stored_form(written);
  if (!read) fail("a written login is rejected", input, written);
  if (*read != login) fail("a written login reads back changed", input, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_reading(input);
  check_writing(input);
  return 0;
}
