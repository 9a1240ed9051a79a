#pragma once
// Ends a running screen capture and waits for its capture thread; nothing to do when none runs.

namespace tuvimo::screen_capture {

void stop_native_screen_capture();

}  // namespace tuvimo::screen_capture
