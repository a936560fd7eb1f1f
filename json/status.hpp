#pragma once
// The outcome of reading one JSON value into a typed value: success costs one null pointer, and a
// failure says what was wrong and where in the document.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vesper::json {

struct ReadError {
  std::string message;  // what was wrong, naming the member or the expected type
  std::string path;     // where, for example ".message.Ok.GetRooms.Ok[0].id"; empty at the root

  std::string describe() const { return path.empty() ? message : message + " at " + path; }
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string message) {
    Status status;
    status.error_ = std::make_unique<ReadError>(ReadError{std::move(message), {}});
    return status;
  }

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }

  // Prefixes the location of the failing value, as the failure travels up to the document root.
  Status&& inside(std::string_view segment) && {
    if (error_) error_->path.insert(0, segment);
    return std::move(*this);
  }
  Status&& inside_member(std::string_view name) && {
    if (error_) {
      error_->path.insert(0, name);
      error_->path.insert(0, 1, '.');
    }
    return std::move(*this);
  }
  Status&& inside_index(std::size_t index) && {
    if (error_) {
      std::string segment = "[";
      segment.append(std::to_string(index)).append("]");
      error_->path.insert(0, segment);
    }
    return std::move(*this);
  }

  ReadError take_error() && { return std::move(*error_); }
  const ReadError& error() const { return *error_; }

 private:
  std::unique_ptr<ReadError> error_;
};

}  // namespace vesper::json
