#pragma once
// The spare window: one hidden window whose page has already loaded the entry script, kept so that
// an extra window asked for later is drawn without loading a page first. It is made once the main
// window's page has settled, never on the start-up path; a request for a window of its shape takes
// it over (the page learns its label then) and a new spare follows a little later.

#include <optional>
#include <string_view>

#include "framework/app_config.h"

namespace tuvimo::framework {

// No page may name a window so: the grants give this label nothing, so the page in the spare can
// call nothing until it has become a window of its own.
inline constexpr std::string_view kSpareWindowLabel = "spare-window";

// The window the spare is made as: hidden, frameless, transparent, left off the taskbar, not
// focused. Whatever else a request asks for is applied when the spare is taken over.
WindowConfig spare_window_config();

// Whether a requested window can be the spare taken over: the same page and the same things the
// window system fixes when a window is made (frame, transparency, taskbar, focus, visibility).
bool spare_can_become(const WindowConfig& requested);

// How long after the main window's page has loaded the first spare is made, and after a take-over
// the next one (milliseconds); none: no spare at all. Test builds read TUVIMO_TEST_SPARE_WINDOW
// ("off", or the delay in milliseconds for both).
struct SpareDelays {
  int after_main_loaded_ms = 0;
  int after_take_over_ms = 0;
};
std::optional<SpareDelays> spare_window_delays();

// The reading of the test switch's text (pure, so it can be tested): empty keeps the defaults.
std::optional<SpareDelays> spare_window_delays_from(std::string_view test_switch);

}  // namespace tuvimo::framework
