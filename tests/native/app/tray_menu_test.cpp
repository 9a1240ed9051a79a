// The tray menu as the recording tray receives it, and what its two listeners do.

#include <gtest/gtest.h>

#include "app/tray/tray_menu.h"
#include "platform/fake/fake_tray.h"
#include "app/fake_application.h"

namespace tuvimo::app::tray {
namespace {

using platform::MenuEntryKind;
using platform::MenuEntryState;
using testing::FakeApplication;

struct Expected {
  MenuEntryKind kind;
  std::string id;
  std::string text;
  bool enabled;
};

void expect_entries(const std::vector<MenuEntryState>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].enabled, want[i].enabled);
    EXPECT_FALSE(got[i].checked);
  }
}

TEST(TrayMenu, EntriesIdsLabelsAndStatesAsBuilt) {
  platform::fake::RecordingTray tray;
  FakeApplication app;
  auto menu = build_tray_menu(tray);
  ASSERT_TRUE(menu) << menu.error();
  ASSERT_TRUE(build_tray_icon(tray, menu->menu, app));

  auto icon = tray.icon("tuvimo-tray");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->tooltip, "Tuvimo");
  EXPECT_FALSE(icon->menu_on_left_click);
  using K = MenuEntryKind;
  expect_entries(icon->menu, {
                                 {K::Item, "show", "Показать Tuvimo", true},
                                 {K::Separator, "", "", true},
                                 {K::CheckItem, "mute", "Микрофон", false},
                                 {K::CheckItem, "deafen", "Звук", false},
                                 {K::CheckItem, "camera", "Камера", false},
                                 {K::Item, "leave", "Покинуть звонок", false},
                                 {K::Submenu, "", "Микрофон", true},
                                 {K::Submenu, "", "Устройство вывода", true},
                                 {K::Separator, "", "", true},
                                 {K::Submenu, "", "Статус", true},
                                 {K::Item, "settings", "Настройки", true},
                                 {K::Separator, "", "", true},
                                 {K::Item, "quit", "Выход", true},
                             });
  EXPECT_TRUE(icon->menu[6].children.empty());
  EXPECT_TRUE(icon->menu[7].children.empty());
  expect_entries(icon->menu[9].children, {
                                             {K::CheckItem, "status-online", "В сети", true},
                                             {K::CheckItem, "status-idle", "Неактивен", true},
                                             {K::CheckItem, "status-dnd", "Не беспокоить", true},
                                             {K::CheckItem, "status-invisible", "Невидимый", true},
                                         });

  // Items first, then submenus, separators and the menu; the icon last.
  const std::vector<std::string> order = {
      "item show",          "check_item mute",        "check_item deafen",   "check_item camera",
      "item leave",         "check_item status-online", "check_item status-idle", "check_item status-dnd",
      "check_item status-invisible", "submenu Статус",  "submenu Микрофон",    "submenu Устройство вывода",
      "item settings",      "item quit",              "separator",           "separator",
      "separator",          "menu",                   "menu_listener",       "icon tuvimo-tray"};
  EXPECT_EQ(tray.calls, order);

  // The handles the call controls keep point at those entries.
  EXPECT_EQ(menu->handles.tray, &tray);
  EXPECT_EQ(menu->handles.status_items.size(), 4u);
  EXPECT_EQ(menu->handles.input_device_marker, "-");
  EXPECT_EQ(menu->handles.output_device_marker, "-");
  ASSERT_TRUE(tray.set_text(menu->handles.leave, "Leave call"));
  ASSERT_TRUE(tray.set_submenu_entries(menu->handles.input_device_submenu, {}));
  EXPECT_EQ(tray.icon("tuvimo-tray")->menu[5].text, "Leave call");
}

TEST(TrayMenu, AFailingEntryStopsTheBuildWithItsError) {
  for (const char* call : {"item show", "check_item status-dnd", "submenu Статус", "separator", "menu"}) {
    SCOPED_TRACE(call);
    platform::fake::RecordingTray tray;
    tray.fail_on(call, "no more handles");
    auto menu = build_tray_menu(tray);
    ASSERT_FALSE(menu);
    EXPECT_EQ(menu.error(), "no more handles");
    EXPECT_EQ(tray.calls.back(), call);
  }
}

TEST(TrayMenu, IconFailsWithoutANotificationArea) {
  platform::fake::RecordingTray tray;
  tray.set_available(false);
  FakeApplication app;
  auto menu = build_tray_menu(tray);
  ASSERT_TRUE(menu);
  auto icon = build_tray_icon(tray, menu->menu, app);
  ASSERT_FALSE(icon);
  EXPECT_FALSE(tray.icon("tuvimo-tray"));
}

