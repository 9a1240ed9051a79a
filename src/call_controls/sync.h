#pragma once
// Brings the tray menu, its tooltip and the taskbar buttons in line with a synced call state, and
// turns the device submenus' entries back into device ids. UI thread.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "call_controls/call_controls_state.h"
#include "call_controls/runtime.h"
#include "platform/tray.h"

namespace tuvimo::call_controls {

inline constexpr std::string_view kTrayIconId = "tuvimo-tray";
inline constexpr std::string_view kCallControlEvent = "tuvimo://call-control";
inline constexpr std::size_t kMaxDeviceEntries = 20;

struct SyncTargets {
  CallControlsRecord& handles = call_controls_runtime();
  DeviceMenuIds& ids = device_menu_ids();
  LastState& last = last_call_state();
  // The tray that shows the icon "tuvimo-tray" (null: no tooltip).
  platform::Tray* tray = nullptr;
  // The taskbar buttons' refresh, run at once with a copy of the state.
  std::function<void(const CallControlsState&)> refresh_taskbar;
};

void sync_call_controls(const CallControlsState& state, SyncTargets targets);

// Rebuilds a device submenu: the system-default entry, a separator when `devices` is not empty,
// then at most twenty devices. Answers the ids behind the entries (element 0 is "").
std::vector<std::string> build_device_submenu(platform::Tray& tray, platform::MenuHandle submenu, std::string_view kind,
                                              std::span<const AudioDevice> devices, const std::string& selected,
                                              const std::string& default_text);

// The action of the device entry "<kind>-device:<number>" ("select-<kind>-device:<id>"), or none
// for a malformed or out-of-range number.
std::optional<std::string> device_selection(DeviceMenuIds& ids, std::string_view kind, std::string_view number);

}  // namespace tuvimo::call_controls
