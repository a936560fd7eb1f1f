#pragma once
// Typed JSON writing and strict typed reading for every shape the protocol uses.
//
// Contents:
//   Codec<T>             one specialisation per shape: write(Writer&, const T&), read(Element, T&)
//   scalars              bool, integers (range-checked, no fraction or exponent), text
//   containers           optional (null when absent), vector, pair, fixed-size array
//   results              tl::expected<T, E> as {"Ok":value} or {"Err":error}
//   named enums          data-less variants written as their bare names
//   described records    object form (any order, unknown members skipped, duplicates rejected)
//                        and the array-of-values form               (in codec_records.hpp)
//   variants             std::variant of described alternatives     (in codec_records.hpp)
//
// Each codec reads twice over: read(Element, T&) on the parsed tree, which explains every
// failure, and read_fast(TokenReader&, T&, Level) on the document's tokens (see token_reader.hpp),
// which only accepts or declines. A codec without read_fast is always read on the tree.

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/describe.hpp"
#include "json/status.hpp"
#include "json/token_reader.hpp"
#include "json/writer.hpp"

namespace vesper::json {

using Element = simdjson::dom::element;
using ElementType = simdjson::dom::element_type;

template <class T>
struct Codec;

template <class T>
void write(Writer& writer, const T& value) {
  Codec<T>::write(writer, value);
}

template <class T>
Status read(Element element, T& out) {
  return Codec<T>::read(element, out);
}

template <class T>
concept FastReadable = requires(TokenReader& in, T& out, Level level) {
  { Codec<T>::read_fast(in, out, level) } -> std::same_as<bool>;
};

// Reads the value at `in`; `level` is the level it has if it is an array or an object.
template <class T>
bool read_fast(TokenReader& in, T& out, Level level) {
  if constexpr (FastReadable<T>) {
    return Codec<T>::read_fast(in, out, level);
  } else {
    return false;
  }
}

// The fewest bytes in which a value of T can be written so that the reader accepts it: a lower
// bound, from which the bytes left bound how many elements an array can still hold. A codec that
// does not say is taken to need one byte, which is never too many.
template <class T>
constexpr std::size_t shortest_text() {
  if constexpr (requires { Codec<T>::shortest_text(); }) {
    return Codec<T>::shortest_text();
  } else {
    return 1;
  }
}

// The shortest text of a tagged variant {"name":payload}.
constexpr std::size_t shortest_tagged(std::string_view name, std::size_t payload) {
  return name.size() + 5 + payload;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---- scalars ---------------------------------------------------------------------------------

template <>
struct Codec<bool> {
  static void write(Writer& writer, bool value) { writer.boolean(value); }
  static Status read(Element element, bool& out) {
    if (element.type() != ElementType::BOOL) return Status::failure("expected a boolean");
    out = element.get_bool().value_unsafe();
    return {};
  }
  static bool read_fast(TokenReader& in, bool& out, Level) { return in.read_bool(out); }
  static constexpr std::size_t shortest_text() { return 4; }  // true
};

template <class T>
constexpr std::string_view integer_label() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "expected a signed 8-bit integer";
    if constexpr (sizeof(T) == 2) return "expected a signed 16-bit integer";
    if constexpr (sizeof(T) == 4) return "expected a signed 32-bit integer";
    if constexpr (sizeof(T) == 8) return "expected a signed 64-bit integer";
  } else {
    if constexpr (sizeof(T) == 1) return "expected an unsigned 8-bit integer";
    if constexpr (sizeof(T) == 2) return "expected an unsigned 16-bit integer";
    if constexpr (sizeof(T) == 4) return "expected an unsigned 32-bit integer";
    if constexpr (sizeof(T) == 8) return "expected an unsigned 64-bit integer";
  }
}

