#include "screen_capture/capture_stop.h"

namespace tuvimo::screen_capture {

// No capture session exists in this build yet, so there is never one to stop.
void stop_native_screen_capture() {}

}  // namespace tuvimo::screen_capture
