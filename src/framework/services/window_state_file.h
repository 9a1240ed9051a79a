#pragma once
// The window-state file and the placement rule, free of any window system so they can be tested.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::framework::services {

// Logical pixels; the position is that of the window's frame, the size that of its content.
struct SavedWindowState {
  double x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
  bool operator==(const SavedWindowState&) const = default;
};

using WindowStates = std::map<std::string, SavedWindowState>;  // by window label

// {"main": {"x":…, "y":…, "width":…, "height":…, "maximized":…}}. A file that is not such an
// object is an error; entries with missing, non-finite or non-positive sizes are dropped.
std::expected<WindowStates, std::string> read_window_states(std::string_view text);
std::string write_window_states(const WindowStates& states);

struct Area {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

// Keeps a window that shows enough of itself on one of the screens' work areas (the first area
// is the primary screen's); one that does not is moved, and shrunk if need be, onto the nearest.
Area keep_on_screens(Area window, const std::vector<Area>& screens);

}  // namespace tuvimo::framework::services
