// The setup step against the recording tray, and the window events of `main` it turns on.

#include <gtest/gtest.h>

#include "app/launch/pending_launch_args.h"
#include "app/setup.h"
#include "app/tray/call_controls_runtime.h"
#include "app/window_events.h"
#include "platform/fake/fake_taskbar_call_buttons.h"
#include "platform/fake/fake_tray.h"
#include "app/fake_application.h"

namespace tuvimo::app {
namespace {

using testing::FakeApplication;

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    close_to_tray().store(false);
    (void)launch::pending_launch_args().take();
    std::lock_guard lock(tray::call_controls_runtime().mutex);
    tray::call_controls_runtime().runtime.reset();
  }
  void TearDown() override { SetUp(); }

  SetupPlatform parts() {
    SetupPlatform p;
    p.tray = &tray;
    p.taskbar = &taskbar;
    p.install_crash_handlers = [this](framework::Application&) { order.push_back("crash"); };
    p.set_identity = [this](std::string_view id) -> std::expected<void, std::string> {
      order.push_back("identity " + std::string(id));
      return std::unexpected(std::string("ignored"));
    };
    return p;
  }

  std::string run(FakeApplication& app, SetupPlatform p) {
    ::testing::internal::CaptureStdout();
    auto done = setup_app_with(app, p);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return out;
  }

  platform::fake::RecordingTray tray;
  platform::fake::FakeTaskbarCallButtons taskbar;
  std::vector<std::string> order;
};

TEST_F(SetupTest, NormalStartFindsMainBuildsTheTrayAndTurnsOnCloseToTray) {
  FakeApplication app;
  app.add_window("main");
  const std::string out = run(app, parts());
  EXPECT_EQ(order, (std::vector<std::string>{"crash", "identity com.tuvimo.app"}));
  EXPECT_EQ(out,
            "[App] Window found, title set to: Tuvimo\n"
            "[App] Быстрое управление звонком готово (трей и кнопки миниатюры)\n"
            "[App] Initialized with product name: Tuvimo\n");
  EXPECT_EQ(app.window("main")->title(), "Tuvimo");
  EXPECT_TRUE(app.created.empty());
  EXPECT_TRUE(tray.icon("tuvimo-tray"));
  EXPECT_EQ(taskbar.installs, std::vector<std::string>{"main"});
  EXPECT_TRUE(close_to_tray().load());
  EXPECT_EQ(running_application(), &app);

  std::lock_guard lock(tray::call_controls_runtime().mutex);
  const auto& stored = tray::call_controls_runtime().runtime;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status_items.size(), 4u);
  EXPECT_EQ(stored->input_device_marker, "-");
  EXPECT_NE(stored->quit, 0u);

  // A taskbar button hands its action to the web client.
  taskbar.press("toggle-mute");
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].first, "tuvimo://call-control");
  EXPECT_EQ(app.emitted[0].second, "toggle-mute");
}

TEST_F(SetupTest, CreatesAMissingMainAsConfigured) {
  FakeApplication app;
  const std::string out = run(app, parts());
  ASSERT_EQ(app.created.size(), 1u);
  const auto& c = app.created[0];
  EXPECT_EQ(c.label, "main");
  EXPECT_EQ(c.url, "index.html");
  EXPECT_EQ(c.title, "Tuvimo");
  EXPECT_EQ(c.width, 1200);
  EXPECT_EQ(c.height, 800);
  EXPECT_EQ(c.min_width, 800);
  EXPECT_EQ(c.min_height, 600);
  EXPECT_TRUE(c.resizable);
  EXPECT_FALSE(c.decorations);
  ASSERT_TRUE(c.background_color);
  EXPECT_EQ(c.background_color->r, 15);
  EXPECT_EQ(c.background_color->g, 20);
  EXPECT_EQ(c.background_color->b, 25);
  EXPECT_EQ(c.background_color->a, 255);
  EXPECT_TRUE(out.starts_with("[App] Window created successfully\n")) << out;
}

TEST_F(SetupTest, AMainThatCannotBeCreatedFailsTheStart) {
  FakeApplication app;
  app.fail_create = "no display";
  auto p = parts();
  auto done = setup_app_with(app, p);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Failed to create window: no display");
}

