#pragma once
// One description of a record's members, in declaration order, shared by the writer and the
// reader so that the two can never disagree on names or order.
//
// A type opts in with a free function found by argument-dependent lookup:
//
//   constexpr auto describe(const Room*) {
//     return json::record("Room", json::field("id", &Room::id), json::field("roomid",
//     &Room::roomid));
//   }
//
// The three shapes match the wire forms of tagged variants:
//   record   {"Name":{members}} as a variant alternative, {members} on its own
//   newtype  {"Name":value}     (one payload value, held in one member)
//   unit     "Name"             (no data; {"Name":null} is read as well)

#include <string_view>
#include <tuple>
#include <type_traits>

namespace vesper::json {

template <class Owner, class T>
struct Field {
  using owner_type = Owner;
  using value_type = T;
  std::string_view name;
  T Owner::*member;
};

template <class Owner, class T>
constexpr Field<Owner, T> field(std::string_view name, T Owner::*member) {
  return {name, member};
}

template <class Owner, class... Fields>
struct RecordDescription {
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class Owner, class T>
struct NewtypeDescription {
  std::string_view name;
  T Owner::*member;
};

struct UnitDescription {
  std::string_view name;
};

template <class Owner, class... Ts>
constexpr RecordDescription<Owner, Field<Owner, Ts>...> record(std::string_view name,
                                                               Field<Owner, Ts>... fields) {
  return {name, {fields...}};
}

// A record without members needs its type spelled out: record<GetInfo>("GetInfo").
template <class Owner>
constexpr RecordDescription<Owner> record(std::string_view name) {
  return {name, {}};
}

template <class Owner, class T>
constexpr NewtypeDescription<Owner, T> newtype(std::string_view name, T Owner::*member) {
  return {name, member};
}

constexpr UnitDescription unit(std::string_view name) {
  return {name};
}

template <class T>
concept Described = requires {
  describe(static_cast<const T*>(nullptr));
};

template <class T>
constexpr auto description_of() {
  return describe(static_cast<const T*>(nullptr));
}

// Enumerations whose values are data-less variants, written as their bare names. The function
// returns the names in declaration order; a value's name is at its underlying integer.
template <class E>
concept NamedEnum = requires {
  enum_names(static_cast<const E*>(nullptr));
};

template <NamedEnum E>
constexpr auto names_of() {
  return enum_names(static_cast<const E*>(nullptr));
}

template <NamedEnum E>
constexpr std::string_view name_of(E value) {
  constexpr auto names = names_of<E>();
  const auto index = static_cast<std::size_t>(value);
  return index < names.size() ? names[index] : std::string_view{"?"};
}

}  // namespace vesper::json

namespace vesper::json {

// A name usable as a template argument, so that one template can stand for many named variants.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i)
      text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A result type holding nothing on success, such as tl::expected<void, E>.
template <class T>
concept VoidResult = requires(const T& result) {
  result.error();
  typename T::value_type;
}
&&std::is_void_v<typename T::value_type>;

// A variant alternative that carries one value: {"Name":value}.
template <class T, FixedName Name>
struct Newtype {
  T value{};
  bool operator==(const Newtype& other) const {
    if constexpr (VoidResult<T>) {
      // tl::expected<void, E> has no usable ==.
      return value.has_value() == other.value.has_value() &&
             (value.has_value() || value.error() == other.value.error());
    } else {
      return value == other.value;
    }
  }
};

template <class T, FixedName Name>
constexpr auto describe(const Newtype<T, Name>*) {
  return newtype(Name.view(), &Newtype<T, Name>::value);
}

}  // namespace vesper::json
