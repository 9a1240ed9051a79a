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
  void post_to_main(std::function<void()> work) override;
  // Waits for running work to finish (at exit).
  void shutdown();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace tuvimo::framework
