#include "app/window_events.h"

namespace tuvimo::app {

void on_window_event(framework::Application&, framework::Window&, framework::WindowEvent&) {}

}  // namespace tuvimo::app
