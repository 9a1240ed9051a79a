#include "app/launch/pending_launch_args.h"

#include <utility>

namespace tuvimo::app::launch {

bool is_launch_switch(std::string_view argument) {
  return argument.starts_with(kActionSwitchPrefix) || argument.starts_with(kChatSwitchPrefix);
}

void PendingLaunchArgs::set(std::vector<std::string> switches) {
  std::lock_guard lock(mutex_);
  switches_ = std::move(switches);
}

void PendingLaunchArgs::keep_launch_switches(std::span<const std::string> command_line) {
  std::lock_guard lock(mutex_);
  for (const std::string& argument : command_line) {
    if (is_launch_switch(argument)) switches_.push_back(argument);
  }
}

std::vector<std::string> PendingLaunchArgs::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(switches_, {});
}

bool PendingLaunchArgs::empty() const {
  std::lock_guard lock(mutex_);
  return switches_.empty();
}

PendingLaunchArgs& pending_launch_args() {
  static PendingLaunchArgs store;
  return store;
}

}  // namespace tuvimo::app::launch
