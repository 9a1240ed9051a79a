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

// Test switch: unattended runs answer dialogs at once ("accept" or "dismiss", TUVIMO_TEST_DIALOGS)
// instead of opening a box nobody will click: the engine's own, and those of the page, which reads
// the answer from its script interface. Null outside test builds and when not set.
const char* scripted_dialog_answer();

}  // namespace tuvimo::framework