template <std::integral T>
struct Codec<T> {
  static void write(Writer& writer, T value) {
    if constexpr (std::is_signed_v<T>) {
      writer.integer(value);
    } else {
      writer.unsigned_integer(value);
    }
  }
  static Status read(Element element, T& out) {
    // The parser types every number written with a fraction or an exponent as a double, so only
    // plain integers get past these two cases.
    switch (element.type()) {
      case ElementType::INT64: {
        const std::int64_t value = element.get_int64().value_unsafe();
        if (std::in_range<T>(value)) {
          out = static_cast<T>(value);
          return {};
        }
        break;
      }
      case ElementType::UINT64: {
        const std::uint64_t value = element.get_uint64().value_unsafe();
        if (std::in_range<T>(value)) {
          out = static_cast<T>(value);
          return {};
        }
        break;
      }
      default:
        break;
    }
    return Status::failure(std::string(integer_label<T>()));
  }
  // Fractions and exponents are declined, as the tree types those as doubles.
  static bool read_fast(TokenReader& in, T& out, Level) { return in.read_integer(out); }
  static constexpr std::size_t shortest_text() { return 1; }
};

template <>
struct Codec<std::string> {
  static void write(Writer& writer, const std::string& value) { writer.string(value); }
  static Status read(Element element, std::string& out) {
    if (element.type() != ElementType::STRING) return Status::failure("expected a string");
    out = element.get_string().value_unsafe();
    return {};
  }
  static bool read_fast(TokenReader& in, std::string& out, Level) {
    std::string_view text;
    if (!in.read_text(text)) return false;
    out.assign(text);
    return true;
  }
  static constexpr std::size_t shortest_text() { return 2; }
};

// ---- containers ------------------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& writer, const std::optional<T>& value) {
    if (value) {
      json::write(writer, *value);
    } else {
      writer.null();
    }
  }
  static Status read(Element element, std::optional<T>& out) {
    if (element.type() == ElementType::NULL_VALUE) {
      out.reset();
      return {};
    }
    return json::read(element, out.emplace());
  }
  static bool read_fast(TokenReader& in, std::optional<T>& out, Level level) {
    bool null = false;
    if (!in.take_null(null)) return false;
    if (null) {
      out.reset();
      return true;
    }
    return json::read_fast(in, out.emplace(), level);
  }
  static constexpr std::size_t shortest_text() {
    return std::min<std::size_t>(4, json::shortest_text<T>());
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& writer, const std::vector<T>& values) {
    writer.raw('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) writer.raw(',');
      json::write(writer, values[i]);
    }
    writer.raw(']');
  }
  static Status read(Element element, std::vector<T>& out) {
    if (element.type() != ElementType::ARRAY) return Status::failure("expected an array");
    const simdjson::dom::array array = element.get_array().value_unsafe();
    out.clear();
    out.reserve(array.size());
    std::size_t index = 0;
    for (Element item : array) {
      if (auto status = json::read(item, out.emplace_back()); !status) {
        return std::move(status).inside_index(index);
      }
      ++index;
    }
    return {};
  }
  static bool read_fast(TokenReader& in, std::vector<T>& out, Level level) {
    if (level.too_deep() || !in.take('[')) return false;
    out.clear();
    if (in.take(']')) return true;
    for (bool more = true; more;) {
      if (out.size() == out.capacity()) reserve_for_rest(out, in, level);
      if (!json::read_fast(in, out.emplace_back(), level.inside_array()) ||
          !in.next_item(']', more)) {
        return false;
      }
    }
    return true;
  }
  static constexpr std::size_t shortest_text() { return 2; }

 private:
  // Once the vector is past a few elements, room for as many as the rest of the document can hold:
  // for real answers that is close to their count, and it spares the moves of every later growth
  // and the allocator's work over their buffers. Each element takes at least its shortest text and
  // the comma or bracket after it, so a document can never make this reserve more than its own
  // bytes could fill with elements. Without the end (inside another array) the vector just grows.
  static void reserve_for_rest(std::vector<T>& out, const TokenReader& in, Level level) {
    constexpr std::size_t few = 16;
    if (level.end == nullptr || out.size() < few) return;
    const char* const at = in.here();
    if (at >= level.end) return;
    const auto left = static_cast<std::size_t>(level.end - at);
    out.reserve(out.size() + left / (json::shortest_text<T>() + 1));
  }
};

// Reads exactly `count` array elements, handing each to `read_at(index, element)`.
template <class ReadAt>
Status read_fixed_array(Element element, std::size_t count, ReadAt read_at) {
  if (element.type() != ElementType::ARRAY) {
    return Status::failure("expected an array of " + std::to_string(count) + " elements");
  }
  const simdjson::dom::array array = element.get_array().value_unsafe();
  std::size_t index = 0;
  for (Element item : array) {
    if (index == count) break;
    if (auto status = read_at(index, item); !status) return std::move(status).inside_index(index);
    ++index;
  }
  if (index != count || array.size() != count) {
    return Status::failure("expected an array of exactly " + std::to_string(count) + " elements");
  }
  return {};
}

