#pragma once
// The stored text form of the login kept across runs, as the window shell's store holds it under
// "app": (saved_username:Some("@ann:localhost"),saved_token:None,saved_auth_address:None)

#include <optional>
#include <string>
#include <string_view>

namespace vesper::app {

struct StoredLogin {
  std::optional<std::string> saved_username;
  std::optional<std::string> saved_token;
  std::optional<std::string> saved_auth_address;
  bool operator==(const StoredLogin&) const = default;
};

// Exactly the form above: no spaces, no line breaks, no type name.
std::string write_stored_form(const StoredLogin& login);

// Accepts the written form and also whitespace and // or /* */ comments between tokens, the type
// name VesperApp before the parenthesis, members in any order, a trailing comma, and members of
// other names, whose values are read and ignored. A missing member is absent. Nothing at all for a
// member given twice or any text that does not fit the form.
std::optional<StoredLogin> read_stored_form(std::string_view text);

}  // namespace vesper::app
