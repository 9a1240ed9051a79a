#pragma once
// Test commands of the tray (test builds with TUVIMO_TEST_HOOKS=1 only):
// "tuvimo_test_tray_state" answers the tray icon and its menu as the desktop shows them, or null;
// "tuvimo_test_tray_activate" {id} chooses the menu item as a click would and answers whether one
// was chosen.

#include "framework/ipc/invocation.h"

namespace tuvimo::app::tray {

bool handle_tray_test_command(framework::Invocation& invocation);

}  // namespace tuvimo::app::tray
