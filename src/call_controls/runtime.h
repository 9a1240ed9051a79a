#pragma once
// The call controls' process-wide records, each behind its own lock, taken in this order when
// more than one is held: the tray menu's handles, the device ids behind the device submenus, the
// last synced state.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "call_controls/call_controls_state.h"
#include "platform/tray.h"

namespace tuvimo::call_controls {

// The tray menu's handles that the sync updates (texts, enabled and checked states, the two device
// submenus). Stored once by the setup step.
struct CallControlsRuntime {
  platform::Tray* tray = nullptr;  // the tray that owns the handles
  std::vector<platform::MenuHandle> status_items;  // online, idle, dnd, invisible
  // What each device submenu was last built from; "-" until the first sync builds both.
  std::string input_device_marker;
  std::string output_device_marker;
  platform::MenuHandle show = 0, mute = 0, deafen = 0, camera = 0, leave = 0, settings = 0, quit = 0;
  platform::MenuHandle status_submenu = 0, input_device_submenu = 0, output_device_submenu = 0;
};

struct CallControlsRecord {
  std::mutex mutex;
  std::optional<CallControlsRuntime> runtime;
};

// Element 0 of each list is "" (the system default); element n the id behind entry n.
struct DeviceMenuIds {
  std::mutex mutex;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

struct LastState {
  std::mutex mutex;
  std::optional<CallControlsState> state;
};

CallControlsRecord& call_controls_runtime();
DeviceMenuIds& device_menu_ids();
LastState& last_call_state();

}  // namespace tuvimo::call_controls
