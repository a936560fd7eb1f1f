/*
 * Maps C++ types to and from JSON at compile time: json::write, json::read and json::read_fast
 * pick the Codec for a type, and the container, result, record and variant codecs call them again
 * for what they hold. Records and variants take their member and alternative names from
 * description_of. In the tree reader a failure is a Status that gains an index or member name from
 * the enclosing levels as the calls return. The fast reader carries the nesting level downwards
 * instead and gives up with a bare false, possibly after part of `out` has been changed.
 */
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
//                        and the array-of-values form
//   variants             std::variant of described alternatives (record, newtype, unit)
//
// Each codec reads twice over: read(Element, T&) on the parsed tree, which explains every
// failure, and read_fast(Value, T&, Level) on the On-Demand iterator (see on_demand.hpp), which
// only accepts or declines. A codec without read_fast is always read on the tree.

#include <simdjson.h>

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

#include "rpc/json/describe.hpp"
#include "rpc/json/on_demand.hpp"
#include "rpc/json/status.hpp"
#include "rpc/json/writer.hpp"

namespace vesper::json {

using Element = simdjson::dom::element;
using ElementType = simdjson::dom::element_type;

// Left undefined, so using a type that has no codec fails at compile time.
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
concept FastReadable = requires(Value& value, T& out, Level level) {
  { Codec<T>::read_fast(value, out, level) } -> std::same_as<bool>;
};

// `level` is the level `value` has if it is an array or an object.
template <class T>
bool read_fast(Value& value, T& out, Level level) {
  // A codec without a fast form declines here, and since containers pass a member's false upwards,
  // one such value makes the whole fast read decline.
  if constexpr (FastReadable<T>) {
    return Codec<T>::read_fast(value, out, level);
  } else {
    return false;
  }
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
    // value_unsafe does no error check, so the type has to be tested first; the other tree reads
    // here follow the same order.
    if (element.type() != ElementType::BOOL) return Status::failure("expected a boolean");
    out = element.get_bool().value_unsafe();
    return {};
  }
  // get returns simdjson's error code, which is zero on success, hence the negation.
  static bool read_fast(Value& value, bool& out, Level) { return !value.get_bool().get(out); }
};

// The text names sign and width, so a std::uint8_t given 300 fails with "expected an unsigned
// 8-bit integer".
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

// bool is integral too, but its full specialisation above wins over this constrained one.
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
      // simdjson uses this type for integers that fit in 64 signed bits, positive ones included,
      // so unsigned targets arrive here too. in_range compares by value: -1 is refused for an
      // unsigned T instead of wrapping.
      case ElementType::INT64: {
        const std::int64_t value = element.get_int64().value_unsafe();
        if (std::in_range<T>(value)) {
          out = static_cast<T>(value);
          return {};
        }
        break;
      }
      // Only integers above 9223372036854775807 are typed this way, so a signed or narrower target
      // refuses them.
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
  // The getters decline fractions and exponents, as the tree types those as doubles.
  static bool read_fast(Value& value, T& out, Level) {
    // The number is fetched at 64 bits and then narrowed; a failed fetch and a value outside T
    // both decline before `out` is touched.
    if constexpr (std::is_signed_v<T>) {
      std::int64_t number = 0;
      if (value.get_int64().get(number) || !std::in_range<T>(number)) return false;
      out = static_cast<T>(number);
    } else {
      std::uint64_t number = 0;
      if (value.get_uint64().get(number) || !std::in_range<T>(number)) return false;
      out = static_cast<T>(number);
    }
    return true;
  }
};

