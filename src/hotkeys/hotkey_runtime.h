#pragma once
// The global hotkeys' core: the installed bindings, the keys held, capture of a new combination,
// and the two threads (tuvimo-hotkey-hooks runs the key source's loop, tuvimo-hotkey-events turns
// the runtime's messages into page events). One lock guards the state, and every message is sent
// under it, so the events leave in the order of the changes that caused them, from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hotkeys/hotkey_records.h"
#include "platform/keyboard_hook.h"

namespace tuvimo::hotkeys {

// Unbounded first-in-first-out queue: a send never blocks; one receiver.
class HotkeyChannel {
 public:
  void send(HotkeyEvent event);
  // Waits for the next message; none once the channel is closed.
  std::optional<HotkeyEvent> receive();
  void close();
  std::uint64_t sent();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HotkeyEvent> queue_;
  bool closed_ = false;
  std::uint64_t sent_ = 0;
};

struct HotkeyHost {
  // Called on the event thread, one event at a time, in the order the runtime sent them.
  std::function<void(std::string_view event, std::string payload)> emit;
  // One diagnostic line (default: the standard error stream).
  std::function<void(std::string_view line)> log;
};

class HotkeyRuntime final : private platform::KeyboardHookEvents {
 public:
  HotkeyRuntime(std::shared_ptr<platform::KeyboardHook> hook, HotkeyHost host);
  // Stops the source and joins both threads (the process's own runtime is never destroyed).
  ~HotkeyRuntime() override;
  HotkeyRuntime(const HotkeyRuntime&) = delete;
  HotkeyRuntime& operator=(const HotkeyRuntime&) = delete;

  // The command operations. Each starts the threads first and answers whether a usable source
  // watches the keys (without one, only the page's own window sees them).
  bool replace_bindings(std::vector<HotkeyBinding> bindings);
  bool set_capture_mode(bool on);
  bool ensure_threads();

  int threads_started() const { return threads_started_.load(); }
  std::uint64_t events_sent() { return channel_.sent(); }
  bool failed();

 private:
  void key_changed(std::uint32_t code, bool down) override;
  void refresh() override;
  void tick() override;

  // Runs `work` under the lock unless the runtime has failed; an exception marks it failed.
  template <class F>
  void locked(F&& work);
  void evaluate();  // lock held
  void send(HotkeyEvent event);  // lock held
  void start_threads();
  void event_loop();

  const std::shared_ptr<platform::KeyboardHook> hook_;
  const HotkeyHost host_;
  HotkeyChannel channel_;

  std::mutex mutex_;
  bool failed_ = false;
  std::vector<HotkeyBinding> bindings_;
  std::set<std::uint32_t> pressed_keys_;
  std::set<std::string, std::less<>> active_ids_;
  bool capture_mode_ = false;
  std::vector<std::uint32_t> captured_keys_;
  bool has_sender_ = false;

  std::once_flag started_;
  std::atomic<bool> usable_{false};
  std::atomic<int> threads_started_{0};
  std::thread hook_thread_, event_thread_;
  // Hook thread only.
  bool watching_keys_ = false, watching_buttons_ = false;
};

}  // namespace tuvimo::hotkeys
