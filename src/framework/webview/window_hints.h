#pragma once
// Window-manager hints that Qt has no flag for.

#include <QWidget>

namespace tuvimo::framework {

// Asks the window manager to leave the (not yet mapped) top-level window out of the taskbar:
// _NET_WM_STATE_SKIP_TASKBAR in the window's _NET_WM_STATE, which Qt merges with its own states
// when it maps the window. The window manager drops the state when the window is withdrawn, so
// this is set before every show. False when the display is not X11 or the call failed.
bool set_skip_taskbar_hint(QWidget& window);

}  // namespace tuvimo::framework
