// The Members window ("People and moderation"): what its rows say and offer, and the whole road
// against the development servers: opened from a server row's menu, listing the owner first, the
// filter, and each action asked first, sent, and answered in the member's row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "src/ui/gui/member_rows.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using app::Moderation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui::WidgetKind;
using namespace ui::gui;

chat::User member(std::string userid, bool owner = false, bool admin = false) {
  return chat::User{
      .id = 0, .userid = std::move(userid), .name = "", .owner = owner, .admin = admin};
}

TEST(MemberRows, TheOwnerThenTheAdministratorsThenTheRestEachInTheServersOrder) {
  const std::vector<chat::User> members = {member("@a"), member("@b", false, true), member("@c"),
                                           member("@d", true, true), member("@e", false, true)};
  EXPECT_THAT(member_order(members), ElementsAre(3, 1, 4, 0, 2));
  EXPECT_THAT(member_order({}), IsEmpty());
}

TEST(MemberRows, WhatARowOffersByTheUsersRights) {
  const app::MemberList plain{false, false, {}}, admin{true, false, {}}, owner{true, true, {}};
  struct Case {
    app::MemberList rights;
    chat::User member;
    MemberActions offered;
  };
  const Case cases[] = {
      {plain, member("@bob"), {}},
      {admin, member("@bob"), {.kick = true, .ban = true, .promote = true, .demote = false}},
      {admin, member("@cid", false, true), {}},  // another administrator: the owner's to act on
      {owner,
       member("@cid", false, true),
       {.kick = true, .ban = true, .promote = false, .demote = true}},
      {owner, member("@own", true, true), {}},  // nobody acts on the owner
      {owner, member("@me"), {}},               // nor on themselves
  };
  for (const auto& c : cases) {
    const auto got = actions_on(c.member, c.rights, "@me");
    EXPECT_EQ(std::tuple(got.kick, got.ban, got.promote, got.demote),
              std::tuple(c.offered.kick, c.offered.ban, c.offered.promote, c.offered.demote))
        << c.member.userid << " admin " << c.rights.is_admin << " owner " << c.rights.is_owner;
  }
}

TEST(MemberRows, TheFilterIgnoresCaseInAnyScript) {
  struct Case {
    std::string typed, held;
  };
  const Case matching[] = {
      {"BOB", "bob"},
      {"straße", "STRASSE"},
      {"ΣΊΣΥΦΟΣ", "σίσυφος"},  // a final sigma folds as any other
      {"ǅ", "ǆ"},
      {"ﬁle", "FILE"},  // a ligature in its compatibility form
  };
  for (const auto& c : matching)
    EXPECT_EQ(folded(c.typed), folded(c.held)) << c.typed;
  EXPECT_NE(folded("bob"), folded("bób"));
  EXPECT_EQ(folded("\xff"), "\xff");  // not UTF-8: looked in as it is
  // The user id and the name are looked in, never across the two.
  const auto text = search_text({.id = 0, .userid = "@bob:x", .name = "Ann", .owner = false});
  EXPECT_NE(text.find("ann"), std::string::npos);
  EXPECT_EQ(text.find("x ann"), std::string::npos);
}

TEST(MemberRows, NamesFromTheServerKeepToTheirLine) {
  EXPECT_EQ(one_line("@bob:localhost"), "@bob:localhost");
  EXPECT_EQ(one_line("@eve\n@ann:localhost owner"), "@eve\uFFFD@ann:localhost owner");
  EXPECT_EQ(one_line("\u202Etsoh\u2066x\u2028"), "\uFFFDtsoh\uFFFDx\uFFFD");
  EXPECT_EQ(one_line("שלום"), "שלום");
  // The question shows them the same way.
  EXPECT_EQ(action_question(Moderation::ban, "@bob:localhost", "lobby"),
            "Ban @bob:localhost from lobby?");
  EXPECT_EQ(action_question(Moderation::kick, "@bob\n:localhost", "lo\u202Ebby"),
            "Kick @bob\uFFFD:localhost from lo\uFFFDbby?");
}

TEST(MemberRows, AnOutcomeInWords) {
  const app::ModerationOutcome asked{Moderation::kick, false, std::nullopt, member("@bob")};
  EXPECT_EQ(outcome_text(asked, false), "Kicking…");
  app::ModerationOutcome done = asked;
  done.answered = true;
  EXPECT_EQ(outcome_text(done, false), "Kicked");
  app::ModerationOutcome refused = done;
  refused.failure = ErrorCode::Unauthorized;
  EXPECT_EQ(outcome_text(refused, true), "Not kicked: not allowed");
  EXPECT_EQ(outcome_text(refused, false), "");
  EXPECT_EQ(failure_log_line(Moderation::demote, "@bob", ErrorCode::UserNotFound),
            "Error demoting @bob: UserNotFound");
}

