// The file-drop reports of a window: enter, over, drop and leave once each, only for local files,
// positions in the window's client area, widgets added later included.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdlib>

#include "framework/webview/file_drop_filter.h"

namespace tuvimo::framework {
namespace {

QApplication& gui() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "tuvimo_native_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

// Takes every drag, as the web view does for its page.
class DropTarget final : public QWidget {
 public:
  explicit DropTarget(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
  void dropEvent(QDropEvent* e) override { e->acceptProposedAction(); }
};

struct Recorded {
  std::vector<RunEvent> events;
  std::vector<RunEventKind> kinds() const {
    std::vector<RunEventKind> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }
};

// A drag enter goes through Qt's dispatch (which proves the filter is installed on the target);
// the later drag events Qt routes only inside a real drag, so they go to the filter itself.
void enter(QWidget* target, QMimeData* data, QPoint at) {
  QDragEnterEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}
void move(FileDropFilter* filter, QWidget* target, QMimeData* data, QPoint at) {
  QDragMoveEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  filter->eventFilter(target, &event);
}
void leave(FileDropFilter* filter, QWidget* target) {
  QDragLeaveEvent event;
  filter->eventFilter(target, &event);
}
void drop(FileDropFilter* filter, QWidget* target, QMimeData* data, QPoint at) {
  QDropEvent event(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  filter->eventFilter(target, &event);
}

TEST(FileDropReports, EnterLeaveAndDropOfLocalFiles) {
  gui();
  QWidget window;
  window.resize(400, 300);
  auto* inner = new DropTarget(&window);
  inner->setGeometry(10, 20, 200, 100);
  Recorded recorded;
  auto* filter = install_file_drop_reports(&window, "main", [&recorded](RunEvent& e) { recorded.events.push_back(e); });

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a \"b\".txt"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/c")});
  QMimeData text;
  text.setText("dragged words");

  // A drag that only enters and leaves: one enter, one leave, however often it moves.
  enter(inner, &files, {5, 5});
  move(filter, inner, &files, {6, 6});
  move(filter, inner, &files, {7, 7});
  leave(filter, inner);
  leave(filter, inner);
  using K = RunEventKind;
  ASSERT_EQ(recorded.kinds(), (std::vector<K>{K::DragEnter, K::DragOver, K::DragOver, K::DragLeave}));
  EXPECT_EQ(recorded.events[0].window_label, "main");
  EXPECT_EQ(recorded.events[0].paths, (std::vector<std::string>{"/tmp/a \"b\".txt", "/tmp/c"}));
  EXPECT_DOUBLE_EQ(recorded.events[0].x, 15.0 * window.devicePixelRatioF());
  EXPECT_DOUBLE_EQ(recorded.events[0].y, 25.0 * window.devicePixelRatioF());

  // A drop on a widget added later ends the drag without a leave.
  recorded.events.clear();
  auto* later = new DropTarget(inner);
  enter(later, &files, {1, 1});
  drop(filter, later, &files, {2, 3});
  leave(filter, later);
  ASSERT_EQ(recorded.kinds(), (std::vector<K>{K::DragEnter, K::Drop}));
  EXPECT_EQ(recorded.events[1].paths, (std::vector<std::string>{"/tmp/a \"b\".txt", "/tmp/c"}));
  EXPECT_DOUBLE_EQ(recorded.events[1].x, 12.0 * window.devicePixelRatioF());

  // Drags without local files belong to the page alone.
  recorded.events.clear();
  enter(inner, &text, {5, 5});
  drop(filter, inner, &text, {5, 5});
  leave(filter, inner);
  EXPECT_TRUE(recorded.events.empty());
}

}  // namespace
}  // namespace tuvimo::framework
