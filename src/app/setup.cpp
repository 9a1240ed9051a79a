#include "app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/call_wiring.h"
#include "app/launch/pending_launch_args.h"
#include "app/setup_seams.h"
#include "app/test_hooks.h"
#include "app/tray/tray_menu.h"
#include "app/window_events.h"
#include "platform/app_identity.h"

namespace tuvimo::app {
namespace {

framework::Application* g_app = nullptr;
platform::Tray* g_tray = nullptr;

void log_line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

framework::WindowConfig main_window_config() {
  framework::WindowConfig config;
  config.label = "main";
  config.url = "index.html";
  config.title = "Tuvimo";
  config.width = 1200;
  config.height = 800;
  config.min_width = 800;
  config.min_height = 600;
  config.resizable = true;
  config.decorations = false;
  config.background_color = framework::Rgba{15, 20, 25, 255};
  return config;
}

bool tray_failure_switch() {
#ifdef TUVIMO_TEST_BUILD
  const char* fail = std::getenv("TUVIMO_TEST_TRAY_FAIL");
  return fail && *fail == '1';
#else
  return false;
#endif
}

constexpr char kNoNotificationArea[] = "the desktop has no notification area (system tray)";

// Steps 5 to 7 of the setup: the menu, the icon, the handles for the call controls, the taskbar
// hook. Any failure leaves close-to-tray off.
std::expected<void, std::string> build_tray(framework::Application& app, SetupPlatform& parts) {
  if (!parts.tray) return std::unexpected(std::string("no tray in this build"));
  if (!parts.tray->available()) return std::unexpected(std::string(kNoNotificationArea));
  auto menu = tray::build_tray_menu(*parts.tray);
  if (!menu) return std::unexpected(menu.error());
  if (parts.fail_tray) return std::unexpected(std::string("the tray is turned off by a test switch"));
  if (auto icon = tray::build_tray_icon(*parts.tray, menu->menu, app); !icon) return std::unexpected(icon.error());
  {
    auto& record = tray::call_controls_runtime();
    std::lock_guard lock(record.mutex);
    record.runtime = menu->handles;
  }
  if (parts.taskbar) {
    parts.taskbar->install("main", [&app](const std::string& action) {
      app.emit("tuvimo://call-control", action);
    });
  }
  return {};
}

// Builds the tray; on success close-to-tray goes on. Answers whether it did.
bool try_tray(framework::Application& app, SetupPlatform& parts) {
  if (auto tray = build_tray(app, parts); !tray) {
    log_line("[App] Не удалось создать значок в трее: " + tray.error());
    return false;
  }
  close_to_tray().exchange(true);
  log_line("[App] Быстрое управление звонком готово (трей и кнопки миниатюры)");
  return true;
}

}  // namespace

framework::Application* running_application() { return g_app; }
platform::Tray* system_tray() { return g_tray; }

std::expected<void, std::string> setup_app_with(framework::Application& app, SetupPlatform& parts) {
  g_app = &app;
  g_tray = parts.tray;
  install_test_listeners(app);

  if (parts.install_crash_handlers) parts.install_crash_handlers(app);
  if (parts.set_identity) (void)parts.set_identity(app.context().config.identifier);
  launch::pending_launch_args().keep_launch_switches(app.arguments());

  if (auto* main = app.window("main")) {
    main->set_title("Tuvimo");
    log_line("[App] Window found, title set to: Tuvimo");
  } else {
    auto made = app.create_window(main_window_config());
    if (!made) return std::unexpected("Failed to create window: " + made.error());
    log_line("[App] Window created successfully");
  }

  // At login the panel may start after us: without a notification area now, the tray is built
  // when one appears, and closing `main` hides it from then on.
  if (!try_tray(app, parts) && parts.tray && !parts.tray->available() && !parts.fail_tray) {
    parts.tray->watch_for_host([&app, later = parts]() mutable { (void)try_tray(app, later); });
  }
  log_line("[App] Initialized with product name: Tuvimo");
  return {};
}

std::expected<void, std::string> setup_app(framework::Application& app) {
  static std::unique_ptr<platform::Tray> tray = platform::make_system_tray();
  SetupPlatform parts;
  parts.tray = tray.get();
  parts.taskbar = &system_taskbar_call_buttons();
  (void)taskbar_buttons_feature();  // watches for the taskbar entry from the start
  parts.install_crash_handlers = install_crash_handlers;
  parts.set_identity = platform::set_application_identity;
  parts.fail_tray = tray_failure_switch();
  return setup_app_with(app, parts);
}

}  // namespace tuvimo::app
