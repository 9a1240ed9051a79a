#pragma once
// Reports files dragged onto a window (enter, over, drop, leave) without taking the drag from the
// page, which handles its own drop events as usual.

#include <QObject>
#include <QPointF>

#include <functional>
#include <string>
#include <vector>

#include "framework/application.h"

class QWidget;

namespace tuvimo::framework {

// Watches the window and every widget inside it, also those added later. `report` gets the run
// event with the window's label, the local file paths and the position in physical pixels of the
// window's client area. Drags that carry no local file are not reported; each drag reports one
// enter, and one leave or one drop.
class FileDropFilter final : public QObject {
 public:
  FileDropFilter(QWidget* window, std::string label, std::function<void(RunEvent&)> report);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QWidget* widget);
  void send(RunEventKind kind, std::vector<std::string> paths, QObject* watched, QPointF position);

  QWidget* window_;
  std::string label_;
  std::function<void(RunEvent&)> report_;
  bool inside_ = false;
};

// Installs a filter owned by the window.
FileDropFilter* install_file_drop_reports(QWidget* window, std::string label, std::function<void(RunEvent&)> report);

}  // namespace tuvimo::framework
