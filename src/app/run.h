#pragma once
// The process spine: registers the services and handlers, builds the context on its own thread,
// builds the application and hands the main thread to the event loop.

#include <string_view>

#include "framework/application.h"

namespace tuvimo::app {

[[noreturn]] void run(int& argc, char** argv);

// True exactly for the window whose state the window-state service keeps.
bool window_state_filter(std::string_view label);

void on_run_event(framework::Application& app, framework::RunEvent& event);

}  // namespace tuvimo::app
