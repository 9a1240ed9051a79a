#include "app/setup.h"

#include <cstdio>

#include "app/test_hooks.h"

namespace tuvimo::app {

std::expected<void, std::string> setup_app(framework::Application& app) {
  install_test_listeners(app);
  if (!app.window("main")) {
    for (const auto& config : app.context().config.windows) {
      if (config.label != "main") continue;
      if (auto made = app.create_window(config); !made) return std::unexpected(made.error());
    }
  }
  return {};
}

}  // namespace tuvimo::app
