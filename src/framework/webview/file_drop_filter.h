#pragma once
// Reports files dragged onto a window (enter, over, drop, leave) without taking the drag from the
// page, which handles its own drop events as usual.

#include <QObject>

#include <functional>

#include "framework/application.h"

class QWidget;

namespace tuvimo::framework {

// Watches the window and every widget inside it, also those added later. `report` gets the run
// event with the window's label, the local file paths and the position in physical pixels of the
// window's client area. Drags that carry no local file are not reported.
void install_file_drop_reports(QWidget* window, std::string label, std::function<void(RunEvent&)> report);

}  // namespace tuvimo::framework
