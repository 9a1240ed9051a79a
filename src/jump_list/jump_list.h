#pragma once
// The jump list: recent direct conversations and the call and status tasks, each an entry that
// starts the program with a launch switch. `set_jump_list` reads the page's list and replaces the
// whole list on a thread of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc/args.h"
#include "platform/jump_list.h"

namespace tuvimo::jump_list {

struct JumpTask {
  std::string title;
  std::string action;
};

struct JumpChat {
  std::string title;
  std::int64_t channel_id = 0;
  std::optional<std::int64_t> dm_user_id;
};

struct JumpListSpec {
  std::vector<JumpTask> tasks;
  std::string recent_title;
  std::vector<JumpChat> recent;
};

// At most this many recent conversations, whatever the desktop's room.
inline constexpr std::size_t kMaxRecentEntries = 8;

// Objects or arrays of their members in order; integers strictly as signed 64-bit JSON integers.
framework::Read<JumpTask> read_jump_task(const framework::Json& value);
framework::Read<JumpChat> read_jump_chat(const framework::Json& value);
framework::Read<JumpListSpec> read_jump_list_spec(const framework::Json& value);

// "--tuvimo-chat=<channel>:<user or 0>" and "--tuvimo-action=<action>".
std::string chat_switch(const JumpChat& chat);
std::string task_switch(const JumpTask& task);

// The entries in the desktop's order: the recent conversations (only with a heading, at most
// the room and kMaxRecentEntries), then the tasks whose action `accepts_action` takes.
std::vector<platform::JumpListEntry> jump_entries(const JumpListSpec& spec, std::size_t slots,
                                                  const std::function<bool(std::string_view)>& accepts_action);

// Builds and commits on the thread "tuvimo-jump-list" and waits for it: null on success, the
// target's error, or "jump list thread panicked" when the build threw.
std::expected<void, std::string> set_jump_list(const JumpListSpec& spec, platform::JumpList& target,
                                               const std::function<bool(std::string_view)>& accepts_action);

}  // namespace tuvimo::jump_list
