#include "message_menu/message_menu.h"

#include <vector>

namespace tuvimo::message_menu {
namespace {

bool menu_label_prefix(std::string_view label) { return label.starts_with(kLabelPrefix); }

}  // namespace

bool is_menu_label(std::string_view label) {
  if (label.size() < kLabelPrefix.size() || label.size() > kMaxLabelLength || !menu_label_prefix(label)) return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

framework::WindowConfig window_config(std::string label) {
  framework::WindowConfig config;
  config.label = std::move(label);
  config.url = "index.html";
  config.title = "Tuvimo";
  // `main` sizes it to the menu before showing it.
  config.width = 360;
  config.height = 650;
  config.resizable = false;
  config.decorations = false;
  config.shadow = false;
  config.transparent = true;
  config.always_on_top = false;
  config.skip_taskbar = true;
  config.visible = false;
  config.focus = false;
  return config;
}

WindowResult check_request(std::string_view caller_label, std::string_view label) {
  if (caller_label.empty()) return std::unexpected(std::string("current webview is not a WebviewWindow"));
  if (caller_label != "main" || !is_menu_label(label)) {
    return std::unexpected(std::string("Invalid message menu request"));
  }
  return {};
}

WindowResult replace_windows(framework::Application& app, const std::string& label) {
  std::vector<std::string> menus;
  for (framework::Window* window : app.windows()) {
    if (menu_label_prefix(window->label())) menus.push_back(window->label());
  }
  for (const std::string& menu : menus) {
    framework::Window* window = app.window(menu);
    if (!window) continue;
    window->destroy();
    if (app.window(menu)) return std::unexpected("Failed to close previous menu: the window `" + menu + "` is still open");
  }
  auto made = app.create_window(window_config(label));
  if (!made) return std::unexpected(made.error());
  return {};
}

void destroy_windows(framework::Application& app) {
  std::vector<std::string> menus;
  for (framework::Window* window : app.windows()) {
    if (menu_label_prefix(window->label())) menus.push_back(window->label());
  }
  for (const std::string& menu : menus) {
    if (framework::Window* window = app.window(menu)) window->destroy();
  }
}

audio_window::WindowCreationLock& message_menu_creation_lock() {
  static audio_window::WindowCreationLock lock;
  return lock;
}

void MessageMenuFeature::attach(framework::Application& app) { app_ = &app; }

void MessageMenuFeature::create(std::string caller_label, std::string label, WindowDone done) {
  if (auto checked = check_request(caller_label, label); !checked) {
    done(std::move(checked));
    return;
  }
  if (!app_) {
    done(std::unexpected(std::string("the window service is not ready")));
    return;
  }
  framework::Application& app = *app_;
  audio_window::run_on_main_holding(
      message_menu_creation_lock(), app.runtime(), [&app, label = std::move(label)] { return replace_windows(app, label); },
      std::move(done));
}

}  // namespace tuvimo::message_menu
