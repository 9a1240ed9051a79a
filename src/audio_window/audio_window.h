#pragma once
// The floating audio player: a small frameless window that stays above the others and shows the
// player of `main`, which places, shows and destroys it. The command makes it hidden.

#include <string>
#include <string_view>

#include "audio_window/window_creation_lock.h"
#include "framework/application.h"
#include "platform/window_border.h"

namespace tuvimo::audio_window {

inline constexpr std::string_view kWindowLabel = "floating-audio-player";
inline constexpr double kMinHeight = 40;
inline constexpr double kMaxHeight = 160;

// The window as the command builds it, `height` logical pixels high.
framework::WindowConfig window_config(double height);

// The checks before anything is touched: "current webview is not a WebviewWindow" for a caller
// without a window, "Invalid audio player request" for any window but `main`, "Invalid audio
// player size" for a height that is not finite or outside 40 to 160.
WindowResult check_request(std::string_view caller_label, double height);

// Main thread: destroys an earlier player window, builds the new one hidden and clears its border
// colour (a failure of the latter is ignored).
WindowResult replace_window(framework::Application& app, double height, platform::WindowBorder& border);

// Main thread: destroys the player window when there is one.
void destroy_window(framework::Application& app);

// What the command reaches: holds the application once it is built.
class AudioWindowFeature {
 public:
  explicit AudioWindowFeature(std::unique_ptr<platform::WindowBorder> border);

  // At build, on the main thread, before any command can arrive.
  void attach(framework::Application& app);

  // Any thread. Answers through `done`, on the main thread (or at once for a refused request).
  void create(std::string caller_label, double height, WindowDone done);

 private:
  std::unique_ptr<platform::WindowBorder> border_;
  framework::Application* app_ = nullptr;
};

}  // namespace tuvimo::audio_window
