#pragma once
// Compact JSON output in the exact form the peers expect: no whitespace, and in strings only the
// quotation mark, the backslash and control characters escaped.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesper::json {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(&out) {}

  void null() { out_->append("null"); }
  void boolean(bool value) { out_->append(value ? "true" : "false"); }
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void string(std::string_view text);
  void raw(char c) { out_->push_back(c); }
  void raw(std::string_view text) { out_->append(text); }

  // Writes `"name":`; the caller writes the value and the separators.
  void key(std::string_view name) {
    string(name);
    raw(':');
  }

 private:
  std::string* out_;
};

}  // namespace vesper::json
