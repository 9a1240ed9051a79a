#pragma once
// The entries the desktop offers on the program's launcher or taskbar button: each starts the
// program with a launch switch. The whole list is replaced at once.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace tuvimo::platform {

struct JumpListEntry {
  std::string id;            // our own, stable per entry ("chat-1", "task-toggle-mute")
  std::string title;         // shown to the user
  std::string launch_switch; // the one argument the program is started with
};

class JumpList {
 public:
  virtual ~JumpList() = default;
  // How many recent conversations the desktop has room for.
  virtual std::size_t slot_count() = 0;
  // Replaces every entry; on failure the entries the desktop had stay.
  virtual std::expected<void, std::string> commit(std::span<const JumpListEntry> entries) = 0;
};

}  // namespace tuvimo::platform
