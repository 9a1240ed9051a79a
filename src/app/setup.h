#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "framework/application.h"
#include "platform/taskbar_call_buttons.h"
#include "platform/tray.h"

namespace tuvimo::app {

// Runs once, when the event loop is ready and the configured windows exist: crash handlers,
// desktop identity, the first start's launch switches, `main`, the tray, the taskbar hook and
// close-to-tray. Only a `main` that cannot be created fails it.
std::expected<void, std::string> setup_app(framework::Application& app);

// What the setup step reaches outside the framework; tests hand in doubles.
struct SetupPlatform {
  platform::Tray* tray = nullptr;
  platform::TaskbarCallButtons* taskbar = nullptr;
  std::function<void(framework::Application&)> install_crash_handlers;
  std::function<std::expected<void, std::string>(std::string_view app_id)> set_identity;
  bool fail_tray = false;  // a test switch: building the tray fails
};
std::expected<void, std::string> setup_app_with(framework::Application& app, SetupPlatform& parts);

// The application and the tray that the setup step ran with (null before it).
framework::Application* running_application();
platform::Tray* system_tray();

}  // namespace tuvimo::app
