#pragma once
// The notification-area icon with its menu. Menus are built from handles: items, check items,
// separators and submenus first, then the menu that holds them, then the icon that shows it.
// Main thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::platform {

struct TrayImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, not premultiplied
};

// A menu entry or a whole menu; 0 is never a valid handle.
using MenuHandle = std::uint32_t;

enum class MenuEntryKind { Item, CheckItem, Separator, Submenu };

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Up, Down };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Up;
};

struct TrayIconSpec {
  std::string id;
  TrayImage image;
  std::string tooltip;
  MenuHandle menu = 0;
  bool menu_on_left_click = true;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// What a menu shows, for checks and for callers that look entries up by id.
struct MenuEntryState {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string id;  // "" for separators and submenus
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuEntryState> children;  // submenus
};

struct TrayIconState {
  std::string id;
  std::string tooltip;
  bool visible = false;
  bool menu_on_left_click = true;
  std::vector<MenuEntryState> menu;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // False where the desktop has no notification area; creating an icon then fails.
  virtual bool available() const = 0;

  virtual std::expected<MenuHandle, std::string> create_item(std::string id, std::string text, bool enabled) = 0;
  virtual std::expected<MenuHandle, std::string> create_check_item(std::string id, std::string text, bool enabled,
                                                                   bool checked) = 0;
  virtual std::expected<MenuHandle, std::string> create_separator() = 0;
  virtual std::expected<MenuHandle, std::string> create_submenu(std::string text, bool enabled,
                                                                std::span<const MenuHandle> entries) = 0;
  virtual std::expected<MenuHandle, std::string> create_menu(std::span<const MenuHandle> entries) = 0;
  virtual std::expected<void, std::string> create_icon(TrayIconSpec spec) = 0;

  // Calls `appeared` once, on the main thread, when a notification area shows up later (a panel
  // started after us at login). Replaces an earlier watch; the watch ends once it has fired.
  virtual void watch_for_host(std::function<void()> appeared) = 0;

  // Called with the item's id whenever an item of any tray menu is chosen.
  virtual void set_menu_listener(std::function<void(const std::string& id)> listener) = 0;

  virtual std::expected<void, std::string> set_text(MenuHandle entry, std::string text) = 0;
  virtual std::expected<void, std::string> set_enabled(MenuHandle entry, bool enabled) = 0;
  virtual std::expected<void, std::string> set_checked(MenuHandle entry, bool checked) = 0;
  // Replaces what a submenu holds. Entries it held and no longer holds are released: their
  // handles become unknown.
  virtual std::expected<void, std::string> set_submenu_entries(MenuHandle submenu, std::span<const MenuHandle> entries) = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string_view icon_id, std::string tooltip) = 0;

  virtual std::optional<TrayIconState> icon(std::string_view icon_id) const = 0;
  // Chooses the enabled item with the id in the icon's menu as a click would; false when none.
  virtual bool activate(std::string_view icon_id, std::string_view item_id) = 0;
};

// The desktop's notification area (needs the GUI application object to exist).
std::unique_ptr<Tray> make_system_tray();

}  // namespace tuvimo::platform
