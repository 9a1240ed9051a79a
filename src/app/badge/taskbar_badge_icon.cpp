#include "app/badge/taskbar_badge_icon.h"

namespace tuvimo::app::badge {
namespace {

std::string with_prefix(std::string_view prefix, const std::string& reason) {
  std::string text(prefix);
  text += reason;
  return text;
}

}  // namespace

std::expected<void, std::string> set_taskbar_badge_icon(platform::TaskbarBadge& badge,
                                                        const std::optional<std::vector<std::uint8_t>>& image_bytes) {
  constexpr std::string_view kMain = "main";
  if (!badge.has_window(kMain)) return std::unexpected(std::string(kMainWindowNotFound));

  if (!image_bytes) {
    if (auto cleared = badge.set_window_badge(kMain, nullptr); !cleared) {
      return std::unexpected(with_prefix(kFailedToClearOverlay, cleared.error()));
    }
    return {};
  }

  auto image = badge.decode(*image_bytes);
  if (!image) return std::unexpected(with_prefix(kInvalidPng, image.error()));
  if (image->width <= 0 || image->height <= 0) {
    return std::unexpected(with_prefix(kFailedToSetOverlay, "the image has no pixels"));
  }
  const auto expected_bytes = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4;
  if (image->rgba.size() != expected_bytes) {
    return std::unexpected(with_prefix(kFailedToSetOverlay, "the pixel count does not match the image size"));
  }

  // The launcher shows the count itself; a second badge on the icon would repeat it.
  if (badge.launcher_shows_counts()) {
    (void)badge.set_window_badge(kMain, nullptr);
    return {};
  }
  if (auto shown = badge.set_window_badge(kMain, &*image); !shown) {
    return std::unexpected(with_prefix(kFailedToSetOverlay, shown.error()));
  }
  return {};
}

}  // namespace tuvimo::app::badge