template <class ReadAt>
bool read_fixed_array_fast(TokenReader& in, std::size_t count, Level level, ReadAt read_at) {
  if (level.too_deep() || !in.take('[')) return false;
  if (in.take(']')) return count == 0;
  std::size_t index = 0;
  for (bool more = true; more; ++index) {
    if (index == count || !read_at(index, level.inside_array()) || !in.next_item(']', more)) {
      return false;
    }
  }
  return index == count;
}

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static void write(Writer& writer, const std::pair<A, B>& value) {
    writer.raw('[');
    json::write(writer, value.first);
    writer.raw(',');
    json::write(writer, value.second);
    writer.raw(']');
  }
  static Status read(Element element, std::pair<A, B>& out) {
    return read_fixed_array(element, 2, [&](std::size_t index, Element item) {
      return index == 0 ? json::read(item, out.first) : json::read(item, out.second);
    });
  }
  static bool read_fast(TokenReader& in, std::pair<A, B>& out, Level level) {
    return read_fixed_array_fast(in, 2, level, [&](std::size_t index, Level inner) {
      return index == 0 ? json::read_fast(in, out.first, inner)
                        : json::read_fast(in, out.second, inner);
    });
  }
  static constexpr std::size_t shortest_text() {
    return 3 + json::shortest_text<A>() + json::shortest_text<B>();
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void write(Writer& writer, const std::array<T, N>& values) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      // Every request carries a 16-number trace id: one append for all of it.
      constexpr std::size_t width = std::numeric_limits<T>::digits10 + 3;  // digits, sign, comma
      char text[N * width + 2];
      char* end = text;
      *end++ = '[';
      for (std::size_t i = 0; i < N; ++i) {
        if (i != 0) *end++ = ',';
        end = std::to_chars(end, text + sizeof text, values[i]).ptr;
      }
      *end++ = ']';
      writer.raw(std::string_view(text, static_cast<std::size_t>(end - text)));
    } else {
      writer.raw('[');
      for (std::size_t i = 0; i < N; ++i) {
        if (i != 0) writer.raw(',');
        json::write(writer, values[i]);
      }
      writer.raw(']');
    }
  }
  static Status read(Element element, std::array<T, N>& out) {
    return read_fixed_array(
        element, N, [&](std::size_t index, Element item) { return json::read(item, out[index]); });
  }
  static bool read_fast(TokenReader& in, std::array<T, N>& out, Level level) {
    return read_fixed_array_fast(in, N, level, [&](std::size_t index, Level inner) {
      return json::read_fast(in, out[index], inner);
    });
  }
  static constexpr std::size_t shortest_text() {
    return N == 0 ? 2 : 2 + N * json::shortest_text<T>() + (N - 1);
  }
};

// ---- variants: shared helpers ----------------------------------------------------------------

// A tagged variant arrives as "Name" or as {"Name":payload}; this finds the name and payload.
struct Tagged {
  std::string_view name;
  std::optional<Element> payload;  // absent for the bare-string form
};

inline Status read_tag(Element element, Tagged& out) {
  if (element.type() == ElementType::STRING) {
    out.name = element.get_string().value_unsafe();
    out.payload.reset();
    return {};
  }
  if (element.type() == ElementType::OBJECT) {
    const simdjson::dom::object object = element.get_object().value_unsafe();
    if (object.size() == 1) {
      const auto member = *object.begin();
      out.name = member.key;
      out.payload = member.value;
      return {};
    }
  }
  return Status::failure("expected a variant: a name or an object of one member");
}

// The fast form of read_tag: calls `on_tag(name, payload)`, where `payload` is null for the
// bare-string form and is otherwise `in`, at the payload, which `on_tag` consumes at level
// `level.inside()`.
template <class OnTag>
bool read_tag_fast(TokenReader& in, Level level, OnTag on_tag) {
  std::string_view name;
  if (in.peek() == '"') {
    return in.read_text(name) && on_tag(name, static_cast<TokenReader*>(nullptr));
  }
  return !level.too_deep() && in.take('{') && in.read_key(name) && on_tag(name, &in) &&
         in.take('}');  // exactly one member
}