template <>
struct Codec<std::string> {
  static void write(Writer& writer, const std::string& value) { writer.string(value); }
  static Status read(Element element, std::string& out) {
    if (element.type() != ElementType::STRING) return Status::failure("expected a string");
    // The assignment copies the text out of the parser's own storage, so `out` does not depend on
    // the document staying alive.
    out = element.get_string().value_unsafe();
    return {};
  }
  static bool read_fast(Value& value, std::string& out, Level) {
    std::string_view text;
    if (!read_text(value, text)) return false;
    out.assign(text);
    return true;
  }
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
  // Null always means an empty optional, so a T that would itself accept null never sees one. Any
  // other value is read into a fresh T; if that fails, `out` is left holding the partly read T.
  static Status read(Element element, std::optional<T>& out) {
    if (element.type() == ElementType::NULL_VALUE) {
      out.reset();
      return {};
    }
    return json::read(element, out.emplace());
  }
  static bool read_fast(Value& value, std::optional<T>& out, Level level) {
    bool null = false;
    // is_null consumes the value only if it is null, so after a false answer the same value can
    // still be read as T.
    if (value.is_null().get(null)) return false;
    if (null) {
      out.reset();
      return true;
    }
    return json::read_fast(value, out.emplace(), level);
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
    // The tree knows its element count, so storage is reserved up front; the fast reader would
    // need an extra pass to learn it.
    out.reserve(array.size());
    std::size_t index = 0;
    for (Element item : array) {
      // Each element is read in place at the end of the vector. A bad third element returns with
      // index 2 added to its path and leaves the vector with three entries.
      if (auto status = json::read(item, out.emplace_back()); !status) {
        return std::move(status).inside_index(index);
      }
      ++index;
    }
    return {};
  }
  static bool read_fast(Value& value, std::vector<T>& out, Level level) {
    ondemand::array array;
    // The level is tested before the array is opened, so input nested too deeply is declined
    // rather than recursed into.
    if (level > max_nesting || value.get_array().get(array)) return false;
    out.clear();
    for (auto item : array) {
      Value element;
      if (std::move(item).get(element) ||
          !json::read_fast(element, out.emplace_back(), level + 1)) {
        return false;
      }
    }
    return true;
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
    // Stops before read_at could be given an index past the caller's storage; the size test below
    // then reports the surplus. For count 2, [1,2,3] leaves index 2 but size 3, and [1] leaves
    // index 1.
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
bool read_fixed_array_fast(Value& value, std::size_t count, Level level, ReadAt read_at) {
  ondemand::array array;
  if (level > max_nesting || value.get_array().get(array)) return false;
  std::size_t index = 0;
  for (auto item : array) {
    Value element;
    // The count is tested first, so a surplus element is declined before read_at can write out of
    // range. Elements are one level deeper than their array.
    if (index == count || std::move(item).get(element) || !read_at(index, element, level + 1)) {
      return false;
    }
    ++index;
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
  static bool read_fast(Value& value, std::pair<A, B>& out, Level level) {
    return read_fixed_array_fast(value, 2, level, [&](std::size_t index, Value& item, Level inner) {
      return index == 0 ? json::read_fast(item, out.first, inner)
                        : json::read_fast(item, out.second, inner);
    });
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void write(Writer& writer, const std::array<T, N>& values) {
    // bool is left out because std::to_chars does not take it and JSON needs true or false.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      // Every request carries a 16-number trace id: one append for all of it.
      constexpr std::size_t width = std::numeric_limits<T>::digits10 + 3;  // digits, sign, comma
      // digits10 is one less than the longest digit count, so digits10 + 3 covers all digits, a
      // sign and a comma; the 2 is for the brackets. Sixteen std::uint8_t values get 16 * 5 + 2 =
      // 82 characters and need at most 65.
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
    // read_fixed_array keeps index below N, so out[index] stays in range. A failure leaves the
    // elements before it already overwritten.
    return read_fixed_array(
        element, N, [&](std::size_t index, Element item) { return json::read(item, out[index]); });
  }
  static bool read_fast(Value& value, std::array<T, N>& out, Level level) {
    return read_fixed_array_fast(value, N, level, [&](std::size_t index, Value& item, Level inner) {
      return json::read_fast(item, out[index], inner);
    });
  }
};

// ---- variants: shared helpers ----------------------------------------------------------------

// A tagged variant arrives as "Name" or as {"Name":payload}; this finds the name and payload.
struct Tagged {
  // Views text owned by the parsed document, so a Tagged must not outlive it.
  std::string_view name;
  std::optional<Element> payload;  // absent for the bare-string form
};

// An explicit null counts as a payload: {"Name":null} sets `payload` and "Name" leaves it empty,
// and callers decide which of the two they accept.
inline Status read_tag(Element element, Tagged& out) {
  if (element.type() == ElementType::STRING) {
    out.name = element.get_string().value_unsafe();
    out.payload.reset();
    return {};
  }
  if (element.type() == ElementType::OBJECT) {
    const simdjson::dom::object object = element.get_object().value_unsafe();
    // Testing the size first makes the dereference of begin() valid; an empty object and one of
    // several members fall through to the failure.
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
// bare-string form and is otherwise consumed by `on_tag`, at level `level + 1`.
template <class OnTag>
bool read_tag_fast(Value& value, Level level, OnTag on_tag) {
  ondemand::json_type type;
  if (value.type().get(type)) return false;
  if (type == ondemand::json_type::string) {
    std::string_view name;
    return read_text(value, name) && on_tag(name, static_cast<Value*>(nullptr));
  }
  ondemand::object object;
  if (type != ondemand::json_type::object || level > max_nesting ||
      value.get_object().get(object)) {
    return false;
  }
  auto member = object.begin();
  if (!(member != object.end())) return false;
  ondemand::field field;
  std::string_view name;
  // On-Demand moves forwards only, so the key is unescaped before on_tag consumes the payload, and
  // a second member can be noticed only after both. on_tag may thus have set its output when the
  // whole read still declines.
  if (std::move(*member).get(field) || field.unescaped_key().get(name) ||
      !on_tag(name, &field.value())) {
    return false;
  }
  ++member;
  return !(member != object.end());  // exactly one member
}

// A data-less variant's optional payload: absent or null.
inline bool read_no_data_fast(Value* payload) {
  bool null = false;
  return payload == nullptr || (!payload->is_null().get(null) && null);
}

std::string unknown_variant_message(std::string_view name, const std::string_view* expected,
                                    std::size_t count);

// ---- results ---------------------------------------------------------------------------------

template <class T, class E>
struct Codec<tl::expected<T, E>> {
  // A void success still carries a value, so it is written as {"Ok":null}.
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
    // Even a void result needs its payload: a bare "Ok" is refused, {"Ok":null} is accepted.
    if (!tag.payload)
      return Status::failure("variant \"" + std::string(tag.name) + "\" needs a value");
    if (tag.name == "Err") {
      // The error, like the success value below, is read into a local and moved in only when
      // complete, so a failed read leaves `out` as it was.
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
  static bool read_fast(Value& value, tl::expected<T, E>& out, Level level) {
    return read_tag_fast(value, level, [&](std::string_view name, Value* payload) {
      if (payload == nullptr) return false;
      if (name == "Err") {
        E error{};
        if (!json::read_fast(*payload, error, level + 1)) return false;
        out = tl::unexpected<E>(std::move(error));
        return true;
      }
      if (name != "Ok") return false;
      if constexpr (std::is_void_v<T>) {
        bool null = false;
        if (payload->is_null().get(null) || !null) return false;
        out = {};
      } else {
        T result{};
        if (!json::read_fast(*payload, result, level + 1)) return false;
        out = std::move(result);
      }
      return true;
    });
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
      // Both "Unsampled" and {"Unsampled":null} pass; any other payload is an error and is not
      // ignored.
      if (tag.payload && tag.payload->type() != ElementType::NULL_VALUE) {
        return Status::failure("variant \"" + std::string(tag.name) + "\" carries no data");
      }
      // The name's position becomes the enumerator, so E must count up from zero in the order of
      // its names. "Unsampled", the second of SamplingDecision's names, reads as 1.
      out = static_cast<E>(i);
      return {};
    }
    return Status::failure(unknown_variant_message(tag.name, names.data(), names.size()));
  }
  static bool read_fast(Value& value, E& out, Level level) {
    return read_tag_fast(value, level, [&](std::string_view name, Value* payload) {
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
};

// ---- described records -----------------------------------------------------------------------

// `"name":` after the character `lead`, built at compile time from `NameOf::value`, so that
// writing a key is one append. A name that would need escaping (none does) takes the writer's
// general path, which gives the same bytes.
template <class NameOf, char lead>
struct KeyText {
  static constexpr std::string_view name = NameOf::value;
  static constexpr bool plain = [] {
    for (const char c : name) {
      // The cast keeps bytes from 0x80 up from comparing as negative, where char is signed, and
      // being taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
    }
    return true;
  }();
  // The four extra characters are the lead, two quotes and a colon. For the name id after a comma
  // the text is ,"id": with six characters.
  static constexpr auto text = [] {
    std::array<char, name.size() + 4> out{};
    out[0] = lead;
    out[1] = '"';
    for (std::size_t i = 0; i < name.size(); ++i) {
      out[i + 2] = name[i];
    }
    out[name.size() + 2] = '"';
    out[name.size() + 3] = ':';
    return out;
  }();

  // Writes the key, after `lead` unless `with_lead` is false.
  static void write(Writer& writer, bool with_lead) {
    if constexpr (plain) {
      // The lead is baked into the text, so the first member of an object starts one character in
      // and gives "id": without the comma.
      const std::size_t skip = with_lead ? 0 : 1;
      writer.raw(std::string_view(text.data() + skip, text.size() - skip));
    } else {
      if (with_lead) writer.raw(lead);
      writer.key(name);
    }
  }
};

// Turns a field's name into a type, because KeyText takes the name as a template argument and
// find_field hands one to its predicate.
template <class T, std::size_t I>
struct FieldName {
  static constexpr std::string_view value = std::get<I>(description_of<T>().fields).name;
};

template <class T>
struct DescribedName {
  static constexpr std::string_view value = description_of<T>().name;
};

template <class T, class Description>
void write_members(Writer& writer, const T& value, const Description& description) {
  // Every caller passes T's own description, whose names KeyText knows at compile time.
  static_assert(std::is_same_v<Description, std::decay_t<decltype(description_of<T>())>>);
  constexpr std::size_t count = std::tuple_size_v<decltype(description.fields)>;
  writer.raw('{');
  // Expands to one key and value per field in the order of the description, since a comma fold
  // runs left to right. All but the first key carry a comma. An empty optional still appears, as
  // null, because its codec writes one.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((KeyText<FieldName<T, I>, ','>::write(writer, I != 0),
      json::write(writer, value.*(std::get<I>(description.fields).member))),
     ...);
  }
  (std::make_index_sequence<count>{});
  writer.raw('}');
}

// Index of the field of T whose name `is_name(FieldName<T, I>{})` accepts, or the number of
// fields when none does. The names are compile-time constants there, so each test is a length
// check and a short inline compare; `hint`, the member's position in its object, is tried first
// because peers write members in declaration order, and any other order still finds its field.
template <class T, class IsName>
std::size_t find_field([[maybe_unused]] std::size_t hint, [[maybe_unused]] IsName is_name) {
  constexpr std::size_t count = std::tuple_size_v<decltype(description_of<T>().fields)>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t match = count;
    (void)(((I == hint) && is_name(FieldName<T, I>{}) && (match = I, true)) || ...);
    // The second pass tries the fields from the first on. With fields context, id, message and an
    // object that starts with id, hint 0 tests context and fails, and this pass finds index 1.
    if (match == count) {
      (void)((is_name(FieldName<T, I>{}) && (match = I, true)) || ...);
    }
    return match;
  }
  (std::make_index_sequence<count>{});
}

template <class T>
std::size_t field_index(std::string_view key, std::size_t hint) {
  return find_field<T>(hint, [&]<class Name>(Name) {
    constexpr std::string_view name = Name::value;
    return key.size() == name.size() && std::memcmp(key.data(), name.data(), name.size()) == 0;
  });
}

// field_index on a key as the document spells it: a raw key equals a name free of escapes and
// quotes exactly when it is the name, so a key that matches nothing here may still be a name
// spelled with escapes, which the caller checks on the unescaped key.
template <class T>
std::size_t raw_field_index(ondemand::raw_json_string key, std::size_t hint) {
  return find_field<T>(hint, [&]<class Name>(Name) {
    static_assert(KeyText<Name, ','>::plain);
    // unsafe_is_equal compares the bytes and then expects the closing quote, so a field id does
    // not match a key that merely begins with id.
    return key.unsafe_is_equal(Name::value);
  });
}

// Which members of T's description hold optional values, which may be left out.
template <class T>
constexpr auto optional_members() {
  using Fields = std::decay_t<decltype(description_of<T>().fields)>;
  // Builds one flag per field from its value type; a record of an integer and an optional string
  // gives {false, true}.
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, sizeof...(I)>{
        is_optional<typename std::tuple_element_t<I, Fields>::value_type>::value...};
  }
  (std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

// Accepts the object form in any member order, or the array form in declaration order. Members
// left out keep whatever `out` held, so an omitted optional is empty only if it came in empty;
// read_members behaves the same way.
template <class T, class Description>
bool read_members_fast(Value& value, T& out, const Description& description, Level level) {
  static_assert(std::is_same_v<Description, std::decay_t<decltype(description_of<T>())>>);
  constexpr std::size_t count = std::tuple_size_v<decltype(description.fields)>;
  constexpr auto is_optional_at = optional_members<T>();
  // Reads the member at `index` from `member`.
  const auto read_field = [&](std::size_t index, Value& member) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      // index is a runtime value but std::get needs a constant, so the fold compares it with each
      // I. The `true` ends the fold once the right field was tried, whatever the outcome, which is
      // kept in `read`.
      bool read = false;
      (void)(((I == index) &&
              (read = json::read_fast(member, out.*(std::get<I>(description.fields).member),
                                      level + 1),
               true)) ||
             ...);
      return read;
    }
    (std::make_index_sequence<count>{});
  };

  ondemand::json_type type;
  if (level > max_nesting || value.type().get(type)) return false;
  if (type == ondemand::json_type::object) {
    ondemand::object object;
    if (value.get_object().get(object)) return false;
    std::array<bool, count> seen{};
    std::size_t position = 0;
    for (auto item : object) {
      ondemand::field member;
      if (std::move(item).get(member)) return false;
      std::size_t match = raw_field_index<T>(member.key(), position);
      ++position;
      if (match == count) {
        std::string_view key;
        if (member.unescaped_key().get(key)) return false;
        // count is no field's index, so passing it switches off the hinted pass of find_field and
        // goes straight to the full scan.
        match = field_index<T>(key, count);
        if (match == count) {
          // The value of an unknown member is not simply passed over: if skip_checked rejects it,
          // the whole record is declined.
          if (!skip_checked(member.value(), level + 1)) return false;
          continue;
        }
      }
      // A repeated member is declined before its value could overwrite the first one.
      if (seen[match] || !read_field(match, member.value())) return false;
      seen[match] = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && !is_optional_at[i]) return false;
    }
    return true;
  }
  if (type == ondemand::json_type::array) {
    ondemand::array array;
    if (value.get_array().get(array)) return false;
    std::size_t given = 0;
    for (auto item : array) {
      Value element;
      // given is both the number of values read and the index of the next field, so values are
      // matched by declaration order. A surplus value is declined before read_field sees it.
      if (given == count || std::move(item).get(element) || !read_field(given, element)) {
        return false;
      }
      ++given;
    }
    // Only trailing optional fields can be left out of the array form: two values do for three
    // fields if the third is optional.
    for (std::size_t i = given; i < count; ++i) {
      if (!is_optional_at[i]) return false;
    }
    return true;
  }
  return false;
}

template <class T, class Description>
Status read_members(Element element, T& out, const Description& description) {
  // Every caller passes T's own description, whose names field_index knows at compile time.
  static_assert(std::is_same_v<Description, std::decay_t<decltype(description_of<T>())>>);
  constexpr std::size_t count = std::tuple_size_v<decltype(description.fields)>;
  // Written so that the one Status is returned in place: each Status destroyed costs a call.
  const auto read_field = [&]<std::size_t I>(std::integral_constant<std::size_t, I>,
                                             Element value) -> Status {
    const auto& field = std::get<I>(description.fields);
    Status status = json::read(value, out.*(field.member));
    if (!status) [[unlikely]] {
      (void)std::move(status).inside_member(field.name);
    }
    return status;
  };
  constexpr auto is_optional_at = optional_members<T>();

  if (element.type() == ElementType::OBJECT) {
    std::array<bool, count> seen{};
    std::size_t position = 0;
    const simdjson::dom::object object = element.get_object().value_unsafe();
    for (const auto member : object) {
      const std::size_t match = field_index<T>(member.key, position);
      ++position;
      if (match == count) continue;  // unknown members are skipped
      if (seen[match]) {
        return Status::failure("member \"" + std::string(member.key) + "\" given twice");
      }
      seen[match] = true;
      // match is below count here, so exactly one arm of the fold reads and replaces the default
      // Status; the constant it passes on selects the field's type.
      Status status = [&]<std::size_t... I>(std::index_sequence<I...>) {
        Status read;
        (void)(((I == match) &&
                (read = read_field(std::integral_constant<std::size_t, I>{}, member.value),
                 true)) ||
               ...);
        return read;
      }
      (std::make_index_sequence<count>{});
      if (!status) return status;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && !is_optional_at[i]) {
        std::string_view name;
        std::size_t index = 0;
        // The fields form a tuple, which a runtime index cannot address, so the fold counts along
        // it and keeps the name at position i.
        std::apply(
            [&](const auto&... fields) { ((index++ == i ? name = fields.name : name), ...); },
            description.fields);
        return Status::failure(std::string(description.name) + " is missing member \"" +
                               std::string(name) + "\"");
      }
    }
    return {};
  }

  if (element.type() == ElementType::ARRAY) {
    const simdjson::dom::array array = element.get_array().value_unsafe();
    const std::size_t given = array.size();
    // The length is checked before any value is read, so a wrong count is reported ahead of a bad
    // value and `out` is untouched.
    if (given > count) {
      return Status::failure(std::string(description.name) + " given as an array of " +
                             std::to_string(given) + " values, expected at most " +
                             std::to_string(count));
    }
    for (std::size_t i = given; i < count; ++i) {
      if (!is_optional_at[i]) {
        return Status::failure(std::string(description.name) + " given as an array of " +
                               std::to_string(given) + " values, expected " +
                               std::to_string(count));
      }
    }
    auto item = array.begin();
    Status status;
    // Each arm yields false on purpose, so the fold goes through all fields and the guards decide
    // which are read. Past `given` the iterator is not dereferenced, and after a failure the
    // remaining fields are left alone, so the first failure is the one returned.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)(((I < given) && status.ok() &&
              (status = read_field(std::integral_constant<std::size_t, I>{}, *item), ++item,
               false)) ||
             ...);
    }
    (std::make_index_sequence<count>{});
    return status;
  }

  return Status::failure("expected " + std::string(description.name) + " (an object)");
}

