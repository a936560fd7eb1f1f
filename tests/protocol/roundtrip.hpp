/*
 * The entry point walks the alternatives of a std::variant at compile time and hands each value to
 * expect_roundtrip, which encodes it, checks the name and decodes it again. Alternatives must be
 * default-constructible and comparable with ==.
 */
#pragma once
// Encodes every alternative of a variant, default-constructed and, for answers that can refuse,
// as a refusal, and checks that each reads back equal under its own name.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "json/document.hpp"
#include "shared/error_code.hpp"

namespace vesper::testing_support {

// Tells whether a type is a result that may be an ErrorCode instead.
template <class T>
struct is_either : std::false_type {};
template <class T>
struct is_either<tl::expected<T, ErrorCode>> : std::true_type {};

template <class Variant, std::size_t I>
void expect_roundtrip(const Variant& value) {
  const std::string text = json::encode(value);
  const std::string name(json::variant_name(value));
  // Alternatives without data may be written as the bare name.
  EXPECT_TRUE(text.starts_with("{\"" + name + "\":") || text == "\"" + name + "\"") << text;
  const auto read = json::decode<Variant>(text);
  ASSERT_TRUE(read) << text << ": " << read.error().describe();
  EXPECT_EQ(read->index(), I) << text;
  EXPECT_TRUE(*read == value) << text;
}

template <class Variant>
void expect_every_alternative_roundtrips() {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          Variant value{std::in_place_index<I>};
          expect_roundtrip<Variant, I>(value);
          using Alternative = std::variant_alternative_t<I, Variant>;
          // Alternatives lacking a value member, such as requests, skip the refusal check instead
          // of failing to compile.
          if constexpr (requires { Alternative::value; }) {
            if constexpr (is_either<decltype(Alternative::value)>::value) {
              Variant refused{std::in_place_index<I>};
              std::get<I>(refused).value = tl::unexpected(ErrorCode::Unauthorized);
              expect_roundtrip<Variant, I>(refused);
            }
          }
        }(),
        ...);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace vesper::testing_support
