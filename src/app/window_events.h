#pragma once
// Native window events of `main`: close-to-tray, and the windows that go with `main` when it is
// destroyed.

#include <atomic>

#include "framework/application.h"

namespace tuvimo::app {

// Set once the tray and the taskbar hook exist; never cleared.
std::atomic<bool>& close_to_tray();

void on_window_event(framework::Application& app, framework::Window& window, framework::WindowEvent& event);

// Shows `main`, restores it from the minimized state and gives it the keyboard focus, in that
// order; nothing when it does not exist.
void show_main_window(framework::Application& app, const std::string& activation_token = {});

}  // namespace tuvimo::app