// A record is told apart from the newtype and unit descriptions by having `fields`;
// write_alternative uses the same test.
template <class T>
concept DescribedRecord = Described<T> && requires {
  description_of<T>().fields;
};

template <DescribedRecord T>
struct Codec<T> {
  static void write(Writer& writer, const T& value) {
    write_members(writer, value, description_of<T>());
  }
  static Status read(Element element, T& out) {
    return read_members(element, out, description_of<T>());
  }
  static bool read_fast(Value& value, T& out, Level level) {
    return read_members_fast(value, out, description_of<T>(), level);
  }
};

// ---- variants of described alternatives --------------------------------------------------------

template <class Alternative>
void write_alternative(Writer& writer, const Alternative& value) {
  constexpr auto description = description_of<Alternative>();
  using D = std::decay_t<decltype(description)>;
  // A unit alternative is written as its bare name, a record as {"Name":{...}}, and a newtype as
  // {"Name":value} with the value of its one member.
  if constexpr (std::is_same_v<D, UnitDescription>) {
    writer.string(description.name);
  } else {
    // The key text starts with the opening brace, which the raw('}') below closes.
    KeyText<DescribedName<Alternative>, '{'>::write(writer, true);
    if constexpr (requires { description.fields; }) {
      write_members(writer, value, description);
    } else {
      json::write(writer, value.*(description.member));
    }
    writer.raw('}');
  }
}

