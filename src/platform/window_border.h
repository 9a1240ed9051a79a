#pragma once
// The border the window system draws around a frameless window (on some desktops a thin coloured
// line even without a frame). The floating audio player asks for none.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace tuvimo::platform {

class WindowBorder {
 public:
  virtual ~WindowBorder() = default;
  // Removes the border colour of the native top-level window. The error is the system's text.
  virtual std::expected<void, std::string> clear_border_colour(std::uint64_t native_window) = 0;
};

std::unique_ptr<WindowBorder> make_system_window_border();

}  // namespace tuvimo::platform
