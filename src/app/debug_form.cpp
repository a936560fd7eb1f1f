#include "src/app/debug_form.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "src/app/unprintable.hpp"

namespace vesper::app {

void DebugWriter::write(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  out_ += '"';
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t code_point = 0;
    const auto length = utf8proc_iterate(bytes + at, size - at, &code_point);
    if (length < 0) {
      // Not UTF-8: show the replacement character rather than pass a broken byte on to the log.
      out_ += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    switch (code_point) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\0':
        out_ += "\\0";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\n':
        out_ += "\\n";
        break;
      default:
        if (is_unprintable(static_cast<char32_t>(code_point), true)) {
          fmt::format_to(std::back_inserter(out_), "\\u{{{:x}}}", code_point);
        } else {
          out_.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length)));
        }
    }
    at += length;
  }
  out_ += '"';
}

void DebugWriter::write(const chat::VesperChatClient& client) {
  out_ += client.is_connected() ? "VesperChatClient(open)" : "VesperChatClient(closed)";
}

void DebugWriter::write(const types::CUser& user) {
  Record(*this, "CUser")
      .field("id", user.id)
      .field("auth_address", user.auth_address)
      .field("username", user.username)
      .field("email", user.email)
      .field("server_addresses", user.server_addresses)
      .raw_field("token", token_placeholder)
      .end();
}

void DebugWriter::write(const types::MessageView& message) {
  Record(*this, "Message")
      .field("id", message.id)
      .field("timestamp", message.timestamp)
      .field("user", message.user)
      .field("room", message.room)
      .field("data", message.data)
      .end();
}

void DebugWriter::write(const types::HeldMessages& messages) {
  out_ += '[';
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out_ += ", ";
    write(messages[i]);
  }
  out_ += ']';
}

void DebugWriter::write(const types::CServer& server) {
  out_ += server_form_head(server);
  for (std::size_t i = 0; i < server.messages.size(); ++i) {
    if (i > 0) out_ += server_form_separator;
    write(server.messages[i]);
  }
  out_ += server_form_tail;
}

std::string server_form_head(const types::CServer& server) {
  std::string out;
  DebugWriter writer(out);
  DebugWriter::Record(writer, "CServer")
      .field("chat_client", server.chat_client.current().client)
      .field("server_id", server.server_id)
      .field("domain", server.domain)
      .field("port", server.port)
      .field("is_admin", server.is_admin)
      .field("is_owner", server.is_owner)
      .field("rooms", server.rooms)
      .field("last_event_index", server.last_event_index)
      .raw_field("messages", "[");
  return out;
}

}  // namespace vesper::app
