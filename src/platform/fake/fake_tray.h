#pragma once
// Tray for tests: records every call in order, keeps the menus it was given, lets a test fail a
// chosen call, click the icon and choose menu items.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tray.h"

namespace tuvimo::platform::fake {

class RecordingTray final : public Tray {
 public:
  // Each call is logged as "<call> <id or text>", for example "item show", "check_item mute",
  // "separator", "submenu Статус", "menu", "icon tuvimo-tray".
  std::vector<std::string> calls;

  void set_available(bool available) { available_ = available; }
  // The first later call whose log line begins with `call` fails with `error`.
  void fail_on(std::string call, std::string error) { failure_ = {{std::move(call), std::move(error)}}; }

  std::optional<TrayIconSpec> spec(std::string_view icon_id) const {
    auto it = icons_.find(std::string(icon_id));
    if (it == icons_.end()) return std::nullopt;
    return it->second.spec;
  }
  // The icon's listener, as the desktop would call it.
  void send_icon_event(std::string_view icon_id, TrayIconEvent event) {
    auto it = icons_.find(std::string(icon_id));
    if (it != icons_.end() && it->second.spec.on_icon_event) it->second.spec.on_icon_event(event);
  }
  // The menu listener with any id (also ids no menu holds).
  void send_menu_event(const std::string& id) {
    if (menu_listener_) menu_listener_(id);
  }

  bool available() const override { return available_; }

  void watch_for_host(std::function<void()> appeared) override {
    calls.push_back("watch_for_host");
    host_watch_ = std::move(appeared);
  }
  // A notification area starts: the watch fires once, as the desktop's announcement would.
  void host_appears() {
    available_ = true;
    if (auto watch = std::exchange(host_watch_, nullptr)) watch();
  }
  bool watching_for_host() const { return static_cast<bool>(host_watch_); }

  std::expected<MenuHandle, std::string> create_item(std::string id, std::string text, bool enabled) override {
    return add("item " + id, {MenuEntryKind::Item, id, text, enabled, false, {}}, {});
  }
  std::expected<MenuHandle, std::string> create_check_item(std::string id, std::string text, bool enabled,
                                                           bool checked) override {
    return add("check_item " + id, {MenuEntryKind::CheckItem, id, text, enabled, checked, {}}, {});
  }
  std::expected<MenuHandle, std::string> create_separator() override {
    return add("separator", {MenuEntryKind::Separator, {}, {}, true, false, {}}, {});
  }
  std::expected<MenuHandle, std::string> create_submenu(std::string text, bool enabled,
                                                        std::span<const MenuHandle> entries) override {
    for (MenuHandle h : entries) {
      if (!entries_.contains(h)) return std::unexpected(std::string("unknown menu entry"));
    }
    return add("submenu " + text, {MenuEntryKind::Submenu, {}, text, enabled, false, {}},
               {entries.begin(), entries.end()});
  }
  std::expected<MenuHandle, std::string> create_menu(std::span<const MenuHandle> entries) override {
    for (MenuHandle h : entries) {
      if (!entries_.contains(h)) return std::unexpected(std::string("unknown menu entry"));
    }
    return add("menu", {MenuEntryKind::Submenu, {}, {}, true, false, {}}, {entries.begin(), entries.end()});
  }
  std::expected<void, std::string> create_icon(TrayIconSpec spec) override {
    if (auto failed = check("icon " + spec.id)) return std::unexpected(*failed);
    if (!available_) return std::unexpected(std::string("the desktop has no notification area (system tray)"));
    if (icons_.contains(spec.id)) return std::unexpected("a tray icon with the id `" + spec.id + "` already exists");
    if (spec.menu && !entries_.contains(spec.menu)) return std::unexpected(std::string("unknown menu"));
    const std::string id = spec.id;
    icons_[id] = {std::move(spec)};
    return {};
  }

  void set_menu_listener(std::function<void(const std::string& id)> listener) override {
    calls.push_back("menu_listener");
    menu_listener_ = std::move(listener);
  }

