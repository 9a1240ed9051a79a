#pragma once
#include <string>
#include <string_view>

namespace tuvimo::framework {

// The origin of the embedded assets, as pages see it.
inline constexpr char kAssetScheme[] = "tuvimo-app";
inline constexpr char kAssetHost[] = "localhost";
inline constexpr char kAssetOrigin[] = "tuvimo-app://localhost";
// Served by the shell itself on that origin (never from the asset table): the page a window shows
// when its renderer keeps ending.
inline constexpr std::string_view kStoppedPagePath = "/__tuvimo__/page-stopped";

// The script interface injected into every page of a window with this label.
std::string internals_script(std::string_view window_label);

}  // namespace tuvimo::framework
