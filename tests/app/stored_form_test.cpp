/*
 * Pins down the text form in which the saved login is stored, from both sides: the exact text
 * written and the range of texts read back. The first tests call the writer and reader directly,
 * through tables of cases whose failures print the offending text. The later ones go through a
 * key-value store and the application object, which restores its login from the "app" entry when
 * constructed and puts it back on save. A text that can't be read costs the whole stored login, so
 * the tables of accepted and rejected texts decide which users stay signed in.
 */
#include "src/app/stored_form.hpp"

#include <gtest/gtest.h>

#include "src/app/vesper_app.hpp"
#include "tests/support/log_capture.hpp"

namespace vesper::app {
namespace {

using namespace std::string_literals;

// The members are filled by position: username, token, address. The shorter expectations below,
// such as a lone "tok" in the middle, rely on the same order.
const StoredLogin ann{"@ann:localhost", "tok", "localhost:5052"};

TEST(StoredForm, WritesTheExactForm) {
  EXPECT_EQ(write_stored_form({}),
            "(saved_username:None,saved_token:None,saved_auth_address:None)");
  // Two raw literals joined by the compiler. The outermost parentheses of each belong to the
  // literal's delimiters, so the form itself starts with a single one.
  EXPECT_EQ(write_stored_form(ann),
            R"((saved_username:Some("@ann:localhost"),saved_token:Some("tok"),)"
            R"(saved_auth_address:Some("localhost:5052")))");
}

// Each text travels as the token alone, is compared with its exact spelling and then read back, so
// a change to the escaping must be made in writer and reader together.
TEST(StoredForm, EscapesQuotesApostrophesBackslashesAndUnprintables) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"a\"b", R"("a\"b")"},
      {"it's", R"("it\'s")"},
      {"back\\slash", R"("back\\slash")"},
      {"\t\r\n"s + '\0', R"("\t\r\n\0")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"zero\u200bwidth", R"("zero\u{200b}width")"},  // a format character
      {"e\u0301", "\"e\u0301\""},                     // combining marks print here
      {"caf\u00e9 \u2603 \U0001F319", "\"caf\u00e9 \u2603 \U0001F319\""},
      {"/", R"("/")"},
  };
  for (const auto& [text, written] : cases) {
    const auto form = write_stored_form({std::nullopt, text, std::nullopt});
    EXPECT_EQ(form,
              "(saved_username:None,saved_token:Some(" + written + "),saved_auth_address:None)")
        << text;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(read_stored_form(form), (StoredLogin{std::nullopt, text, std::nullopt})) << form;
  }
}

TEST(StoredForm, ReadsWhatItWroteAndEveryTolerance) {
  struct Case {
    const char* text;
    StoredLogin expected;
  };
  // Skipping takes real parsing. A block comment ends only when its nesting is back to zero, and a
  // bracket or escaped quote inside a quoted text closes nothing, or the members after it would be
  // lost.
  const Case cases[] = {
      {R"((saved_username:Some("@ann:localhost"),saved_token:Some("tok"),saved_auth_address:Some("localhost:5052")))",
       ann},
      {"()", {}},
      {R"((saved_token:None))", {}},
      {" \n\t( saved_username : Some ( \"@ann:localhost\" ) ,\r\n saved_token:Some(\"tok\"), "
       "saved_auth_address:Some(\"localhost:5052\") ) \n",
       ann},
      {R"(VesperApp(saved_username:Some("@ann:localhost"),saved_token:Some("tok"),saved_auth_address:Some("localhost:5052")))",
       ann},
      {R"(VesperApp  (saved_token:Some("tok")))", {std::nullopt, "tok", std::nullopt}},
      {R"((saved_auth_address:Some("localhost:5052"),saved_token:Some("tok"),saved_username:Some("@ann:localhost")))",
       ann},
      {R"((saved_token:Some("tok"),))", {std::nullopt, "tok", std::nullopt}},
      {"// a comment\n(/* here */saved_token /* and here */ : Some(\"tok\") // line\n) // end",
       {std::nullopt, "tok", std::nullopt}},
      {"(/* nested /* block */ comment */ saved_token:Some(\"tok\"))",
       {std::nullopt, "tok", std::nullopt}},
      {R"((saved_token:Some("\u{48}\u{1F319}\u{e9}")))",
       {std::nullopt, "H\U0001F319\u00e9", std::nullopt}},
      // Members of other names, of every value shape, are read and ignored.
      {R"((theme:"dark",saved_token:Some("tok")))", {std::nullopt, "tok", std::nullopt}},
      {R"((count:-12,ratio:1.5e+3,hex:0xff,saved_token:Some("tok"),flag:true))",
       {std::nullopt, "tok", std::nullopt}},
      {R"((letter:'x',quote:'\'',saved_token:Some("tok")))", {std::nullopt, "tok", std::nullopt}},
      {R"((window:Some((1, 2.0, [3, 4], {"a": [5], "b": None}, Point(x: 1, y: 2), Rect { w: 3 })))"
       R"(,saved_token:Some("tok"),last:None,list:[],unit:(),nested:[[[]]]))",
       {std::nullopt, "tok", std::nullopt}},
      {R"((saved_token:Some("tok"),other:Some("x, ) ] } \" still text"),))",
       {std::nullopt, "tok", std::nullopt}},
  };
  for (const auto& [text, expected] : cases) {
    const auto read = read_stored_form(text);
    // Must stop here on failure, since the next line dereferences the result.
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(*read, expected) << text;
  }
}

