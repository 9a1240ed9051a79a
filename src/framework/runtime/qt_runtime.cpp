#include "framework/runtime/qt_runtime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <mutex>

#include "platform/signal_stack.h"

namespace tuvimo::framework {

struct QtRuntime::Pools {
  QThreadPool tasks;
  QThreadPool blocking;
  // Held while a post is handed to the event loop, so closing waits for a post in progress.
  std::mutex posting;
  bool closed = false;
};

QtRuntime::QtRuntime() : pools_(std::make_unique<Pools>()) {
  const int cores = std::max(2, QThread::idealThreadCount());
  pools_->tasks.setMaxThreadCount(cores);
  pools_->blocking.setMaxThreadCount(std::max(4, cores * 2));
  pools_->blocking.setExpiryTimeout(10'000);
}

QtRuntime::~QtRuntime() { shutdown(); }

// Pool threads get their own signal stack, so that a stack overflow in a task is reported too.
void QtRuntime::spawn(std::function<void()> task) {
  pools_->tasks.start([task = std::move(task)] {
    platform::ensure_thread_signal_stack();
    task();
  });
}

void QtRuntime::spawn_blocking(std::function<void()> work) {
  pools_->blocking.start([work = std::move(work)] {
    platform::ensure_thread_signal_stack();
    work();
  });
}

void QtRuntime::post_to_main(std::function<void()> work) {
  std::lock_guard lock(pools_->posting);
  auto* app = QCoreApplication::instance();
  if (pools_->closed || !app) return;
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool QtRuntime::on_main_thread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void QtRuntime::shutdown() {
  pools_->tasks.waitForDone(2000);
  pools_->blocking.waitForDone(2000);
  // Work still running past the wait (a stuck network read) may finish later: its replies and
  // events go nowhere instead of to an application object that is being destroyed.
  std::lock_guard lock(pools_->posting);
  pools_->closed = true;
}

}  // namespace tuvimo::framework
