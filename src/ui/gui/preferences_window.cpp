/*
 * Draws the Preferences window from the app's tables: for each heading, the fields that name it,
 * so a field added to the table under a listed heading appears without new code here. Controls
 * write straight into app.preferences and raise preferences_changed, which asks for the save. The
 * sentence about the last use of the recommended set lives in the panel state, because it must
 * outlast the frame of the click.
 */
#include "src/ui/gui/preferences_window.hpp"

#include <string>
#include <utility>

#include "src/app/preferences.hpp"
#include "src/ui/gui/activity.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/layout_status.hpp"

namespace vesper::ui::gui {
namespace {

constexpr const char* window_title = "Preferences";
constexpr std::string_view recommended_button = "Use the recommended set";

// What the last use of the recommended set changed, said until the window closes.
struct RecommendedSetOutcome {
  std::string said;
};

std::string recommended_hover() {
  std::string text = "Turns on what most users of desktop chat programs expect:";
  // Lets the recommended send key be named once, before the first recommended field under the
  // writing heading. The exchange stands behind the heading test, so fields of other headings do
  // not use it up.
  bool send_key_named = false;
  for (const auto& field : app::preference_fields) {
    // The way to send comes first under its heading.
    if (field.heading == app::PreferenceHeading::writing && !std::exchange(send_key_named, true)) {
      for (const auto& choice : app::send_key_choices) {
        if (choice.key == app::recommended_send_key) text.append("\n").append(choice.label);
      }
    }
    if (field.recommended) text.append("\n").append(field.label);
  }
  return text + "\nEach stays yours to change one by one.";
}

std::string describe_change(const std::vector<std::string_view>& changed) {
  if (changed.empty()) return "The recommended set was already on; nothing changed.";
  std::string text = "Turned on: ";
  for (std::size_t at = 0; at < changed.size(); ++at) {
    // Three names read as "a", "b" and "c": the comma comes before the second, the "and" before
    // the last. Two names get only the "and".
    if (at > 0) text += at + 1 == changed.size() ? " and " : ", ";
    text.append("\"").append(changed[at]).append("\"");
  }
  return text + ".";
}

// A line under its item, set in to where the item's label starts.
void explained(Context& ctx, std::string_view description) {
  const float offset = checkbox_label_offset();
  indent(offset);
  quiet_label(ctx, description);
  unindent(offset);
}

void send_key_choice(app::VesperApp& app, Context& ctx) {
  label(ctx, app::send_key_label);
  quiet_label(ctx, "Which key sends what you wrote; the ✉ button always does.");
  for (const auto& choice : app::send_key_choices) {
    // The second test keeps a click on the choice already in force from asking for a save.
    if (radio_button(ctx, choice.label, app.preferences.send_key == choice.key) &&
        app.preferences.send_key != choice.key) {
      app.preferences.send_key = choice.key;
      app.preferences_changed = true;
    }
    hover_text_for_last_item(ctx, std::string(choice.hover));
  }
}

void preference(app::VesperApp& app, Context& ctx, const app::PreferenceField& field) {
  // The checkbox takes a C string, and a string_view need not end in a null, hence the copy.
  const std::string label(field.label);
  // The change is saved with the application, replacing an entry this version could not read.
  if (checkbox(ctx, label.c_str(), app.preferences.*field.member)) app.preferences_changed = true;
  // Must directly follow the checkbox: once explained() has drawn its line, the last item is
  // another one.
  hover_text_for_last_item(ctx, std::string(field.hover));
  explained(ctx, field.description);
  // The failures the log reported lately, while the window is asked to show what is happening.
  if (field.member == &app::Preferences::show_what_is_happening &&
      app.preferences.show_what_is_happening) {
    // The condition reads the value after the checkbox has written it, so the button comes and
    // goes in the same frame as the tick.
    const float offset = checkbox_label_offset();
    indent(offset);
    if (button(ctx, "Activity", "The recent warnings and errors")) open_activity(app);
    unindent(offset);
  }
}

}  // namespace

void preferences_window(app::VesperApp& app, Context& ctx) {
  auto& outcome = ctx.panel_state<RecommendedSetOutcome>();
  // Stands before the early return, which would skip it in just the frames where the window is
  // closed.
  if (!app.show_preferences) outcome.said.clear();
  const FloatingWindow window(ctx, window_title, app.show_preferences, WindowSize::tall);
  if (!window) return;
  // Built when the window is first drawn and then kept; it depends on the tables, not on the
  // user's current choices.
  static const std::string hover = recommended_hover();
  if (button(ctx, recommended_button, hover.c_str())) {
    const auto changed = app::use_recommended_set(app.preferences);
    if (!changed.empty()) app.preferences_changed = true;
    outcome.said = describe_change(changed);
  }
  if (!outcome.said.empty()) wrapped_label(ctx, outcome.said);
  for (const auto& [heading, name] : app::preference_headings) {
    separator(ctx);
    // Qualified because the loop's own variable named heading hides the function.
    ui::heading(ctx, name);
    if (heading == app::PreferenceHeading::writing) send_key_choice(app, ctx);
    for (const auto& field : app::preference_fields) {
      if (field.heading == heading) preference(app, ctx, field);
    }
  }
}

}  // namespace vesper::ui::gui
