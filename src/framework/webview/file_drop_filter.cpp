#include "framework/webview/file_drop_filter.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tuvimo::framework {
namespace {

std::vector<std::string> local_files(const QMimeData* data) {
  std::vector<std::string> out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
  }
  return out;
}

}  // namespace

FileDropFilter::FileDropFilter(QWidget* window, std::string label, std::function<void(RunEvent&)> report)
    : QObject(window), window_(window), label_(std::move(label)), report_(std::move(report)) {
  watch(window);
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
      break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      auto paths = local_files(drag->mimeData());
      if (paths.empty()) break;
      const bool entering = !inside_;
      inside_ = true;
      send(entering ? RunEventKind::DragEnter : RunEventKind::DragOver, std::move(paths), watched, drag->position());
      break;
    }
    case QEvent::DragLeave:
      if (inside_) {
        inside_ = false;
        send(RunEventKind::DragLeave, {}, watched, {});
      }
      break;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!inside_) break;
      inside_ = false;
      send(RunEventKind::Drop, local_files(drop->mimeData()), watched, drop->position());
      break;
    }
    default:
      break;
  }
  return false;  // the page still gets every drag event
}

void FileDropFilter::watch(QWidget* widget) {
  widget->installEventFilter(this);
  for (auto* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

void FileDropFilter::send(RunEventKind kind, std::vector<std::string> paths, QObject* watched, QPointF position) {
  RunEvent event;
  event.kind = kind;
  event.window_label = label_;
  event.paths = std::move(paths);
  if (watched && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const QPointF in_window = position + QPointF(widget->mapTo(window_, QPoint(0, 0)));
    const double scale = window_->devicePixelRatioF();
    event.x = in_window.x() * scale;
    event.y = in_window.y() * scale;
  }
  if (report_) report_(event);
}

FileDropFilter* install_file_drop_reports(QWidget* window, std::string label, std::function<void(RunEvent&)> report) {
  return new FileDropFilter(window, std::move(label), std::move(report));
}

}  // namespace tuvimo::framework
