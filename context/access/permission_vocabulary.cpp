#include "context/access/permission_vocabulary.h"

#include <algorithm>

#include "context/access/url_scopes.h"

namespace tuvimo::context::access {
namespace {

using sv = std::string_view;

// Commands of each service. The order matters only where a default set takes every command:
// it is the order of the set's members (and so of the fetch scopes' numbers).
constexpr sv kAutostart[] = {"disable", "enable", "is_enabled"};
constexpr sv kApp[] = {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
                       "fetch_data_store_identifiers", "identifier", "name", "register_listener",
                       "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
                       "supports_multiple_windows", "framework_version", "version"};
constexpr sv kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr sv kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr sv kMenu[] = {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                        "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr sv kPath[] = {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                        "resolve_directory"};
constexpr sv kResources[] = {"close"};
constexpr sv kTray[] = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                        "set_title", "set_tooltip", "set_visible"};
constexpr sv kWebview[] = {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
                           "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
                           "set_webview_background_color", "set_webview_focus", "set_webview_position",
                           "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
                           "webview_position", "webview_show", "webview_size"};
constexpr sv kWindow[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
    "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
    "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
    "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme", "title",
    "toggle_maximize", "unmaximize", "unminimize"};
constexpr sv kDeepLink[] = {"get_current", "is_registered", "register", "unregister"};
constexpr sv kHttp[] = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};
constexpr sv kNotification[] = {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                                "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                                "permission_state", "register_action_types", "register_listener",
                                "remove_active", "remove_listener", "request_permission", "show"};
constexpr sv kOpener[] = {"open_path", "open_url", "reveal_item_in_dir"};
constexpr sv kProcess[] = {"exit", "restart"};
constexpr sv kUpdater[] = {"check", "download", "download_and_install", "install"};
constexpr sv kWindowState[] = {"filename", "restore_state", "save_window_state"};

// Default sets that hold only some commands' "allow-" permissions, in set order.
constexpr sv kAppDefault[] = {"version", "name", "framework_version", "identifier", "bundle_type",
                              "register_listener", "remove_listener", "supports_multiple_windows"};
constexpr sv kWebviewDefault[] = {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
constexpr sv kWindowDefault[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
    "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
    "activity_name", "scene_identifier", "internal_toggle_maximize"};
constexpr sv kDeepLinkDefault[] = {"get_current"};
constexpr sv kOpenerDefault[] = {"open_url", "reveal_item_in_dir"};

constexpr sv kCoreDefaultSets[] = {"core:path:default",     "core:event:default", "core:window:default",
                                   "core:webview:default",  "core:app:default",   "core:image:default",
                                   "core:resources:default", "core:menu:default",  "core:tray:default"};
constexpr sv kDefaultUrls = "allow-default-urls";
constexpr sv kOpenerDefaultExtra[] = {kDefaultUrls};

struct ServiceSpec {
  sv name;
  std::span<const sv> commands;
  bool default_every_command;           // the default set allows every command, in table order
  std::span<const sv> default_commands;  // otherwise these, in set order
  std::span<const sv> default_extra;     // further set members, by identifier
};

constexpr ServiceSpec kServices[] = {
    {"autostart", kAutostart, true, {}, {}},
    {"core", {}, false, {}, kCoreDefaultSets},
    {"core:app", kApp, false, kAppDefault, {}},
    {"core:event", kEvent, true, {}, {}},
    {"core:image", kImage, true, {}, {}},
    {"core:menu", kMenu, true, {}, {}},
    {"core:path", kPath, true, {}, {}},
    {"core:resources", kResources, true, {}, {}},
    {"core:tray", kTray, true, {}, {}},
    {"core:webview", kWebview, false, kWebviewDefault, {}},
    {"core:window", kWindow, false, kWindowDefault, {}},
    {"deep-link", kDeepLink, false, kDeepLinkDefault, {}},
    {"http", kHttp, true, {}, {}},
    {"notification", kNotification, true, {}, {}},
    {"opener", kOpener, false, kOpenerDefault, kOpenerDefaultExtra},
    {"process", kProcess, true, {}, {}},
    {"updater", kUpdater, true, {}, {}},
    {"window-state", kWindowState, true, {}, {}},
};

constexpr bool ascending_names() {
  for (std::size_t i = 1; i < std::size(kServices); ++i) {
    if (!(kServices[i - 1].name < kServices[i].name)) return false;
  }
  return true;
}
static_assert(std::size(kServices) == 18 && ascending_names());

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string out(prefix);
  for (char c : command) out += c == '_' ? '-' : c;
  return out;
}

std::string command_key(std::string_view service, std::string_view command) {
  if (service.starts_with("core:")) service.remove_prefix(5);
  return "plugin:" + std::string(service) + "|" + std::string(command);
}

std::vector<ServicePermissions> build_permission_vocabulary() {
  std::vector<ServicePermissions> out;
  out.reserve(std::size(kServices));
  for (const ServiceSpec& spec : kServices) {
    ServicePermissions service;
    service.service = spec.name;
    service.default_set.identifier = "default";
    for (sv command : spec.commands) {
      PermissionEntry allow{permission_identifier("allow-", command), {std::string(command)}, {}, {}, {}};
      PermissionEntry deny{permission_identifier("deny-", command), {}, {std::string(command)}, {}, {}};
      service.permissions.emplace(allow.identifier, std::move(allow));
      service.permissions.emplace(deny.identifier, std::move(deny));
    }
    for (sv command : spec.default_every_command ? spec.commands : spec.default_commands) {
      service.default_set.permissions.push_back(permission_identifier("allow-", command));
    }
    for (sv member : spec.default_extra) service.default_set.permissions.emplace_back(member);
    if (spec.name == "opener") {
      service.permissions.emplace(
          std::string(kDefaultUrls),
          PermissionEntry{std::string(kDefaultUrls), {}, {}, url_entries(opener_patterns()), std::nullopt});
    }
    out.push_back(std::move(service));
  }
  return out;
}

std::vector<std::string> all_command_keys(std::span<const ServicePermissions> vocabulary) {
  std::vector<std::string> keys;
  for (const ServicePermissions& service : vocabulary) {
    for (const auto& [id, entry] : service.permissions) {
      for (const std::string& command : entry.commands_allowed) keys.push_back(command_key(service.service, command));
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace tuvimo::context::access
