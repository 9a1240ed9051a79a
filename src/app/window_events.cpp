#include "app/window_events.h"

#include <string_view>

namespace tuvimo::app {
namespace {

constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kFloatingPlayerLabel = "floating-audio-player";
constexpr std::string_view kMessageMenuPrefix = "message-menu-";

}  // namespace

std::atomic<bool>& close_to_tray() {
  static std::atomic<bool> flag{false};
  return flag;
}

void on_window_event(framework::Application& app, framework::Window& window, framework::WindowEvent& event) {
  if (window.label() != kMainLabel) return;
  switch (event.kind) {
    case framework::WindowEventKind::Destroyed: {
      // The extra windows exist only to serve `main`: destroyed, not closed, so no close request
      // reaches them.
      if (auto* player = app.window(kFloatingPlayerLabel)) player->destroy();
      for (auto* other : app.windows()) {
        if (other != &window && other->label().starts_with(kMessageMenuPrefix)) other->destroy();
      }
      break;
    }
    case framework::WindowEventKind::CloseRequested:
      if (close_to_tray().load()) {
        event.prevent_default = true;
        window.hide();
      }
      break;
    default:
      break;
  }
}

void show_main_window(framework::Application& app, const std::string& activation_token) {
  auto* main = app.window(kMainLabel);
  if (!main) return;
  main->show();
  main->unminimize();
  if (activation_token.empty()) main->set_focus();
  else main->activate(activation_token);
}

}  // namespace tuvimo::app
