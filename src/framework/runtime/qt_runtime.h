#pragma once
// The command runtime on Qt: a task pool, a separate pool for blocking work, and the main thread.

#include <memory>

#include "framework/ipc/invocation.h"

namespace tuvimo::framework {

class QtRuntime final : public Runtime {
 public:
  QtRuntime();
  ~QtRuntime() override;
  void spawn(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> work) override;
  // Dropped once the application winds down: a late task never touches the ended event loop.
  void post_to_main(std::function<void()> work) override;
  // True on the thread that runs the event loop.
  static bool on_main_thread();
  // At exit: waits (boundedly) for running work, then turns every later post into a no-op.
  void shutdown();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace tuvimo::framework
