#pragma once
#include "framework/application.h"

namespace tuvimo::app {

void on_window_event(framework::Application& app, framework::Window& window, framework::WindowEvent& event);

}  // namespace tuvimo::app
