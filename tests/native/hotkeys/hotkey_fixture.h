#pragma once
// A hotkey runtime over the fake key source whose events are recorded as the page would get them.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hotkeys/hotkey_runtime.h"
#include "platform/fake/fake_keyboard_hook.h"

namespace tuvimo::hotkeys::testing {

struct Emitted {
  std::string event;
  std::string payload;
};

class EventLog {
 public:
  void add(std::string_view event, std::string payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
    changed_.notify_all();
  }
  // Waits (bounded, for a stuck thread) until `count` events have been emitted.
  std::vector<Emitted> wait_for(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Emitted> events_;
};

struct HotkeyRig {
  explicit HotkeyRig(bool usable = true)
      : hook(std::make_shared<platform::fake::FakeKeyboardHook>(usable)),
        runtime(std::make_unique<HotkeyRuntime>(hook, HotkeyHost{
            [this](std::string_view event, std::string payload) { log.add(event, std::move(payload)); },
            [this](std::string_view line) {
              std::lock_guard lock(lines_mutex);
              lines.emplace_back(line);
            }})) {}

  // Everything scripted has run on the hook thread and every event sent has been emitted.
  std::vector<Emitted> flush() {
    if (runtime->threads_started() == 2) hook->settle();
    return log.wait_for(runtime->events_sent());
  }
  std::vector<std::string> payloads() {
    std::vector<std::string> out;
    for (auto& e : flush()) out.push_back(e.payload);
    return out;
  }

  std::shared_ptr<platform::fake::FakeKeyboardHook> hook;
  EventLog log;
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  std::unique_ptr<HotkeyRuntime> runtime;
};

}  // namespace tuvimo::hotkeys::testing
