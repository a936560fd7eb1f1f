/*
 * Turns a Failure into the sentence a user reads, by walking a constant table from top to bottom.
 * plain_words asks fits about each row in turn, takes that row's ordinary or retry text, and fills
 * it through fmt with the subject cleaned by shown_subject. Row order is therefore part of the
 * logic: a general row placed above a specific one hides it. failure_of is the other end of the
 * path, getting the Failure back out of a recent log line's note. Nothing here changes shared
 * state.
 */
#include "src/app/failure_words.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace vesper::app {
namespace {

using Kind = rpc::CallError::Kind;

// One row of the table: for an operation (absent: any) failing for a cause (absent: any), the
// sentence, and the one to use instead when it is tried again by itself. "{subject}" is what it
// concerned and "{seconds}" when it is tried again; a row that names the subject is used only
// where the failure names one.
struct Wording {
  // Being constexpr lets the whole table be built at compile time. A row whose text holds
  // "{subject}" must pass true as the last argument, with {} before it when it has no retry
  // sentence; left false, the row would also be picked for a failure without a subject and show a
  // gap in the sentence.
  constexpr Wording(std::optional<Operation> operation_in, std::optional<FailureCause> cause_in,
                    std::string_view said_in, std::string_view retrying_in = {},
                    bool needs_subject_in = false)
      : operation(operation_in),
        cause(cause_in),
        said(said_in),
        retrying(retrying_in),
        needs_subject(needs_subject_in) {}

