#include "src/ui/gui/composer_keys.hpp"

namespace vesper::ui::gui {
namespace {

SubmitKeys send_keys(const app::Preferences& preferences) {
  return {.enter = preferences.send_key == app::SendKey::enter,
          .ctrl_enter = preferences.send_key == app::SendKey::ctrl_enter};
}

}  // namespace

bool send_key_pressed(const app::VesperApp& app) {
  return submit_key_pressed(composer_name, send_keys(app.preferences));
}

FieldKeys composer_keys(const app::VesperApp& app, bool send_clicked) {
  // The button takes the keyboard when clicked; whoever sends goes on writing.
  return {.submit = send_keys(app.preferences), .take_keyboard = send_clicked};
}

}  // namespace vesper::ui::gui