// ann owns the server; bob and cid are plain members.
class MembersRoad : public GuiRoadTest {
 protected:
  void SetUp() override {
    ann_token = servers.sign_up("ann");
    servers.add_chat_server("ann", ann_token);
    servers.join_chat("ann", ann_token);
    for (const std::string name : {"bob", "cid"})
      servers.join_chat(name, servers.sign_up(name));
    app.saved_username = DevServers::user_id("ann");
    app.saved_token = ann_token;
    app.saved_auth_address = servers.auth_address();
    app.preferences.show_what_is_happening = true;
    ASSERT_TRUE(frames_until([&] {
      return app.active_servers && !app.active_servers->empty() &&
             app.active_servers->at(0).is_owner;
    }));
  }

  bool open_members() {
    return gui.right_click(app, "lobby", "server_panel", WidgetKind::selectable) &&
           gui.click(app, "Members", "server_menu", WidgetKind::selectable);
  }

  // The members' user ids as the window lists them, each after its mark.
  std::vector<std::string> listed() const {
    std::vector<std::string> rows;
    for (const auto& widget : gui.record.widgets) {
      if (widget.window != "Members" || widget.kind != WidgetKind::label) continue;
      if (widget.label.starts_with("@")) {
        rows.push_back(widget.label);
      } else if (widget.label == "owner" || widget.label == "admin") {
        rows.push_back(widget.label + ":");
      }
    }
    // "owner:" and the id after it make one row.
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].ends_with(":") && i + 1 < rows.size()) {
        joined.push_back(rows[i] + " " + rows[i + 1]);
        ++i;
      } else {
        joined.push_back(rows[i]);
      }
    }
    return joined;
  }

  // Clicks the member's button for the action, then the question's own button.
  bool act(std::string_view action, const std::string& userid) {
    const std::string hover = std::string(action) + " " + userid;
    const ui::WidgetRecord* button = nullptr;
    for (const auto& widget : gui.record.widgets) {
      if (widget.window == "Members" && widget.kind == WidgetKind::button && widget.text == hover) {
        button = &widget;
      }
    }
    if (!button) return false;
    gui.click_at(app, ImVec2(button->rect.centre_x(), button->rect.centre_y()));
    return confirm(action);
  }

  bool confirm(std::string_view action) {
    const std::string title(action);
    question = gui.record.labels(WidgetKind::label, title);
    return gui.click(app, title, title, WidgetKind::button);
  }

  bool says(const std::string& text) { return gui.shows(text, WidgetKind::label, "Members"); }

  std::string ann_token;
  std::vector<std::string> question;  // what the last question asked
};

TEST_F(MembersRoad, OnlyWithThePreferenceDoesTheServerRowOfferMembers) {
  app.preferences.people_and_moderation = false;
  gui.frame(app);
  ASSERT_TRUE(gui.right_click(app, "lobby", "server_panel", WidgetKind::selectable));
  EXPECT_FALSE(gui.shows("Members"));
  EXPECT_FALSE(app.members.open);

  app.preferences.people_and_moderation = true;
  ASSERT_TRUE(open_members());
  ASSERT_TRUE(frames_until([&] { return listed().size() == 3; }));
  // Turned off again, the window goes with it.
  app.preferences.people_and_moderation = false;
  gui.frame(app);
  gui.frame(app);
  EXPECT_FALSE(gui.shows("Members", WidgetKind::window));
}