  std::optional<Operation> operation;
  // Absent is not the same as std::monostate: an absent cause accepts every failure, while a row
  // holding monostate would fit only failures about which nothing more is known.
  std::optional<FailureCause> cause;
  // A view is enough because the rows are written with string literals, which live as long as the
  // program.
  std::string_view said;
  // Empty when the row has no sentence of its own for a retry; plain_words then uses said even
  // though a retry is set.
  std::string_view retrying;
  bool needs_subject;
};

// Shared by rows in separate groups of the table. An operation's own sentence stands above the
// general rows for this cause, so fetch_rooms failing with it gives the sentence about the room
// list, while reach_server without a subject passes its own row by and ends at "The server cannot
// be reached. Try again later."
constexpr ErrorCode unreachable = ErrorCode::UnableToConnectToServer;

// The first row that fits is used: an operation's own rows for a cause, then the causes that say
// it all whatever was being done, then each operation's own sentence, then what a failure to reach
// the server or of the call says, then the last resort.
constexpr std::array wordings = {
    // An operation and a cause.
    Wording{Operation::request_login_code,
            unreachable,
            "The sign-in server {subject} cannot be reached. Check its domain and port.",
            {},
            true},
    Wording{Operation::request_login_code, ErrorCode::UserNotFound,
            "There is no account of that user name. Check it, or sign up first."},
    Wording{Operation::finish_login,
            unreachable,
            "The sign-in server {subject} cannot be reached. Check its domain and port.",
            {},
            true},
    Wording{Operation::finish_login, ErrorCode::InvalidLoginCode,
            "The code was not accepted. Check it, or ask for a new one."},
    Wording{Operation::fetch_account, unreachable,
            "The sign-in server cannot be reached; Vesper goes on trying by itself."},
    Wording{Operation::fetch_account, ErrorCode::InvalidToken,
            "The saved sign-in is no longer accepted. Log out, then sign in again."},
    Wording{Operation::fetch_account, ErrorCode::Unauthorized,
            "The saved sign-in is no longer accepted. Log out, then sign in again."},
    Wording{Operation::add_server, unreachable,
            "The sign-in server cannot be reached, so no server was added. Try again later."},
    Wording{Operation::add_server,
            ErrorCode::AlreadyJoinedServer,
            "The account has {subject} already.",
            {},
            true},
    Wording{Operation::join_server,
            ErrorCode::AlreadyJoinedServer,
            "The account is a member of {subject} already.",
            {},
            true},
    Wording{Operation::fetch_server,
            ErrorCode::NotInServer,
            "The account is no longer a member of {subject}. Select it and choose Join.",
            {},
            true},
    Wording{Operation::create_room, ErrorCode::Unauthorized,
            "Only the server's administrators may create rooms."},
    Wording{Operation::create_room,
            ErrorCode::RPCError,
            "The room \"{subject}\" was not created: the server did not answer. Try again.",
            {},
            true},
    Wording{Operation::delete_room, ErrorCode::Unauthorized,
            "Only the server's administrators may delete rooms."},
    // Causes that say it all.
    Wording{std::nullopt, ErrorCode::UsernameTaken, "That user name is taken. Choose another."},
    Wording{std::nullopt, ErrorCode::EmailTaken,
            "That e-mail address has an account already. Sign in instead."},
    Wording{std::nullopt, ErrorCode::InvalidUsername,
            "The server does not accept that user name. Choose another."},
    Wording{std::nullopt, ErrorCode::InvalidEmail,
            "The server does not accept that e-mail address. Check it."},
    Wording{std::nullopt, ErrorCode::UnableToConnectToMail,
            "The server could not send the e-mail with the code. Try again later."},
    Wording{std::nullopt, ErrorCode::UnableToSendMail,
            "The server could not send the e-mail with the code. Try again later."},
    Wording{std::nullopt, ErrorCode::InvalidToken,
            "The server no longer accepts this sign-in. Log out, then sign in again."},
    Wording{std::nullopt, ErrorCode::Unauthorized, "The server does not allow this account that."},
    Wording{std::nullopt, ErrorCode::NotInServer,
            "The account is not a member of that server. Join it again."},
    Wording{std::nullopt, ErrorCode::RoomNotFound, "That room no longer exists."},
    Wording{std::nullopt, ErrorCode::MalformedDBResponse,
            "The server had trouble with its data. Try again later."},
    // Each operation's own sentence.
    Wording{Operation::request_login_code, std::nullopt,
            "No login code was sent. Check the user name and try again."},
    Wording{Operation::finish_login, std::nullopt,
            "The login did not go through. Check the code, or ask for a new one."},
    Wording{Operation::fetch_account, std::nullopt,
            "The account's details could not be fetched; Vesper tries again by itself."},
    Wording{Operation::add_server,
            std::nullopt,
            "{subject} was not added to the account. Check its domain and port, and try again.",
            {},
            true},
    Wording{Operation::add_server, std::nullopt,
            "The server was not added to the account. Check its domain and port, and try again."},
    Wording{Operation::join_server, std::nullopt, "{subject} could not be joined.",
            "{subject} could not be joined yet; trying again in {seconds} s.", true},
    Wording{Operation::join_server, std::nullopt, "The server could not be joined."},
    Wording{Operation::leave_server, std::nullopt,
            "Leaving the server failed; it stays in the list. Try again."},
    Wording{Operation::remove_server, std::nullopt,
            "The server could not be taken off the account's list. Try again."},
    Wording{Operation::fetch_server, std::nullopt,
            "{subject} cannot be reached. Check its address, or remove it from the list.",
            "{subject} cannot be reached; trying again in {seconds} s.", true},
    Wording{Operation::fetch_server, std::nullopt, "A server of the account cannot be reached."},
    Wording{Operation::reach_server, std::nullopt, "{subject} cannot be reached.",
            "{subject} cannot be reached; trying again in {seconds} s.", true},
    Wording{Operation::create_room,
            std::nullopt,
            "The server refused to create the room \"{subject}\". Try another name.",
            {},
            true},
    Wording{Operation::create_room, std::nullopt,
            "The server refused to create the room. Try another name."},
    Wording{Operation::delete_room, std::nullopt,
            "The room was not deleted; it stays in the list. Try again."},
    Wording{Operation::fetch_rooms, std::nullopt,
            "The server's rooms could not be fetched; the list may be out of date."},
    Wording{Operation::send_message, std::nullopt,
            "The message was not sent; its text is back in the composer. Try again."},
    // Ending the session: the account is forgotten here whatever the server did.
    Wording{Operation::sign_out, std::nullopt,
            "The server could not be told of the logout; this computer has forgotten the account "
            "all the same."},
    Wording{Operation::delete_account, std::nullopt,
            "The account may not be deleted: the server could not be told. Sign in again and "
            "delete it once more."},
    // A server out of reach, or a call that failed.
    Wording{std::nullopt, unreachable, "{subject} cannot be reached. Try again later.",
            "{subject} cannot be reached; trying again in {seconds} s.", true},
    Wording{std::nullopt, unreachable, "The server cannot be reached. Try again later."},
    Wording{std::nullopt, ErrorCode::RPCError, "The server did not answer as expected. Try again."},
    Wording{std::nullopt, Kind::DeadlineExceeded,
            "The server did not answer within 10 seconds. Try again."},
    Wording{std::nullopt, Kind::Server, "The server could not carry out the request. Try again."},
    Wording{std::nullopt, Kind::Send, "The request could not be sent. Try again."},
    Wording{std::nullopt, Kind::Receive, "The connection to the server broke. Try again."},
    Wording{std::nullopt, Kind::Shutdown,
            "The connection closed before the server answered. Try again."},
    Wording{std::nullopt, std::nullopt, "The server refused the request."},
};

// A row is turned down on the first condition it fails, and an absent condition is passed over.
// The choice does not look at retry_in, so a failure meets the same row whether or not it is tried
// again.
bool fits(const Wording& row, const Failure& failure) {
  if (row.operation && *row.operation != failure.operation) return false;
  // Variants compare the held alternative before the value, so an ErrorCode never equals a
  // CallError::Kind, even where their underlying numbers agree.
  if (row.cause && *row.cause != failure.cause) return false;
  // Rows for a named subject come before their nameless twins: join_server with an empty subject
  // skips "{subject} could not be joined." and lands on "The server could not be joined."
  return !row.needs_subject || !failure.subject.empty();
}

// A subject as a sentence shows it: on one line, and not so long that the sentence is lost.
std::string shown_subject(std::string_view subject) {
  // Counted in bytes of UTF-8, not in characters.
  constexpr std::size_t longest = 80;
  std::string shown;
  for (std::size_t at = 0; at < subject.size(); ++at) {
    // Where plain char is signed, bytes from 0x80 up would be negative, pass the test for control
    // characters below and turn into spaces.
    const auto c = static_cast<unsigned char>(subject[at]);
    // Cuts only where a new character starts, since bytes of the form 10xxxxxx continue the one
    // before. With 79 ASCII letters and then a two-byte character, its second byte arrives at size
    // 80 and is still added, giving 81 bytes; the next character ends the text with the ellipsis.
    // A subject of exactly 80 bytes comes back whole.
    if (shown.size() >= longest && (c & 0xC0) != 0x80) return shown + "…";
    // Control characters, line breaks among them, and DEL become one space each, which keeps the
    // sentence on one line.
    shown += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  return shown;
}

}  // namespace

std::string plain_words(const Failure& failure) {
  for (const auto& row : wordings) {
    if (!fits(row, failure)) continue;
    // Both are needed. A fetch_server failure with NotInServer and a retry in 5 s still says to
    // choose Join, because that row has no retry text; with the unreachable code and a subject it
    // reads "... cannot be reached; trying again in 5 s."
    const bool retrying = failure.retry_in && !row.retrying.empty();
    const std::string_view text = retrying ? row.retrying : row.said;
    // The 0 is never shown: "{seconds}" occurs only in retry texts, which are used only when
    // retry_in is set.
    const auto seconds = failure.retry_in ? failure.retry_in->count() : 0;
    // The text is chosen at run time, so fmt cannot check it while compiling: a misspelt
    // placeholder in a row throws fmt::format_error here. Arguments a text does not use are
    // ignored, and braces inside a subject are printed as they are.
    return fmt::format(fmt::runtime(text), fmt::arg("subject", shown_subject(failure.subject)),
                       fmt::arg("seconds", seconds));
  }
  // The table's last row has no conditions and fits every failure, so this is reached only if that
  // row is taken out.
  return "Something failed.";
}

// The pointer form of any_cast gives null instead of throwing when the note is empty or holds
// another type. The result points into the line's own note, so it must not be used after the line
// is gone or its note replaced.
const Failure* failure_of(const log::RecentLine& line) {
  return std::any_cast<Failure>(&line.note);
}

}  // namespace vesper::app
