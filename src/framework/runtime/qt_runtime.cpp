#include "framework/runtime/qt_runtime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

namespace tuvimo::framework {

struct QtRuntime::Pools {
  QThreadPool tasks;
  QThreadPool blocking;
};

QtRuntime::QtRuntime() : pools_(std::make_unique<Pools>()) {
  const int cores = std::max(2, QThread::idealThreadCount());
  pools_->tasks.setMaxThreadCount(cores);
  pools_->blocking.setMaxThreadCount(std::max(4, cores * 2));
  pools_->blocking.setExpiryTimeout(10'000);
}

QtRuntime::~QtRuntime() { shutdown(); }

void QtRuntime::spawn(std::function<void()> task) { pools_->tasks.start(std::move(task)); }

void QtRuntime::spawn_blocking(std::function<void()> work) { pools_->blocking.start(std::move(work)); }

void QtRuntime::post_to_main(std::function<void()> work) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void QtRuntime::shutdown() {
  pools_->tasks.waitForDone(2000);
  pools_->blocking.waitForDone(2000);
}

}  // namespace tuvimo::framework