  std::expected<void, std::string> set_text(MenuHandle entry, std::string text) override {
    if (auto failed = check("set_text")) return std::unexpected(*failed);
    auto* e = find(entry);
    if (!e) return std::unexpected(std::string("unknown menu entry"));
    e->state.text = std::move(text);
    return {};
  }
  std::expected<void, std::string> set_enabled(MenuHandle entry, bool enabled) override {
    if (auto failed = check("set_enabled")) return std::unexpected(*failed);
    auto* e = find(entry);
    if (!e) return std::unexpected(std::string("unknown menu entry"));
    e->state.enabled = enabled;
    return {};
  }
  std::expected<void, std::string> set_checked(MenuHandle entry, bool checked) override {
    if (auto failed = check("set_checked")) return std::unexpected(*failed);
    auto* e = find(entry);
    if (!e || e->state.kind != MenuEntryKind::CheckItem) return std::unexpected(std::string("not a check item"));
    e->state.checked = checked;
    return {};
  }
  std::expected<void, std::string> set_submenu_entries(MenuHandle submenu, std::span<const MenuHandle> entries) override {
    if (auto failed = check("set_submenu_entries")) return std::unexpected(*failed);
    auto* e = find(submenu);
    if (!e || e->state.kind != MenuEntryKind::Submenu) return std::unexpected(std::string("not a submenu"));
    for (MenuHandle h : entries) {
      if (!entries_.contains(h) || h == submenu) return std::unexpected(std::string("unknown menu entry"));
    }
    std::vector<MenuHandle> old = std::exchange(e->children, {entries.begin(), entries.end()});
    for (MenuHandle h : old) {
      if (std::find(entries.begin(), entries.end(), h) == entries.end()) release(h);
    }
    return {};
  }
  // How many entries are alive: released ones are gone.
  std::size_t entry_count() const { return entries_.size(); }
  std::expected<void, std::string> set_tooltip(std::string_view icon_id, std::string tooltip) override {
    if (auto failed = check("set_tooltip")) return std::unexpected(*failed);
    auto it = icons_.find(std::string(icon_id));
    if (it == icons_.end()) return std::unexpected("no tray icon with the id `" + std::string(icon_id) + "`");
    it->second.spec.tooltip = std::move(tooltip);
    return {};
  }

  std::optional<TrayIconState> icon(std::string_view icon_id) const override {
    auto it = icons_.find(std::string(icon_id));
    if (it == icons_.end()) return std::nullopt;
    TrayIconState state;
    state.id = it->first;
    state.tooltip = it->second.spec.tooltip;
    state.visible = true;
    state.menu_on_left_click = it->second.spec.menu_on_left_click;
    if (auto m = entries_.find(it->second.spec.menu); m != entries_.end()) state.menu = describe(m->second.children);
    return state;
  }

  bool activate(std::string_view icon_id, std::string_view item_id) override {
    auto state = icon(icon_id);
    if (!state) return false;
    const MenuEntryState* found = find_item(state->menu, item_id);
    if (!found || !found->enabled) return false;
    send_menu_event(std::string(item_id));
    return true;
  }

 private:
  struct Entry {
    MenuEntryState state;
    std::vector<MenuHandle> children;
  };
  struct Icon {
    TrayIconSpec spec;
  };

  std::optional<std::string> check(const std::string& call) {
    calls.push_back(call);
    if (failure_ && call.starts_with(failure_->first)) {
      auto error = failure_->second;
      failure_.reset();
      return error;
    }
    return std::nullopt;
  }

  std::expected<MenuHandle, std::string> add(const std::string& call, MenuEntryState state,
                                             std::vector<MenuHandle> children) {
    if (auto failed = check(call)) return std::unexpected(*failed);
    const MenuHandle handle = next_++;
    entries_[handle] = {std::move(state), std::move(children)};
    return handle;
  }

  Entry* find(MenuHandle handle) {
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : &it->second;
  }

  void release(MenuHandle handle) {
    auto it = entries_.find(handle);
    if (it == entries_.end()) return;
    std::vector<MenuHandle> held = std::move(it->second.children);
    entries_.erase(it);
    for (MenuHandle h : held) release(h);
  }

  std::vector<MenuEntryState> describe(const std::vector<MenuHandle>& handles) const {
    std::vector<MenuEntryState> out;
    for (MenuHandle h : handles) {
      const Entry& entry = entries_.at(h);
      MenuEntryState state = entry.state;
      if (state.kind == MenuEntryKind::Submenu) state.children = describe(entry.children);
      out.push_back(std::move(state));
    }
    return out;
  }

  static const MenuEntryState* find_item(const std::vector<MenuEntryState>& menu, std::string_view id) {
    for (const auto& entry : menu) {
      if (entry.kind == MenuEntryKind::Submenu) {
        if (auto* found = find_item(entry.children, id)) return found;
      } else if (entry.kind != MenuEntryKind::Separator && entry.id == id) {
        return &entry;
      }
    }
    return nullptr;
  }

  bool available_ = true;
  std::optional<std::pair<std::string, std::string>> failure_;
  std::map<MenuHandle, Entry> entries_;
  std::map<std::string, Icon, std::less<>> icons_;
  std::function<void(const std::string&)> menu_listener_;
  std::function<void()> host_watch_;
  MenuHandle next_ = 1;
};

}  // namespace tuvimo::platform::fake
