#include "screen_capture/capture_stop.h"

#include "screen_capture/capture_session.h"

namespace tuvimo::screen_capture {

void stop_native_screen_capture() { capture_sessions().stop(); }

}  // namespace tuvimo::screen_capture
