#include "framework/windows/spare_window.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace tuvimo::framework {
namespace {

// After the main page has loaded, its start (session restore, the first requests, the sign-in
// screen's animations) has calmed down well within this; the spare's page load then competes with
// nothing the user waits for. After a take-over, the window just drawn has the first second.
constexpr SpareDelays kDefaultDelays{15'000, 1'000};

}  // namespace

WindowConfig spare_window_config() {
  WindowConfig config;
  config.label = std::string(kSpareWindowLabel);
  config.url = "index.html";
  config.title = "Tuvimo";
  config.width = 360;
  config.height = 200;
  config.decorations = false;
  config.shadow = false;
  config.transparent = true;
  config.skip_taskbar = true;
  config.visible = false;
  config.focus = false;
  return config;
}

bool spare_can_become(const WindowConfig& requested) {
  const WindowConfig spare = spare_window_config();
  return requested.label != spare.label && requested.url == spare.url && requested.decorations == spare.decorations &&
         requested.transparent == spare.transparent && requested.skip_taskbar == spare.skip_taskbar &&
         requested.visible == spare.visible && requested.focus == spare.focus &&
         requested.focusable == spare.focusable && !requested.maximized && !requested.background_color;
}

std::optional<SpareDelays> spare_window_delays_from(std::string_view test_switch) {
  if (test_switch.empty()) return kDefaultDelays;
  if (test_switch == "off") return std::nullopt;
  int ms = -1;
  const auto [end, error] = std::from_chars(test_switch.data(), test_switch.data() + test_switch.size(), ms);
  if (error != std::errc() || end != test_switch.data() + test_switch.size() || ms < 0) {
    std::fprintf(stderr, "[Shell] TUVIMO_TEST_SPARE_WINDOW is neither \"off\" nor a delay in milliseconds: %.*s\n",
                 static_cast<int>(test_switch.size()), test_switch.data());
    return kDefaultDelays;
  }
  return SpareDelays{ms, ms};
}

std::optional<SpareDelays> spare_window_delays() {
#ifdef TUVIMO_TEST_BUILD
  const char* text = std::getenv("TUVIMO_TEST_SPARE_WINDOW");
  return spare_window_delays_from(text ? std::string_view(text) : std::string_view());
#else
  return kDefaultDelays;
#endif
}

}  // namespace tuvimo::framework