template <class Alternative>
Status read_alternative(const Tagged& tag, Alternative& out) {
  constexpr auto description = description_of<Alternative>();
  using D = std::decay_t<decltype(description)>;
  if constexpr (std::is_same_v<D, UnitDescription>) {
    if (tag.payload && tag.payload->type() != ElementType::NULL_VALUE) {
      return Status::failure("variant \"" + std::string(tag.name) + "\" carries no data");
    }
    return {};
  } else {
    if (!tag.payload) {
      return Status::failure("variant \"" + std::string(tag.name) + "\" needs a value");
    }
    Status status;
    if constexpr (requires { description.fields; }) {
      status = read_members(*tag.payload, out, description);
    } else {
      // A newtype has no object of its own: the payload is read straight into its one member.
      status = json::read(*tag.payload, out.*(description.member));
    }
    // The alternative's name joins the path as a member name would, so a failure inside a payload
    // shows which alternative it was read as.
    return std::move(status).inside_member(description.name);
  }
}

// `payload` is at level `level`.
template <class Alternative>
bool read_alternative_fast(Value* payload, Alternative& out, Level level) {
  constexpr auto description = description_of<Alternative>();
  using D = std::decay_t<decltype(description)>;
  if constexpr (std::is_same_v<D, UnitDescription>) {
    return read_no_data_fast(payload);
  } else if constexpr (requires { description.fields; }) {
    return payload != nullptr && read_members_fast(*payload, out, description, level);
  } else {
    return payload != nullptr && json::read_fast(*payload, out.*(description.member), level);
  }
}

