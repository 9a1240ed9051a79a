#pragma once
// The visible top-level windows of the desktop, and the icons their processes show.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvimo::platform {

struct TopWindow {
  std::uint32_t pid = 0;  // 0 when the window names no process
  std::string title;      // UTF-8, possibly empty
};

class AppWindows {
 public:
  virtual ~AppWindows() = default;
  // Visible top-level windows, topmost first; whatever was read before a failure.
  virtual std::vector<TopWindow> visible_windows() = 0;
  // The icon of the executable at `exe_path` (run as process `pid`) as standard Base64 of a PNG
  // image; none when there is none.
  virtual std::optional<std::string> icon_png_base64(const std::string& exe_path, std::uint32_t pid) = 0;
};

std::unique_ptr<AppWindows> make_system_app_windows();

}  // namespace tuvimo::platform