TEST(StoredForm, RejectsAnythingThatDoesNotFit) {
  // Several of these sit one step from an accepted text: a trailing comma is fine after a member
  // but not inside Some, and a repeated name is refused even when the reader would otherwise
  // ignore that member.
  const char* const cases[] = {
      "",
      "   ",
      "(",
      ")",
      "(saved_token:Some(\"tok\"),saved_token:Some(\"tok\"))",  // a member twice
      "(saved_token:None,saved_token:None)",
      "(other:1,other:2)",
      "Other(saved_token:None)",  // only our own type name
      "vesperapp(saved_token:None)",
      "[saved_token:None]",
      "{saved_token:None}",
      "(saved_token:Some(tok))",
      "(saved_token:Some(\"tok\")",
      "(saved_token:Some(\"tok\",))",
      "(saved_token:\"tok\")",  // not an optional
      "(saved_token:Some(1))",
      "(saved_token:Some(None))",
      "(saved_token:none)",
      "(saved_token:Some(\"tok)))",           // unterminated text
      "(saved_token:Some(\"a\\x41\"))",       // unknown escape
      "(saved_token:Some(\"\\u{110000}\"))",  // not a Unicode scalar value
      "(saved_token:Some(\"\\u{d800}\"))",
      "(saved_token:Some(\"\\u{}\"))",
      "(saved_token:Some(\"\\u{1234567}\"))",
      "(saved_token:Some(\"\\u41\"))",
      "(saved_token None)",
      "(saved_token:None saved_username:None)",
      "(,)",
      "(saved_token:None,,)",
      "(:None)",
      "(\"saved_token\":None)",
      "(saved_token:None) trailing",
      "(saved_token:None)()",
      "/* open comment (saved_token:None)",
      "(saved_token:None) /* open",
      "(other:(1,2)",
      "(other:[1,2)",
      "(other:{1:2)",
      "(other:Some(\"unterminated)",
      "(other:@)",
      "(other:)",
  };
  for (const char* text : cases)
    EXPECT_FALSE(read_stored_form(text).has_value()) << text;
}

