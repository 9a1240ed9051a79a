#include "jump_list/jump_list.h"

#include <algorithm>
#include <array>
#include <exception>
#include <thread>

#include "platform/threads.h"

namespace tuvimo::jump_list {
namespace {

using framework::Json;
using framework::Read;
using framework::record_fields;

Read<std::string> string_or_empty(const Json* value) {
  if (!value) return std::string();
  return framework::read_string(*value);
}

}  // namespace

Read<JumpTask> read_jump_task(const Json& value) {
  static constexpr std::array<std::string_view, 2> kNames = {"title", "action"};
  TUVIMO_READ(fields, record_fields(value, "JumpTask", kNames, 2));
  TUVIMO_READ(title, string_or_empty(fields.values[0]));
  TUVIMO_READ(action, string_or_empty(fields.values[1]));
  if (fields.shape) return std::unexpected(std::move(*fields.shape));
  return JumpTask{std::move(title), std::move(action)};
}

Read<JumpChat> read_jump_chat(const Json& value) {
  static constexpr std::array<std::string_view, 3> kNames = {"title", "channelId", "dmUserId"};
  TUVIMO_READ(fields, record_fields(value, "JumpChat", kNames, 2));
  TUVIMO_READ(title, string_or_empty(fields.values[0]));
  JumpChat chat{std::move(title), 0, std::nullopt};
  if (fields.values[1]) {
    TUVIMO_READ(channel, framework::read_i64(*fields.values[1]));
    chat.channel_id = channel;
  }
  if (fields.values[2] && !fields.values[2]->is_null()) {
    TUVIMO_READ(user, framework::read_i64(*fields.values[2]));
    chat.dm_user_id = user;
  }
  if (fields.shape) return std::unexpected(std::move(*fields.shape));
  return chat;
}

Read<JumpListSpec> read_jump_list_spec(const Json& value) {
  static constexpr std::array<std::string_view, 3> kNames = {"tasks", "recentTitle", "recent"};
  TUVIMO_READ(fields, record_fields(value, "JumpListSpec", kNames, 1));
  JumpListSpec spec;
  if (fields.values[0]) {
    TUVIMO_READ(tasks, framework::read_list(*fields.values[0], read_jump_task));
    spec.tasks = std::move(tasks);
  }
  // Absent is the empty heading; null is no text and so an error.
  TUVIMO_READ(heading, string_or_empty(fields.values[1]));
  spec.recent_title = std::move(heading);
  if (fields.values[2]) {
    TUVIMO_READ(recent, framework::read_list(*fields.values[2], read_jump_chat));
    spec.recent = std::move(recent);
  }
  if (fields.shape) return std::unexpected(std::move(*fields.shape));
  return spec;
}

std::string chat_switch(const JumpChat& chat) {
  return "--tuvimo-chat=" + std::to_string(chat.channel_id) + ":" + std::to_string(chat.dm_user_id.value_or(0));
}

std::string task_switch(const JumpTask& task) { return "--tuvimo-action=" + task.action; }

std::vector<platform::JumpListEntry> jump_entries(const JumpListSpec& spec, std::size_t slots,
                                                  const std::function<bool(std::string_view)>& accepts_action) {
  std::vector<platform::JumpListEntry> out;
  if (slots > 0 && !spec.recent.empty() && !spec.recent_title.empty()) {
    const std::size_t n = std::min({slots, kMaxRecentEntries, spec.recent.size()});
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back({"chat-" + std::to_string(i + 1), spec.recent[i].title, chat_switch(spec.recent[i])});
    }
  }
  for (const JumpTask& task : spec.tasks) {
    if (!accepts_action(task.action)) continue;
    out.push_back({"task-" + task.action, task.title, task_switch(task)});
  }
  return out;
}

std::expected<void, std::string> set_jump_list(const JumpListSpec& spec, platform::JumpList& target,
                                               const std::function<bool(std::string_view)>& accepts_action) {
  std::expected<void, std::string> result;
  bool panicked = false;
  std::thread builder([&] {
    platform::name_current_thread("tuvimo-jump-list");
    try {
      result = target.commit(jump_entries(spec, target.slot_count(), accepts_action));
    } catch (...) {
      panicked = true;
    }
  });
  builder.join();
  if (panicked) return std::unexpected(std::string("jump list thread panicked"));
  return result;
}

}  // namespace tuvimo::jump_list
