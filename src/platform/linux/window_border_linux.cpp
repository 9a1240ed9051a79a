// X11 has no border colour of its own: the frame, when there is one, belongs to the window
// manager, and a window that asks for no decorations (the Motif hints that the toolkit sets for a
// frameless window) gets neither frame nor border line from it. Compositors draw no outline
// either, so there is nothing left to clear and the call succeeds without touching the window.

#include "platform/window_border.h"

namespace tuvimo::platform {
namespace {

class X11WindowBorder final : public WindowBorder {
 public:
  std::expected<void, std::string> clear_border_colour(std::uint64_t) override { return {}; }
};

}  // namespace

std::unique_ptr<WindowBorder> make_system_window_border() { return std::make_unique<X11WindowBorder>(); }

}  // namespace tuvimo::platform
