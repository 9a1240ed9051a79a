#include "app/services.h"

#include <cstdio>

#include "app/commands/dispatcher.h"
#include "app/test_hooks.h"
#include "platform/taskbar_badge.h"
#include "platform/url_launcher.h"

namespace tuvimo::app {
namespace {

framework::PluginSetup pending(const char* name) {
  return [name](framework::Application&) -> std::expected<void, std::string> {
    std::printf("[App] service %s registered\n", name);
    return {};
  };
}

}  // namespace

void register_services(framework::Builder& builder) {
  // The order is the order of their set-up when the application is built.
  builder.plugin("single-instance", pending("single-instance"))
      .plugin("deep-link", pending("deep-link"))
      .plugin("opener", pending("opener"))
      .plugin("process", pending("process"))
      .plugin("http", pending("http"))
      .plugin("updater", pending("updater"))
      .plugin("autostart", pending("autostart"))
      .plugin("window-state", pending("window-state"))
      .plugin("notification", pending("notification"));
}

framework::CommandHandler command_handler() {
  return [](framework::Invocation& invocation, framework::Runtime& runtime) {
    static auto launcher = platform::make_system_url_launcher();
    static auto taskbar_badge = platform::make_system_taskbar_badge();
    static commands::CommandServices services = [] {
      commands::CommandServices s;
      s.url_launcher = launcher.get();
      s.taskbar_badge = taskbar_badge.get();
      return s;
    }();
    if (handle_test_command(invocation, runtime)) return true;
    return commands::dispatch_command(invocation, runtime, services);
  };
}

}  // namespace tuvimo::app
