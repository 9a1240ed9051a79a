#pragma once
// The tray icon "tuvimo-tray" and its menu: built-in Russian labels until the web client sends
// its own, and the two listeners.

#include <expected>
#include <string>
#include <string_view>

#include "app/tray/call_controls_runtime.h"
#include "framework/application.h"
#include "platform/tray.h"

namespace tuvimo::app::tray {

inline constexpr std::string_view kTrayIconId = "tuvimo-tray";
inline constexpr std::string_view kTrayTooltip = "Tuvimo";

// Builds the items, the submenus and the menu, in that order. The handles come back in the shape
// the call controls keep (the markers set to "-").
struct TrayMenu {
  platform::MenuHandle menu = 0;
  CallControlsRuntime handles;
};
std::expected<TrayMenu, std::string> build_tray_menu(platform::Tray& tray);

// Builds the icon with the menu and hooks both listeners to the application.
std::expected<void, std::string> build_tray_icon(platform::Tray& tray, platform::MenuHandle menu,
                                                 framework::Application& app);

// The icon drawn into the notification area: 32 x 32, a blue rounded square with a white dot
// between two pairs of arcs.
platform::TrayImage tray_icon_image();

// A chosen menu item.
void on_tray_menu_event(framework::Application& app, std::string_view id);
// A click on the icon: only a released left button does something.
void on_tray_icon_event(framework::Application& app, const platform::TrayIconEvent& event);

}  // namespace tuvimo::app::tray
