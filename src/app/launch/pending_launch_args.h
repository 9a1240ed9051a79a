#pragma once
// The launch switches of the first start ("--tuvimo-action=…", "--tuvimo-chat=…"), kept by the
// setup step until the web client is ready for their events and takes them once.

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::app::launch {

inline constexpr std::string_view kActionSwitchPrefix = "--tuvimo-action=";
inline constexpr std::string_view kChatSwitchPrefix = "--tuvimo-chat=";

// Exact, case-sensitive prefix match.
bool is_launch_switch(std::string_view argument);

class PendingLaunchArgs {
 public:
  // Replaces the kept switches.
  void set(std::vector<std::string> switches);
  // Appends the launch switches of a command line (the executable path included), whole and in order.
  void keep_launch_switches(std::span<const std::string> command_line);
  // Moves everything out and leaves the store empty.
  std::vector<std::string> take();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> switches_;
};

// The process-wide store.
PendingLaunchArgs& pending_launch_args();

}  // namespace tuvimo::app::launch
