// Which requested windows the spare window may become, and the test switch of its delays.

#include <gtest/gtest.h>

#include <functional>

#include "audio_window/audio_window.h"
#include "framework/windows/spare_window.h"
#include "message_menu/message_menu.h"

namespace tuvimo::framework {
namespace {

// The two extra windows the client asks for are what the spare is kept for: a change to either
// that the spare cannot take must show here, not as a slow window.
TEST(SpareWindow, BecomesEitherExtraWindow) {
  EXPECT_TRUE(spare_can_become(audio_window::window_config(100)));
  EXPECT_TRUE(spare_can_become(message_menu::window_config("message-menu-a1")));
}

TEST(SpareWindow, RefusesWhatTheWindowSystemFixesAtCreation) {
  const struct {
    const char* what;
    std::function<void(WindowConfig&)> change;
  } cases[] = {
      {"decorated", [](WindowConfig& c) { c.decorations = true; }},
      {"opaque", [](WindowConfig& c) { c.transparent = false; }},
      {"on the taskbar", [](WindowConfig& c) { c.skip_taskbar = false; }},
      {"shown at once", [](WindowConfig& c) { c.visible = true; }},
      {"focused at once", [](WindowConfig& c) { c.focus = true; }},
      {"never focusable", [](WindowConfig& c) { c.focusable = false; }},
      {"maximised", [](WindowConfig& c) { c.maximized = true; }},
      {"a background colour", [](WindowConfig& c) { c.background_color = Rgba{1, 2, 3, 255}; }},
      {"another page", [](WindowConfig& c) { c.url = "other.html"; }},
      {"the spare's own label", [](WindowConfig& c) { c.label = std::string(kSpareWindowLabel); }},
  };
  for (const auto& c : cases) {
    WindowConfig requested = message_menu::window_config("message-menu-a1");
    c.change(requested);
    EXPECT_FALSE(spare_can_become(requested)) << c.what;
  }
}

TEST(SpareWindow, TakesWhatCanChangeLater) {
  WindowConfig requested = audio_window::window_config(100);
  requested.title = "other";
  requested.width = 1000;
  requested.x = 10;
  requested.y = 20;
  requested.always_on_top = false;
  requested.resizable = false;
  requested.drag_drop_enabled = false;
  EXPECT_TRUE(spare_can_become(requested));
}

TEST(SpareWindow, TestSwitchOfTheDelays) {
  const auto defaults = spare_window_delays_from("");
  ASSERT_TRUE(defaults);
  EXPECT_GT(defaults->after_main_loaded_ms, 0);
  EXPECT_GT(defaults->after_take_over_ms, 0);
  EXPECT_FALSE(spare_window_delays_from("off"));
  const auto quick = spare_window_delays_from("250");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->after_main_loaded_ms, 250);
  EXPECT_EQ(quick->after_take_over_ms, 250);
  // Text that is no delay keeps the defaults (and says so in the log).
  for (const char* bad : {"-5", "12x", "soon", " 10"}) {
    const auto read = spare_window_delays_from(bad);
    ASSERT_TRUE(read) << bad;
    EXPECT_EQ(read->after_main_loaded_ms, defaults->after_main_loaded_ms) << bad;
  }
}

}  // namespace
}  // namespace tuvimo::framework
