#pragma once
// The debug form: how records read in log lines and the Info window. Texts are quoted with
// escapes, optionals read None or Some(...), lists [a, b], pairs (a, b), records
// `Name { member: value, ... }`, variants `Name(payload)`. The account token is never shown.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "json/describe.hpp"
#include "server/src/types/client.hpp"
#include "shared/timestamp.hpp"
#include "src/types/c_server.hpp"
#include "src/types/c_user.hpp"
#include "src/types/held_messages.hpp"

namespace vesper::app {

// Written in place of the account token wherever a CUser is shown or logged.
inline constexpr std::string_view token_placeholder = "<hidden>";

class DebugWriter {
 public:
  explicit DebugWriter(std::string& out) : out_(out) {}

  void write(std::string_view text);
  void write(const std::string& text) { write(std::string_view(text)); }
  void write(const char* text) { write(std::string_view(text)); }
  void write(bool value) { out_ += value ? "true" : "false"; }
  void write(Timestamp time) { out_ += format_rfc3339(time); }
  void write(const chat::VesperChatClient& client);
  void write(const types::CUser& user);
  void write(const types::CServer& server);
  // A held message reads as the wire record it was: `Message { id: 1, ..., data: Text("hi") }`.
  void write(const types::MessageView& message);
  void write(const types::HeldMessages& messages);

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) void write(T value) {
    out_ += std::to_string(value);
  }

  template <json::NamedEnum E>
  void write(E value) {
    out_ += json::name_of(value);
  }

  template <class T>
  void write(const std::optional<T>& value) {
    if (!value) {
      out_ += "None";
      return;
    }
    out_ += "Some(";
    write(*value);
    out_ += ')';
  }

  template <class T>
  void write(const std::vector<T>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ", ";
      write(list[i]);
    }
    out_ += ']';
  }

  template <class A, class B>
  void write(const std::pair<A, B>& pair) {
    out_ += '(';
    write(pair.first);
    out_ += ", ";
    write(pair.second);
    out_ += ')';
  }

  template <class... Ts>
  void write(const std::tuple<Ts...>& tuple) {
    out_ += '(';
    std::apply(
        [&](const auto&... items) {
          bool first = true;
          ((out_ += first ? "" : ", ", first = false, write(items)), ...);
        },
        tuple);
    out_ += ')';
  }

  // A tagged variant: its alternative's name, then the payload in parentheses. A record
  // alternative is the payload itself, as in Reply(Reply { referencing_id: 1, text: "hi" }).
  template <json::Described... Alternatives>
  void write(const std::variant<Alternatives...>& value) {
    std::visit([&](const auto& alternative) { write_alternative(alternative); }, value);
  }

  template <json::Described T>
  void write(const T& value) {
    write_described(value, json::description_of<T>());
  }

  // A record's form, member by member: `Name { a: 1, b: "x" }`, and `Name {  }` without members.
  class Record {
   public:
    Record(DebugWriter& writer, std::string_view name) : writer_(writer) {
      writer_.out_ += name;
      writer_.out_ += " { ";
    }
    template <class T>
    Record& field(std::string_view name, const T& value) {
      begin_member(name);
      writer_.write(value);
      return *this;
    }
    Record& raw_field(std::string_view name, std::string_view text) {
      begin_member(name);
      writer_.out_ += text;
      return *this;
    }
    void end() { writer_.out_ += " }"; }

   private:
    void begin_member(std::string_view name) {
      if (!first_) writer_.out_ += ", ";
      first_ = false;
      writer_.out_ += name;
      writer_.out_ += ": ";
    }
    DebugWriter& writer_;
    bool first_ = true;
  };

 private:
  template <class T, class... Fields>
  void write_described(const T& value, const json::RecordDescription<T, Fields...>& record) {
    // A record without members still has its braces, with both spaces: `Attachment {  }`.
    Record form(*this, record.name);
    std::apply(
        [&](const auto&... fields) { (form.field(fields.name, value.*(fields.member)), ...); },
        record.fields);
    form.end();
  }

  template <class T, class Member>
  void write_described(const T& value, const json::NewtypeDescription<T, Member>& newtype) {
    out_ += newtype.name;
    out_ += '(';
    write(value.*(newtype.member));
    out_ += ')';
  }

  template <class T>
  void write_described(const T&, const json::UnitDescription& unit) {
    out_ += unit.name;
  }

  template <class T>
  void write_alternative(const T& alternative) {
    constexpr auto description = json::description_of<T>();
    using Description = std::remove_cvref_t<decltype(description)>;
    if constexpr (std::is_same_v<Description, json::UnitDescription>) {
      out_ += description.name;
    } else if constexpr (requires { description.fields; }) {
      out_ += description.name;
      out_ += '(';
      write(alternative);
      out_ += ')';
    } else {
      write(alternative);
    }
  }

  std::string& out_;
};

template <class T>
std::string debug_form(const T& value) {
  std::string out;
  DebugWriter(out).write(value);
  return out;
}

// A CServer's form in parts, for a caller that keeps the long list of messages between calls and
// adds only new ones: server_form_head, then each message's form with server_form_separator between
// them, then server_form_tail.
std::string server_form_head(const types::CServer& server);  // up to the messages' "["
inline constexpr std::string_view server_form_separator = ", ";
inline constexpr std::string_view server_form_tail = "] }";

}  // namespace vesper::app
