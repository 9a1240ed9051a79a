#pragma once
// Frameless windows have no border for the window manager to resize by; this gives them one: a
// press within a few pixels of an edge hands the resize to the window manager, and the pointer
// shows the edge's shape there. The page never sees those presses.

#include <QPoint>
#include <QSize>
#include <Qt>

class QWidget;

namespace tuvimo::framework {

inline constexpr int kResizeBorderPx = 6;

// The edges a point of a window of that size lies on (none inside the border).
Qt::Edges resize_edges_at(QPoint position, QSize size, int border = kResizeBorderPx);

// Watches the top-level widget; acts only while it is frameless, resizable and in its normal state.
void install_frameless_resize(QWidget* window);

}  // namespace tuvimo::framework