// A data-less variant's optional payload: absent or null.
inline bool read_no_data_fast(TokenReader* payload) {
  bool null = false;
  return payload == nullptr || (payload->take_null(null) && null);
}

std::string unknown_variant_message(std::string_view name, const std::string_view* expected,
                                    std::size_t count);

// ---- results ---------------------------------------------------------------------------------

template <class T, class E>
struct Codec<tl::expected<T, E>> {
  static void write(Writer& writer, const tl::expected<T, E>& value) {
    if (value) {
      writer.raw("{\"Ok\":");
      if constexpr (std::is_void_v<T>) {
        writer.null();
      } else {
        json::write(writer, *value);
      }
    } else {
      writer.raw("{\"Err\":");
      json::write(writer, value.error());
    }
    writer.raw('}');
  }
  static Status read(Element element, tl::expected<T, E>& out) {
    Tagged tag;
    if (auto status = read_tag(element, tag); !status) return status;
    static constexpr std::string_view names[] = {"Ok", "Err"};
    if (tag.name != "Ok" && tag.name != "Err") {
      return Status::failure(unknown_variant_message(tag.name, names, 2));
    }
    if (!tag.payload)
      return Status::failure("variant \"" + std::string(tag.name) + "\" needs a value");
    if (tag.name == "Err") {
      E error{};
      if (auto status = json::read(*tag.payload, error); !status) {
        return std::move(status).inside_member("Err");
      }
      out = tl::unexpected<E>(std::move(error));
      return {};
    }
    if constexpr (std::is_void_v<T>) {
      if (tag.payload->type() != ElementType::NULL_VALUE) {
        return Status::failure("expected null").inside_member("Ok");
      }
      out = {};
    } else {
      T value{};
      if (auto status = json::read(*tag.payload, value); !status) {
        return std::move(status).inside_member("Ok");
      }
      out = std::move(value);
    }
    return {};
  }
  static bool read_fast(TokenReader& in, tl::expected<T, E>& out, Level level) {
    return read_tag_fast(in, level, [&](std::string_view name, TokenReader* payload) {
      if (payload == nullptr) return false;
      if (name == "Err") {
        E error{};
        if (!json::read_fast(*payload, error, level.inside())) return false;
        out = tl::unexpected<E>(std::move(error));
        return true;
      }
      if (name != "Ok") return false;
      if constexpr (std::is_void_v<T>) {
        bool null = false;
        if (!payload->take_null(null) || !null) return false;
        out = {};
      } else {
        T result{};
        if (!json::read_fast(*payload, result, level.inside())) return false;
        out = std::move(result);
      }
      return true;
    });
  }
  static constexpr std::size_t shortest_text() {
    std::size_t ok = 4;  // null
    if constexpr (!std::is_void_v<T>) ok = json::shortest_text<T>();
    return std::min(shortest_tagged("Ok", ok), shortest_tagged("Err", json::shortest_text<E>()));
  }
};

// ---- named enums -----------------------------------------------------------------------------

template <NamedEnum E>
struct Codec<E> {
  static void write(Writer& writer, E value) { writer.string(name_of(value)); }
  static Status read(Element element, E& out) {
    Tagged tag;
    if (auto status = read_tag(element, tag); !status) return status;
    constexpr auto names = names_of<E>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != tag.name) continue;
      if (tag.payload && tag.payload->type() != ElementType::NULL_VALUE) {
        return Status::failure("variant \"" + std::string(tag.name) + "\" carries no data");
      }
      out = static_cast<E>(i);
      return {};
    }
    return Status::failure(unknown_variant_message(tag.name, names.data(), names.size()));
  }
  static bool read_fast(TokenReader& in, E& out, Level level) {
    return read_tag_fast(in, level, [&](std::string_view name, TokenReader* payload) {
      constexpr auto names = names_of<E>();
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != name) continue;
        if (!read_no_data_fast(payload)) return false;
        out = static_cast<E>(i);
        return true;
      }
      return false;
    });
  }
  static constexpr std::size_t shortest_text() {
    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    for (const std::string_view name : names_of<E>())
      shortest = std::min(shortest, name.size() + 2);
    return shortest;
  }
};

}  // namespace vesper::json

// Described records and the variants of them.
#include "json/codec_records.hpp"
