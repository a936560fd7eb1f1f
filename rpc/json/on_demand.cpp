/*
 * Walks a value of any kind recursively and consumes it, reading each scalar through its typed
 * getter so that malformed content makes the whole walk answer false.
 */
#include "rpc/json/on_demand.hpp"

namespace vesper::json {

bool skip_checked(Value& value, std::size_t depth) {
  ondemand::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case ondemand::json_type::array: {
      ondemand::array array;
      // The level is tested before the container is opened, so even an empty array at level 128 is
      // refused, while a scalar there passes.
      if (depth > max_nesting || value.get_array().get(array)) return false;
      for (auto item : array) {
        if (item.error() || !skip_checked(item.value_unsafe(), depth + 1)) return false;
      }
      return true;
    }
    case ondemand::json_type::object: {
      ondemand::object object;
      if (depth > max_nesting || value.get_object().get(object)) return false;
      for (auto item : object) {
        std::string_view key;
        // The key is unescaped only so that a bad escape in it is caught; its text is dropped.
        if (item.error() || item.value_unsafe().unescaped_key().get(key) ||
            !skip_checked(item.value_unsafe().value(), depth + 1)) {
          return false;
        }
      }
      return true;
    }
    case ondemand::json_type::number: {
      ondemand::number number;
      return !value.get_number().get(number);
    }
    case ondemand::json_type::string: {
      std::string_view text;
      return !value.get_string().get(text);
    }
    case ondemand::json_type::boolean: {
      bool flag = false;
      return !value.get_bool().get(flag);
    }
    case ondemand::json_type::null: {
      bool null = false;
      // The call can succeed and still answer false, so both are tested.
      return !value.is_null().get(null) && null;
    }
  }
  return false;
}

}  // namespace vesper::json
