#include "audio_window/window_creation_lock.h"

#include <utility>

namespace tuvimo::audio_window {

WindowCreationLock::Token WindowCreationLock::make_token() {
  return Token(static_cast<void*>(this), [](void* self) { static_cast<WindowCreationLock*>(self)->release(); });
}

void WindowCreationLock::acquire(std::function<void(Token)> then) {
  {
    std::lock_guard guard(mutex_);
    if (held_) {
      waiting_.push_back(std::move(then));
      return;
    }
    held_ = true;
  }
  then(make_token());
}

void WindowCreationLock::release() {
  std::function<void(Token)> next;
  {
    std::lock_guard guard(mutex_);
    if (waiting_.empty()) {
      held_ = false;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  next(make_token());
}

bool WindowCreationLock::held() const {
  std::lock_guard guard(mutex_);
  return held_;
}

WindowCreationLock& audio_window_creation_lock() {
  static WindowCreationLock lock;
  return lock;
}

void run_on_main_holding(WindowCreationLock& lock, framework::Runtime& runtime, std::function<WindowResult()> work,
                         WindowDone done) {
  lock.acquire([&runtime, work = std::move(work), done = std::move(done)](WindowCreationLock::Token token) {
    runtime.post_to_main([token = std::move(token), work, done]() mutable {
      WindowResult result = work();
      done(std::move(result));
      token.reset();
    });
  });
}

}  // namespace tuvimo::audio_window
