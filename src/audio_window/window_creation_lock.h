#pragma once
// The lock each extra-window command holds from its first destroy to the end of its build, so two
// calls of one command never interleave destroying and creating. It is asynchronous: a waiting
// call parks its continuation instead of a thread. Shared by the floating audio player and the
// message-menu window, one lock each.

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/ipc/invocation.h"

namespace tuvimo::audio_window {

class WindowCreationLock {
 public:
  // Held while any copy of the token lives.
  using Token = std::shared_ptr<void>;

  // Runs `then` with the token once the lock is free: at once on the calling thread, or later
  // on the thread that releases the lock before it.
  void acquire(std::function<void(Token)> then);

  bool held() const;

 private:
  void release();
  Token make_token();

  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void(Token)>> waiting_;
};

// The lock of the audio player's command; created on first use.
WindowCreationLock& audio_window_creation_lock();

using WindowResult = std::expected<void, std::string>;
using WindowDone = std::function<void(WindowResult)>;

// Takes the lock, runs `work` on the main thread, hands its result to `done` (also on the main
// thread) and releases the lock after that.
void run_on_main_holding(WindowCreationLock& lock, framework::Runtime& runtime, std::function<WindowResult()> work,
                         WindowDone done);

}  // namespace tuvimo::audio_window
