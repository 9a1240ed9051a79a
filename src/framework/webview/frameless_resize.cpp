#include "framework/webview/frameless_resize.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace tuvimo::framework {
namespace {

Qt::CursorShape cursor_for(Qt::Edges edges) {
  const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
  const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
  if ((top && left) || (bottom && right)) return Qt::SizeFDiagCursor;
  if ((top && right) || (bottom && left)) return Qt::SizeBDiagCursor;
  if (left || right) return Qt::SizeHorCursor;
  return Qt::SizeVerCursor;
}

// Mouse events reach the top-level QWindow before any widget of it (the webview included), so the
// filter sits on the window handle, which exists once the widget is created.
class FramelessResize final : public QObject {
 public:
  explicit FramelessResize(QWidget* widget) : QObject(widget), widget_(widget) {
    widget->installEventFilter(this);
    attach();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_) {
      if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) attach();
      return false;
    }
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::MouseMove:
        return on_move(static_cast<QMouseEvent*>(event));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return on_press(static_cast<QMouseEvent*>(event));
      case QEvent::MouseButtonRelease:
        if (swallow_release_) {
          swallow_release_ = false;
          return true;
        }
        return false;
      case QEvent::Leave:
        restore_cursor(QPoint(-1, -1));
        return false;
      default:
        return false;
    }
  }

 private:
  void attach() {
    QWindow* handle = widget_ ? widget_->windowHandle() : nullptr;
    if (!handle || handle == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = handle;
    window_->installEventFilter(this);
  }

  bool active() const {
    if (!widget_ || !window_) return false;
    if (!(widget_->windowFlags() & Qt::FramelessWindowHint)) return false;
    if (widget_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return false;
    return widget_->minimumSize() != widget_->maximumSize();
  }

  Qt::Edges edges_of(const QMouseEvent* event) const {
    return active() ? resize_edges_at(event->position().toPoint(), window_->size()) : Qt::Edges();
  }

  bool on_move(QMouseEvent* event) {
    if (event->buttons() != Qt::NoButton) return false;  // a drag that the page started
    const Qt::Edges edges = edges_of(event);
    if (!edges) {
      restore_cursor(event->position().toPoint());
      return false;
    }
    window_->setCursor(cursor_for(edges));
    showing_edge_cursor_ = true;
    return true;
  }

  bool on_press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const Qt::Edges edges = edges_of(event);
    if (!edges) return false;
    if (event->type() == QEvent::MouseButtonPress && window_->startSystemResize(edges)) swallow_release_ = true;
    return true;
  }

  // Gives the pointer back to the widget under it (the page sets its own shapes there).
  void restore_cursor(QPoint position) {
    if (!showing_edge_cursor_ || !window_) return;
    showing_edge_cursor_ = false;
    QWidget* under = widget_ && widget_->rect().contains(position) ? widget_->childAt(position) : nullptr;
    window_->setCursor(under ? under->cursor() : (widget_ ? widget_->cursor() : QCursor()));
  }

  QPointer<QWidget> widget_;
  QPointer<QWindow> window_;
  bool showing_edge_cursor_ = false;
  bool swallow_release_ = false;
};

}  // namespace

Qt::Edges resize_edges_at(QPoint position, QSize size, int border) {
  Qt::Edges edges;
  if (position.x() < 0 || position.y() < 0 || position.x() >= size.width() || position.y() >= size.height()) return edges;
  if (position.x() < border) edges |= Qt::LeftEdge;
  if (position.x() >= size.width() - border) edges |= Qt::RightEdge;
  if (position.y() < border) edges |= Qt::TopEdge;
  if (position.y() >= size.height() - border) edges |= Qt::BottomEdge;
  return edges;
}

void install_frameless_resize(QWidget* window) {
  if (window) new FramelessResize(window);
}

}  // namespace tuvimo::framework