TEST(StoredForm, DeepNestingIsRejectedRatherThanExhaustingTheStack) {
  // The brackets balance, and shallow nesting such as [[[]]] is accepted above, so only the depth
  // can be the reason for refusal. A reader recursing once per bracket without a limit could crash
  // the whole test program here.
  const std::string deep = "(other:" + std::string(100000, '[') + std::string(100000, ']') + ")";
  EXPECT_FALSE(read_stored_form(deep).has_value());
}

// Restore-or-default through the application itself.
TEST(StoredForm, RestoresTheSavedLoginOrStartsFromDefaults) {
  struct Case {
    std::optional<std::string> stored;  // the "app" entry, if any
    StoredLogin expected;
    // Cases that read cleanly leave this out. A missing entry counts as one of them: it gives the
    // defaults without a warning.
    bool unreadable = false;  // the shell warns that it starts from the defaults
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {R"((saved_username:Some("@ann:localhost"),saved_token:Some("tok"),saved_auth_address:Some("localhost:5052")))",
       ann},
      {"(saved_token:None)", {}},
      {R"((saved_username:Some("@ann:localhost"),saved_token:Some("tok"),saved_auth_address:Some("localhost:5052"),extra:7))",
       ann},
      {R"((saved_username:Some("@ann:localhost"),saved_token:Some("tok"),saved_token:Some("tok")))",
       {},
       true},
      {"garbage", {}, true},
      {"", {}, true},
  };
  for (const auto& [stored, expected, unreadable] : cases) {
    SCOPED_TRACE(stored.value_or("(no entry)"));
    // Created anew for each case and before the application, so it catches what the constructor
    // logs and holds no lines from earlier cases.
    testing_support::LogCapture shell_log("vesper_client::shell");
    KeyValueStore store;
    if (stored) store.set("app", *stored);
    VesperApp app(Runtime{}, &store);
    // Restoring is all or nothing: in the case with the token given twice, the username before it
    // was well formed, yet it is dropped too.
    EXPECT_EQ((StoredLogin{app.saved_username, app.saved_token, app.saved_auth_address}), expected);
    EXPECT_EQ(app.stored_login_unreadable(), unreadable);  // the shell then keeps a copy
    const auto lines = shell_log.lines();
    if (unreadable) {
      // Guards the indexing below, which would run past the end if nothing had been logged.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, spdlog::level::warn);
      EXPECT_EQ(lines[0].text, R"(The stored "app" value could not be read; using the defaults)");
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(StoredForm, SaveWritesTheThreeMembersUnderApp) {
  VesperApp app(Runtime{});
  app.saved_username = "@ann:localhost";
  app.saved_token = "tok";
  app.saved_auth_address = "localhost:5052";
  KeyValueStore store;
  // An entry under another key, there to show that saving replaces only its own.
  store.set("window", "kept");
  app.save(store);
  EXPECT_EQ(store.get("app"), write_stored_form(ann));
  EXPECT_EQ(store.get("window"), "kept");
  // A second application on the same store closes the loop from save to restore.
  VesperApp restored(Runtime{}, &store);
  EXPECT_EQ(restored.saved_token, "tok");
}

TEST(StoredForm, DefaultsWithoutAStore) {
  VesperApp app(Runtime{}, nullptr);
  EXPECT_EQ(app.auth_port_text, "5052");
  EXPECT_EQ(app.add_server_port, "5051");
  EXPECT_EQ(app.auth_domain_text, "localhost");
  EXPECT_EQ(app.add_server_domain, "localhost");
  EXPECT_FALSE(app.saved_username || app.saved_token || app.saved_auth_address);
  EXPECT_FALSE(app.current_user.has_value());
  // No list at all, which differs from an empty one: the optional itself must be unset.
  EXPECT_FALSE(app.active_servers.has_value());
  EXPECT_TRUE(app.event_pollers.empty());
  EXPECT_FALSE(app.show_login || app.show_auth_code || app.show_signup || app.show_add_server ||
               app.show_add_room || app.add_room_admin_only_send || app.add_room_admin_only_view ||
               app.show_info);
}

}  // namespace
}  // namespace vesper::app
