#pragma once
// The four call buttons of the main window's taskbar entry: nothing until the first state in a
// call, then every sync updates them; a failed add is retried at most eight times, 500 ms apart;
// a re-created entry gets them again with the last synced state. UI thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "call_controls/call_controls_state.h"
#include "call_controls/runtime.h"
#include "platform/taskbar_call_buttons.h"

namespace tuvimo::call_controls {

inline constexpr int kMaxTaskbarRetries = 8;
inline constexpr std::chrono::milliseconds kTaskbarRetryDelay{500};

// The buttons for a state: icons by name, tooltips (label or default) cut to 259 UTF-16 units.
platform::ThumbButtons taskbar_buttons_for(const CallControlsState& state);
// The action of button 1 to 4, or "" for any other id.
std::string_view taskbar_button_action(std::uint32_t id);

class TaskbarButtons {
 public:
  // Runs the work on the UI thread after the delay.
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

  TaskbarButtons(platform::TaskbarCallButtons& taskbar, Schedule schedule, LastState& last = last_call_state())
      : taskbar_(taskbar), schedule_(std::move(schedule)), last_(last) {}

  // A re-created taskbar entry gets the buttons again, with the last synced state.
  void watch_entry();
  void apply(const CallControlsState& state);
  void on_entry_created();

  bool added() const { return added_.load(); }
  int retries() const { return retries_.load(); }

 private:
  void retry(const CallControlsState& state);

  platform::TaskbarCallButtons& taskbar_;
  Schedule schedule_;
  LastState& last_;
  std::atomic<bool> added_{false};
  std::atomic<int> retries_{0};
};

}  // namespace tuvimo::call_controls
