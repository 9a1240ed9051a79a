#pragma once
// The launch switches "--tuvimo-action=<action id>" and "--tuvimo-chat=<channel id>[:<user id>]":
// each valid one becomes an event for the web client.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "framework/application.h"

namespace tuvimo::app::second_launch {

inline constexpr std::string_view kCallControlEvent = "tuvimo://call-control";
inline constexpr std::string_view kJumpOpenChatEvent = "tuvimo://jump-open-chat";

// The seven action ids a command line may carry.
bool is_launch_action(std::string_view id);

struct ActionSwitch {
  std::string action;
};
struct ChatSwitch {
  std::int64_t channel_id = 0;
  std::optional<std::int64_t> dm_user_id;
};
using LaunchSwitch = std::variant<ActionSwitch, ChatSwitch>;

// One argument read as a switch; nothing for anything else, and for switches whose rest is not
// valid (an unknown action, a chat switch without a channel id of at least 1).
std::optional<LaunchSwitch> parse_launch_switch(std::string_view argument);

// The payload of "tuvimo://jump-open-chat": {"channelId":42,"dmUserId":null}.
framework::Json jump_open_chat_payload(const ChatSwitch& chat);

// Emits one event per valid switch, in order; every other argument is ignored. True only when at
// least one switch was handled and none of them needs the window ("open-settings" and every chat
// switch need it).
using EmitEvent = std::function<void(std::string_view event, const framework::Json& payload)>;
bool handle_launch_switches(const EmitEvent& emit, std::span<const std::string> arguments);
bool handle_launch_switches(framework::Application& app, std::span<const std::string> arguments);

}  // namespace tuvimo::app::second_launch