TEST_F(SetupTest, AFailedTrayLeavesCloseToTrayOffAndTheTaskbarUnhooked) {
  struct Case {
    const char* name;
    std::function<void(platform::fake::RecordingTray&, SetupPlatform&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no notification area", [](auto& t, auto&) { t.set_available(false); },
       "the desktop has no notification area (system tray)"},
      {"an item fails", [](auto& t, auto&) { t.fail_on("item quit", "item refused"); }, "item refused"},
      {"the icon fails", [](auto& t, auto&) { t.fail_on("icon", "icon refused"); }, "icon refused"},
      {"test switch", [](auto&, auto& p) { p.fail_tray = true; }, "the tray is turned off by a test switch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    platform::fake::RecordingTray local;
    platform::fake::FakeTaskbarCallButtons buttons;
    FakeApplication app;
    app.add_window("main");
    auto p = parts();
    p.tray = &local;
    p.taskbar = &buttons;
    c.arrange(local, p);
    const std::string out = run(app, p);
    EXPECT_EQ(out,
              "[App] Window found, title set to: Tuvimo\n"
              "[App] Не удалось создать значок в трее: " + c.error + "\n"
              "[App] Initialized with product name: Tuvimo\n");
    EXPECT_FALSE(close_to_tray().load());
    EXPECT_TRUE(buttons.installs.empty());
    std::lock_guard lock(tray::call_controls_runtime().mutex);
    EXPECT_FALSE(tray::call_controls_runtime().runtime);
  }
}

TEST_F(SetupTest, ANotificationAreaThatAppearsLaterGetsTheTrayAndCloseToTray) {
  FakeApplication app;
  auto& main = app.add_window("main");
  tray.set_available(false);
  run(app, parts());
  EXPECT_FALSE(close_to_tray().load());
  EXPECT_FALSE(tray.icon("tuvimo-tray"));
  ASSERT_TRUE(tray.watching_for_host());

  ::testing::internal::CaptureStdout();
  tray.host_appears();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[App] Быстрое управление звонком готово (трей и кнопки миниатюры)\n");
  EXPECT_TRUE(tray.icon("tuvimo-tray"));
  EXPECT_EQ(taskbar.installs, std::vector<std::string>{"main"});
  EXPECT_TRUE(close_to_tray().load());
  framework::WindowEvent request{framework::WindowEventKind::CloseRequested};
  on_window_event(app, main, request);
  EXPECT_TRUE(request.prevent_default);
  EXPECT_FALSE(main.is_visible());

  // A tray that failed for another reason, or by the test switch, waits for nothing.
  for (bool by_switch : {false, true}) {
    SetUp();
    platform::fake::RecordingTray other;
    FakeApplication again;
    again.add_window("main");
    auto p = parts();
    p.tray = &other;
    if (by_switch) p.fail_tray = true; else other.fail_on("icon", "icon refused");
    run(again, p);
    EXPECT_FALSE(other.watching_for_host()) << by_switch;
  }
}

TEST_F(SetupTest, KeepsTheFirstStartsLaunchSwitchesWholeAndInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/tuvimo", "--tuvimo-action=toggle-mute", "--x", "--tuvimo-chat=42:7"},
       {"--tuvimo-action=toggle-mute", "--tuvimo-chat=42:7"}},
      {{"/usr/bin/tuvimo", "--TUVIMO-ACTION=toggle-mute", "-tuvimo-chat=42", "--Tuvimo-chat=1"}, {}},
      {{"/usr/bin/tuvimo", "--tuvimo-action="}, {"--tuvimo-action="}},
      {{"/usr/bin/tuvimo", "--tuvimo-action=unknown-id"}, {"--tuvimo-action=unknown-id"}},
      {{"/usr/bin/tuvimo", "tuvimo://open/@slug"}, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    FakeApplication app;
    app.add_window("main");
    app.args = c.args;
    run(app, parts());
    EXPECT_EQ(launch::pending_launch_args().take(), c.kept);
  }
}

// --- window events of `main` ---

TEST_F(SetupTest, CloseOfMainHidesOnlyOnceCloseToTrayIsOn) {
  for (bool tray_built : {false, true}) {
    SCOPED_TRACE(tray_built);
    close_to_tray().store(tray_built);
    FakeApplication app;
    auto& main = app.add_window("main");
    framework::WindowEvent request{framework::WindowEventKind::CloseRequested};
    on_window_event(app, main, request);
    EXPECT_EQ(request.prevent_default, tray_built);
    EXPECT_EQ(main.is_visible(), !tray_built);
  }
  // Other windows' close requests are left alone.
  close_to_tray().store(true);
  FakeApplication app;
  for (const char* label : {"floating-audio-player", "message-menu-0123abcd", "Main"}) {
    auto& other = app.add_window(label);
    framework::WindowEvent request{framework::WindowEventKind::CloseRequested};
    on_window_event(app, other, request);
    EXPECT_FALSE(request.prevent_default) << label;
    EXPECT_TRUE(other.is_visible()) << label;
  }
}

TEST_F(SetupTest, DestroyingMainDestroysThePlayerAndEveryMessageMenu) {
  FakeApplication app;
  auto& main = app.add_window("main");
  app.add_window("floating-audio-player");
  app.add_window("message-menu-0123456789abcdef0123456789abcdef");
  app.add_window("message-menu-x");
  app.add_window("other");
  framework::WindowEvent destroyed{framework::WindowEventKind::Destroyed};
  on_window_event(app, main, destroyed);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"destroy floating-audio-player",
                                                 "destroy message-menu-0123456789abcdef0123456789abcdef",
                                                 "destroy message-menu-x"}));
  EXPECT_TRUE(app.window("other"));

  // Nothing else to destroy: nothing happens.
  FakeApplication alone;
  auto& only = alone.add_window("main");
  on_window_event(alone, only, destroyed);
  EXPECT_TRUE(alone.calls.empty());

  // The destruction of another window destroys nothing.
  FakeApplication menus;
  auto& player = menus.add_window("floating-audio-player");
  menus.add_window("message-menu-a");
  on_window_event(menus, player, destroyed);
  EXPECT_TRUE(menus.calls.empty());
}

}  // namespace
}  // namespace tuvimo::app
