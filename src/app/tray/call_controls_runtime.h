#pragma once
// The tray menu's handles that the call controls update later (labels, enabled and checked
// states, the two device submenus). Filled once by the setup step.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace tuvimo::app::tray {

struct CallControlsRuntime {
  platform::Tray* tray = nullptr;  // the tray that owns the handles
  std::vector<platform::MenuHandle> status_items;  // online, idle, dnd, invisible
  // What each device submenu was last built from; "-" until the first update builds both.
  std::string input_device_marker;
  std::string output_device_marker;
  platform::MenuHandle show = 0, mute = 0, deafen = 0, camera = 0, leave = 0, settings = 0, quit = 0;
  platform::MenuHandle status_submenu = 0, input_device_submenu = 0, output_device_submenu = 0;
};

struct CallControlsRecord {
  std::mutex mutex;
  std::optional<CallControlsRuntime> runtime;
};

// The process-wide record.
CallControlsRecord& call_controls_runtime();

}  // namespace tuvimo::app::tray
