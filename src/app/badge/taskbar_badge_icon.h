#pragma once
// set_taskbar_badge_icon: the unread badge the client draws, shown on the taskbar entry of `main`.
// Where the desktop's launcher shows counts the client's count goes there (the window's
// set_badge_count) and the window icon stays plain; elsewhere the badge is drawn over the icon.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/taskbar_badge.h"

namespace tuvimo::app::badge {

inline constexpr std::string_view kMainWindowNotFound = "Main window not found";
inline constexpr std::string_view kFailedToClearOverlay = "Failed to clear overlay icon: ";
inline constexpr std::string_view kInvalidPng = "Invalid PNG: ";
inline constexpr std::string_view kFailedToSetOverlay = "Failed to set overlay icon: ";

// No bytes clear the badge; bytes are an image in any format the decoder recognises.
std::expected<void, std::string> set_taskbar_badge_icon(platform::TaskbarBadge& badge,
                                                        const std::optional<std::vector<std::uint8_t>>& image_bytes);

}  // namespace tuvimo::app::badge
