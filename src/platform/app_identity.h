#pragma once
// The process's identity on the desktop.

#include <expected>
#include <string>
#include <string_view>

namespace tuvimo::platform {

// Names the desktop entry and the window class after the application id, so the desktop groups
// the windows under the application's entry.
std::expected<void, std::string> set_application_identity(std::string_view app_id);

}  // namespace tuvimo::platform
