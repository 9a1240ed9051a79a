#pragma once
// The message-menu windows: hidden frameless windows in which `main` draws its context menus so
// that they can reach past its edges. `main` prepares one ahead of time and sizes, places, shows,
// hides and destroys it; the command only builds it.

#include <string>
#include <string_view>

#include "audio_window/window_creation_lock.h"
#include "framework/application.h"

namespace tuvimo::message_menu {

using audio_window::WindowDone;
using audio_window::WindowResult;

inline constexpr std::string_view kLabelPrefix = "message-menu-";
inline constexpr std::size_t kMaxLabelLength = 64;

// "message-menu-" followed by ASCII letters, digits or hyphens, at most 64 bytes in all.
bool is_menu_label(std::string_view label);

framework::WindowConfig window_config(std::string label);

// "current webview is not a WebviewWindow" for a caller without a window; "Invalid message menu
// request" for any caller but `main` or a label that is not a menu label.
WindowResult check_request(std::string_view caller_label, std::string_view label);

// Main thread: destroys every message-menu window ("Failed to close previous menu: …" when one
// stays), then builds the new one hidden.
WindowResult replace_windows(framework::Application& app, const std::string& label);

// Main thread: destroys every window whose label begins "message-menu-".
void destroy_windows(framework::Application& app);

// The lock of the message menu's command; created on first use.
audio_window::WindowCreationLock& message_menu_creation_lock();

class MessageMenuFeature {
 public:
  void attach(framework::Application& app);
  // Any thread; answers through `done` on the main thread (or at once for a refused request).
  void create(std::string caller_label, std::string label, WindowDone done);

 private:
  framework::Application* app_ = nullptr;
};

}  // namespace tuvimo::message_menu
