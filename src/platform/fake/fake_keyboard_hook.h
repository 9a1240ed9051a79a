#pragma once
// KeyboardHook for tests: the test scripts key changes and ticks, which run on the hook thread in
// the order given; it records which hooks are installed and answers a scripted key state.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "platform/keyboard_hook.h"

namespace tuvimo::platform::fake {

class FakeKeyboardHook final : public KeyboardHook {
 public:
  explicit FakeKeyboardHook(bool usable = true) : usable_(usable) {}

  bool usable() override { return usable_; }
  void run(KeyboardHookEvents& events) override {
    if (!usable_) return;
    std::unique_lock lock(mutex_);
    ++runs;
    queue_.emplace_front([](KeyboardHookEvents& e) { e.refresh(); });
    running_ = true;
    for (;;) {
      changed_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      if (stopped_) break;
      auto next = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      if (next) next(events);
      lock.lock();
      --busy_;
      changed_.notify_all();
    }
    running_ = false;
    changed_.notify_all();
  }
  void post_refresh() override {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    queue_.emplace_back([](KeyboardHookEvents& e) { e.refresh(); });
    changed_.notify_all();
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  std::expected<void, std::string> watch_keys(bool on) override {
    std::lock_guard lock(mutex_);
    if (on && !key_error.empty()) return std::unexpected(key_error);
    keys_watched = on;
    return {};
  }
  std::expected<void, std::string> watch_buttons(bool on) override {
    std::lock_guard lock(mutex_);
    if (on && !button_error.empty()) return std::unexpected(button_error);
    buttons_watched = on;
    return {};
  }
  std::optional<std::bitset<256>> held_now() override {
    std::lock_guard lock(mutex_);
    if (throw_on_query) throw std::runtime_error("key state");
    // Like the system's answer: a pair's shared code is held while either of its keys is.
    std::bitset<256> out;
    for (std::uint32_t code = 0; code < 256; ++code) {
      if (held[code]) out.set(fold_key_code(code));
    }
    return out;
  }

  // Script, from the test's thread. Keys also update the key state the purge reads.
  void key(std::uint32_t code, bool down, bool seen = true) {
    std::lock_guard lock(mutex_);
    if (code < 256) held.set(code, down);
    changed_.notify_all();
    if (!seen) return;
    // Reported only while the matching hook is installed, as the system's hooks do.
    queue_.emplace_back([this, code, down](KeyboardHookEvents& e) {
      const bool button = code >= 4 && code <= 6;
      if (button ? watching_buttons() : watching_keys()) e.key_changed(code, down);
    });
  }
  void press(std::uint32_t code) { key(code, true); }
  void release(std::uint32_t code) { key(code, false); }
  void tick() {
    std::lock_guard lock(mutex_);
    queue_.emplace_back([](KeyboardHookEvents& e) { e.tick(); });
    changed_.notify_all();
  }
  // Waits until the loop runs and everything scripted so far has run.
  void settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || (running_ && queue_.empty() && busy_ == 0); });
  }
  bool watching_keys() {
    std::lock_guard lock(mutex_);
    return keys_watched;
  }
  bool watching_buttons() {
    std::lock_guard lock(mutex_);
    return buttons_watched;
  }

  // The key state query throws from now on.
  void fail_queries() {
    std::lock_guard lock(mutex_);
    throw_on_query = true;
  }
  void refuse(std::string keys, std::string buttons) {
    std::lock_guard lock(mutex_);
    key_error = std::move(keys);
    button_error = std::move(buttons);
  }
  int runs_started() {
    std::lock_guard lock(mutex_);
    return runs;
  }

 private:
  const bool usable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void(KeyboardHookEvents&)>> queue_;
  bool running_ = false, stopped_ = false;
  int busy_ = 0, runs = 0;
  bool keys_watched = false, buttons_watched = false, throw_on_query = false;
  std::string key_error, button_error;  // non-empty: watching is refused with the text
  std::bitset<256> held;
};

}  // namespace tuvimo::platform::fake
