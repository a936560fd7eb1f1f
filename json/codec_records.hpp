#pragma once
// Typed JSON for described records (see describe.hpp) and for variants of described
// alternatives; part of codec.hpp, which includes this at its end.

#include "json/codec.hpp"

namespace vesper::json {

// ---- described records -----------------------------------------------------------------------

// `"name":` after the character `lead`, built at compile time from `NameOf::value`, so that
// writing a key is one append. A name that would need escaping (none does) takes the writer's
// general path, which gives the same bytes.
template <class NameOf, char lead>
struct KeyText {
  static constexpr std::string_view name = NameOf::value;
  static constexpr bool plain = [] {
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
    }
    return true;
  }();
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
      const std::size_t skip = with_lead ? 0 : 1;
      writer.raw(std::string_view(text.data() + skip, text.size() - skip));
    } else {
      if (with_lead) writer.raw(lead);
      writer.key(name);
    }
  }
};

// The name and its closing quote, as a key is compared on the fast path: `,"name":` less its
// first two bytes and its colon.
template <class NameOf>
struct QuotedName {
  static constexpr std::string_view value{KeyText<NameOf, ','>::text.data() + 2,
                                          NameOf::value.size() + 1};
};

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

// field_index on the key at `in` as the document spells it: a raw key equals a name free of
// escapes and quotes exactly when it is the name, so a key that matches nothing here may still be
// a name spelled with escapes, which the caller checks on the unescaped key.
template <class T>
std::size_t raw_field_index(const TokenReader& in, std::size_t hint) {
  return find_field<T>(hint, [&]<class Name>(Name) {
    static_assert(KeyText<Name, ','>::plain);
    return in.key_is<QuotedName<Name>>();
  });
}

// Which members of T's description hold optional values, which may be left out.
template <class T>
constexpr auto optional_members() {
  using Fields = std::decay_t<decltype(description_of<T>().fields)>;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, sizeof...(I)>{
        is_optional<typename std::tuple_element_t<I, Fields>::value_type>::value...};
  }
  (std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

template <class T, class Description>
bool read_members_fast(TokenReader& in, T& out, const Description& description, Level level) {
  static_assert(std::is_same_v<Description, std::decay_t<decltype(description_of<T>())>>);
  constexpr std::size_t count = std::tuple_size_v<decltype(description.fields)>;
  constexpr auto is_optional_at = optional_members<T>();
  // Reads the member at `index` from `in`.
  const auto read_field = [&](std::size_t index) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool read = false;
      (void)(((I == index) &&
              (read = json::read_fast(in, out.*(std::get<I>(description.fields).member),
                                      level.inside()),
               true)) ||
             ...);
      return read;
    }
    (std::make_index_sequence<count>{});
  };

  if (level.too_deep()) return false;
  if (in.take('{')) {
    std::array<bool, count> seen{};
    if (!in.take('}')) {
      // Peers write members in declaration order, so while they come so each key is compared with
      // the one name due there and its value read by that member's own code, with no search and
      // no dispatch on the index found. The first key out of that order (or past the last name)
      // goes on to the general loop, which takes members in any order.
      std::size_t position = 0;
      bool more = true;
      enum class Step { next, other_order, failed };
      Step step = Step::next;
      const auto read_in_order = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        if (in.peek() != '"' || !in.key_is<QuotedName<FieldName<T, I>>>()) {
          return Step::other_order;
        }
        ++position;
        if (!in.take_matched_key() ||
            !json::read_fast(in, out.*(std::get<I>(description.fields).member), level.inside()) ||
            !in.next_item('}', more)) {
          return Step::failed;
        }
        seen[I] = true;
        return Step::next;
      };
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((step == Step::next && more &&
                (step = read_in_order(std::integral_constant<std::size_t, I>{}), true)) &&
               ...);
      }
      (std::make_index_sequence<count>{});
      if (step == Step::failed) return false;
      while (more) {
        if (in.peek() != '"') return false;
        std::size_t match = raw_field_index<T>(in, position);
        ++position;
        if (match != count) {
          if (!in.take_matched_key()) return false;
        } else {
          std::string_view key;
          if (!in.read_key(key)) return false;
          match = field_index<T>(key, count);
        }
        if (match == count) {
          if (!in.skip_checked(level.depth + 1)) return false;
        } else {
          if (seen[match] || !read_field(match)) return false;
          seen[match] = true;
        }
        if (!in.next_item('}', more)) return false;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && !is_optional_at[i]) return false;
    }
    return true;
  }
  if (in.take('[')) {
    std::size_t given = 0;
    if (!in.take(']')) {
      for (bool more = true; more; ++given) {
        if (given == count || !read_field(given) || !in.next_item(']', more)) return false;
      }
    }
    for (std::size_t i = given; i < count; ++i) {
      if (!is_optional_at[i]) return false;
    }
    return true;
  }
  return false;
}