TEST(TrayMenu, MenuItemsActAsTheirIdsSay) {
  struct Case {
    std::string id;
    std::vector<std::string> window_calls;
    std::optional<std::string> action;
    std::optional<int> exit_code;
  };
  const std::vector<std::string> show = {"main.show", "main.unminimize", "main.set_focus"};
  const std::vector<Case> cases = {
      {"show", show, std::nullopt, std::nullopt},
      {"quit", {}, std::nullopt, 0},
      {"settings", show, "open-settings", std::nullopt},
      {"mute", {}, "toggle-mute", std::nullopt},
      {"deafen", {}, "toggle-deafen", std::nullopt},
      {"camera", {}, "toggle-camera", std::nullopt},
      {"leave", {}, "leave-call", std::nullopt},
      {"status-online", {}, "set-status-online", std::nullopt},
      {"status-idle", {}, "set-status-idle", std::nullopt},
      {"status-dnd", {}, "set-status-dnd", std::nullopt},
      {"status-invisible", {}, "set-status-invisible", std::nullopt},
      {"Show", {}, std::nullopt, std::nullopt},
      {"status-away", {}, std::nullopt, std::nullopt},
      {"", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("id \"" + c.id + "\"");
    platform::fake::RecordingTray tray;
    FakeApplication app;
    app.add_window("main").visible = false;
    auto menu = build_tray_menu(tray);
    ASSERT_TRUE(menu && build_tray_icon(tray, menu->menu, app));
    tray.send_menu_event(c.id);
    EXPECT_EQ(app.calls, c.window_calls);
    EXPECT_EQ(app.exit_code, c.exit_code);
    if (c.action) {
      ASSERT_EQ(app.emitted.size(), 1u);
      EXPECT_EQ(app.emitted[0].first, "tuvimo://call-control");
      EXPECT_EQ(app.emitted[0].second, *c.action);
    } else {
      EXPECT_TRUE(app.emitted.empty());
    }
  }
}

TEST(TrayMenu, OnlyAReleasedLeftClickBringsMainForward) {
  using platform::TrayButton;
  using platform::TrayButtonState;
  using platform::TrayIconEventKind;
  struct Case {
    platform::TrayIconEvent event;
    bool shows;
  };
  const std::vector<Case> cases = {
      {{TrayIconEventKind::Click, TrayButton::Left, TrayButtonState::Up}, true},
      {{TrayIconEventKind::Click, TrayButton::Left, TrayButtonState::Down}, false},
      {{TrayIconEventKind::Click, TrayButton::Right, TrayButtonState::Up}, false},
      {{TrayIconEventKind::Click, TrayButton::Middle, TrayButtonState::Up}, false},
      {{TrayIconEventKind::DoubleClick, TrayButton::Left, TrayButtonState::Up}, false},
      {{TrayIconEventKind::Enter, TrayButton::Left, TrayButtonState::Up}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    platform::fake::RecordingTray tray;
    FakeApplication app;
    app.add_window("main").visible = false;
    auto menu = build_tray_menu(tray);
    ASSERT_TRUE(menu && build_tray_icon(tray, menu->menu, app));
    tray.send_icon_event("tuvimo-tray", cases[i].event);
    EXPECT_EQ(app.window("main")->is_visible(), cases[i].shows);
  }
  // Without `main` a click does nothing.
  platform::fake::RecordingTray tray;
  FakeApplication app;
  on_tray_icon_event(app, {TrayIconEventKind::Click, TrayButton::Left, TrayButtonState::Up});
  EXPECT_TRUE(app.calls.empty());
}

TEST(TrayMenu, IconImageIsABlueRoundedSquareWithAWhiteCentre) {
  const auto image = tray_icon_image();
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  ASSERT_EQ(image.rgba.size(), 32u * 32 * 4);
  auto pixel = [&](int x, int y) { return &image.rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);  // rounded corner: transparent
  EXPECT_EQ(pixel(16, 16)[0], 255);  // the dot
  EXPECT_EQ(pixel(16, 16)[3], 255);
  EXPECT_EQ(pixel(16, 3)[2], 0xFF);  // blue above the mark
  EXPECT_LT(pixel(16, 3)[0], 0x40);
  EXPECT_GT(pixel(27, 16)[0], 0xC0);  // the outer arc on the right
}

}  // namespace
}  // namespace tuvimo::app::tray