template <Described... Alternatives>
struct Codec<std::variant<Alternatives...>> {
  using Variant = std::variant<Alternatives...>;
  // Same order as the alternatives, so one index works for both; read, read_fast and variant_name
  // rely on it.
  static constexpr std::string_view names[] = {description_of<Alternatives>().name...};

  static void write(Writer& writer, const Variant& value) {
    std::visit([&](const auto& alternative) { write_alternative(writer, alternative); }, value);
  }

  static Status read(Element element, Variant& out) {
    Tagged tag;
    if (auto status = read_tag(element, tag); !status) return status;
    // The failure text lists every name, so it is built only when no alternative matched.
    Status status;
    const bool known = [&]<std::size_t... I>(std::index_sequence<I...>) {
      // emplace discards what the variant held and builds a fresh alternative before reading it,
      // so a failed read leaves `out` changed. The `true` ends the fold at the matching name
      // whether or not the read worked; the outcome is in `status`.
      return ((names[I] == tag.name &&
               (status = read_alternative(tag, out.template emplace<I>()), true)) ||
              ...);
    }
    (std::index_sequence_for<Alternatives...>{});
    if (!known) {
      return Status::failure(unknown_variant_message(tag.name, names, sizeof...(Alternatives)));
    }
    return status;
  }

  static bool read_fast(Value& value, Variant& out, Level level) {
    return read_tag_fast(value, level, [&](std::string_view name, Value* payload) {
      return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Here a declined payload yields false, so the fold goes on to the remaining names; with
        // distinct names none of them matches and the result is false.
        return ((names[I] == name &&
                 read_alternative_fast(payload, out.template emplace<I>(), level + 1)) ||
                ...);
      }
      (std::index_sequence_for<Alternatives...>{});
    });
  }
};

// Name of the alternative a variant holds, for log lines and checks.
template <Described... Alternatives>
constexpr std::string_view variant_name(const std::variant<Alternatives...>& value) {
  // The variant must hold an alternative; a valueless one has no index into names.
  return Codec<std::variant<Alternatives...>>::names[value.index()];
}

}  // namespace vesper::json