// The shortest text of T's members: as an object of the members that may not be left out, or as
// an array of the values up to the last of them, whichever is shorter.
template <class T>
constexpr std::size_t shortest_members() {
  constexpr auto description = description_of<T>();
  constexpr std::size_t count = std::tuple_size_v<decltype(description.fields)>;
  constexpr auto is_optional_at = optional_members<T>();
  std::size_t in_object = 2;  // {}
  std::size_t in_array = 2;   // []
  std::size_t required = 0;
  std::size_t up_to_last_required = 0;
  std::size_t values = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       using Member =
           typename std::tuple_element_t<I, std::decay_t<decltype(description.fields)>>::value_type;
       const std::size_t value = json::shortest_text<Member>();
       values += value;
       if (!is_optional_at[I]) {
         in_object += std::get<I>(description.fields).name.size() + 3 + value;  // "name":value
         ++required;
         up_to_last_required = values + I;  // the values so far and the commas between them
       }
     }()),
     ...);
  }
  (std::make_index_sequence<count>{});
  if (required > 1) in_object += required - 1;
  in_array += up_to_last_required;
  return std::min(in_object, in_array);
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
  static bool read_fast(TokenReader& in, T& out, Level level) {
    return read_members_fast(in, out, description_of<T>(), level);
  }
  static constexpr std::size_t shortest_text() { return shortest_members<T>(); }
};

// ---- variants of described alternatives --------------------------------------------------------

template <class Alternative>
void write_alternative(Writer& writer, const Alternative& value) {
  constexpr auto description = description_of<Alternative>();
  using D = std::decay_t<decltype(description)>;
  if constexpr (std::is_same_v<D, UnitDescription>) {
    writer.string(description.name);
  } else {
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
      status = json::read(*tag.payload, out.*(description.member));
    }
    return std::move(status).inside_member(description.name);
  }
}

// `payload` is at level `level`.
template <class Alternative>
bool read_alternative_fast(TokenReader* payload, Alternative& out, Level level) {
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

// The shortest text of a variant's alternative: its bare name, or its name and payload.
template <class Alternative>
constexpr std::size_t shortest_alternative() {
  constexpr auto description = description_of<Alternative>();
  using D = std::decay_t<decltype(description)>;
  if constexpr (std::is_same_v<D, UnitDescription>) {
    return description.name.size() + 2;
  } else if constexpr (requires { description.fields; }) {
    return shortest_tagged(description.name, shortest_members<Alternative>());
  } else {
    using Payload = std::decay_t<decltype(std::declval<Alternative&>().*(description.member))>;
    return shortest_tagged(description.name, json::shortest_text<Payload>());
  }
}

template <Described... Alternatives>
struct Codec<std::variant<Alternatives...>> {
  using Variant = std::variant<Alternatives...>;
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

  static bool read_fast(TokenReader& in, Variant& out, Level level) {
    return read_tag_fast(in, level, [&](std::string_view name, TokenReader* payload) {
      return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((names[I] == name &&
                 read_alternative_fast(payload, out.template emplace<I>(), level.inside())) ||
                ...);
      }
      (std::index_sequence_for<Alternatives...>{});
    });
  }

  static constexpr std::size_t shortest_text() {
    return std::min({shortest_alternative<Alternatives>()...});
  }
};

// Name of the alternative a variant holds, for log lines and checks.
template <Described... Alternatives>
constexpr std::string_view variant_name(const std::variant<Alternatives...>& value) {
  return Codec<std::variant<Alternatives...>>::names[value.index()];
}

}  // namespace vesper::json