TEST_F(MembersRoad, ListedOwnerFirstFilteredThenKickedBannedPardonedAndPromoted) {
  app.preferences.people_and_moderation = true;
  ASSERT_TRUE(open_members());
  const std::string ann = DevServers::user_id("ann"), bob = DevServers::user_id("bob"),
                    cid = DevServers::user_id("cid");
  ASSERT_TRUE(frames_until([&] { return listed().size() == 3; }));
  EXPECT_THAT(listed(), ElementsAre("owner: " + ann, bob, cid));

  ASSERT_TRUE(gui.type(app, "Filter: ", "Members", "BOB"));
  EXPECT_THAT(listed(), ElementsAre(bob));
  ASSERT_TRUE(gui.clear(app, "Filter: ", "Members"));
  EXPECT_THAT(listed(), ElementsAre("owner: " + ann, bob, cid));

  // Promoted, bob is listed as an administrator once the list is asked again.
  ASSERT_TRUE(act("Promote", bob));
  EXPECT_THAT(question, ElementsAre("Make " + bob + " an administrator of lobby?"));
  ASSERT_TRUE(frames_until([&] { return says("Promoted") && listed().size() == 3; }));
  ASSERT_TRUE(frames_until([&] { return listed().at(1) == "admin: " + bob; }));

  // Kicked, bob leaves the list but keeps his row with the outcome.
  ASSERT_TRUE(act("Kick", bob));
  EXPECT_THAT(question, ElementsAre("Kick " + bob + " from lobby?"));
  ASSERT_TRUE(frames_until([&] { return says("Kicked"); }));
  ASSERT_TRUE(frames_until([&] { return listed() == std::vector{"owner: " + ann, cid, bob}; }));

  ASSERT_TRUE(act("Ban", cid));
  EXPECT_THAT(question, ElementsAre("Ban " + cid + " from lobby?"));
  ASSERT_TRUE(frames_until([&] { return says("Banned"); }));

  // A banned user is not listed: the pardon takes a typed user id.
  ASSERT_TRUE(gui.click(app, "Pardon…", "Members", WidgetKind::button));
  ASSERT_TRUE(gui.type(app, "User id: ", "Members", cid));
  ASSERT_TRUE(gui.click(app, "Pardon", "Members", WidgetKind::button));
  ASSERT_TRUE(confirm("Pardon"));
  EXPECT_THAT(question, ElementsAre("Pardon " + cid + " on lobby, so they may join again?"));
  ASSERT_TRUE(frames_until([&] { return says(cid + ": Pardoned"); }));

  // A refusal is shown in words, and logged.
  LogCapture gui_log("vesper_client::ui::gui");
  ASSERT_TRUE(gui.clear(app, "User id: ", "Members"));
  ASSERT_TRUE(gui.type(app, "User id: ", "Members", "@nobody:127.0.0.1"));
  ASSERT_TRUE(gui.click(app, "Pardon", "Members", WidgetKind::button));
  ASSERT_TRUE(confirm("Pardon"));
  ASSERT_TRUE(
      frames_until([&] { return says("@nobody:127.0.0.1: Not pardoned: no such member"); }));
  EXPECT_EQ(gui_log.count(spdlog::level::err, "Error pardoning @nobody:127.0.0.1: UserNotFound"),
            1u);
}

// Asked again every 30 seconds while open: here the clock is moved by making the refresh due.
TEST_F(MembersRoad, WhileOpenTheListIsAskedAgainWhenDue) {
  app.preferences.people_and_moderation = true;
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(open_members());
  ASSERT_TRUE(frames_until([&] { return listed().size() == 3; }));
  EXPECT_GE(app.members.next_refresh - opened, std::chrono::seconds(30));
  EXPECT_LE(app.members.next_refresh - opened, std::chrono::seconds(31));
  servers.join_chat("dee", servers.sign_up("dee"));
  app.members.next_refresh = std::chrono::steady_clock::now();
  ASSERT_TRUE(frames_until([&] { return listed().size() == 4; }));
  EXPECT_EQ(listed().back(), DevServers::user_id("dee"));
}

TEST_F(MembersRoad, CancelSendsNothing) {
  app.preferences.people_and_moderation = true;
  ASSERT_TRUE(open_members());
  const std::string bob = DevServers::user_id("bob");
  ASSERT_TRUE(frames_until([&] { return listed().size() == 3; }));
  const ui::WidgetRecord* kick = nullptr;
  for (const auto& widget : gui.record.widgets) {
    if (widget.kind == WidgetKind::button && widget.text == "Kick " + bob) kick = &widget;
  }
  ASSERT_NE(kick, nullptr);
  gui.click_at(app, ImVec2(kick->rect.centre_x(), kick->rect.centre_y()));
  ASSERT_TRUE(gui.click(app, "Cancel", "Kick", WidgetKind::button));
  gui.frame(app);
  EXPECT_FALSE(gui.shows("Kick", WidgetKind::window));
  EXPECT_FALSE(says("Kicking…"));
  const auto users = servers.run_blocking(servers.connect_chat().get_users(rpc::current_context()));
  ASSERT_TRUE(users && *users);
  EXPECT_EQ((*users)->size(), 3u);
}

}  // namespace
}  // namespace vesper::testing_support
