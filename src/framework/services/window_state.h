#pragma once
// Remembers the size, position and maximized state of the windows the filter picks
// ("plugin:window-state|…"), in a file of the application's data folder. Visibility is never
// restored.

#include <functional>
#include <string>
#include <string_view>

#include "framework/application.h"

namespace tuvimo::framework::services {

struct WindowStateOptions {
  std::string file_name = ".window-state.json";
  std::function<bool(std::string_view label)> filter;  // which windows are kept
  int debounce_ms = 400;                               // quiet time after a move or resize
};

PluginSetup make_window_state_service(WindowStateOptions options);

}  // namespace tuvimo::framework::services
