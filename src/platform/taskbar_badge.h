#pragma once
// The unread badge on the desktop: the count on the application's launcher entry (the Unity
// LauncherEntry signal that the docks and task managers of several desktops follow) and, where no
// launcher shows counts, a badge image drawn over a window's icon.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::platform {

// 8-bit RGBA pixels, rows top to bottom, not premultiplied.
struct BadgeImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

class TaskbarBadge {
 public:
  virtual ~TaskbarBadge() = default;
  // Decodes image bytes; the format is recognised from the leading bytes. The error is the
  // decoder's own message.
  virtual std::expected<BadgeImage, std::string> decode(std::span<const std::uint8_t> bytes) = 0;
  // Whether a top-level window of that label exists (the framework names windows after their label).
  virtual bool has_window(std::string_view label) = 0;
  // Whether a launcher that shows entry counts runs on this desktop.
  virtual bool launcher_shows_counts() = 0;
  // The count on the application's launcher entry; none or 0 hides it. Succeeds without a session
  // bus: then nothing can show it.
  virtual std::expected<void, std::string> set_launcher_count(std::optional<std::int64_t> count) = 0;
  // Draws the badge over the bottom-right quarter of the window's own icon; null brings the plain
  // icon back.
  virtual std::expected<void, std::string> set_window_badge(std::string_view label, const BadgeImage* badge) = 0;
};

// The desktop's badge, on the session bus and the windows of this process. The launcher entry is
// "application://" + the application's desktop file name + ".desktop".
std::unique_ptr<TaskbarBadge> make_system_taskbar_badge();

}  // namespace tuvimo::platform
