#include "app/second_launch/launch_switches.h"

#include <array>
#include <limits>

#include "app/launch/pending_launch_args.h"

namespace tuvimo::app::second_launch {
namespace {

constexpr std::array<std::string_view, 7> kLaunchActions{
    "toggle-mute",      "toggle-deafen",  "open-settings",       "set-status-online",
    "set-status-idle",  "set-status-dnd", "set-status-invisible",
};

// An optional single sign and one or more ASCII digits, nothing else, within 64 signed bits.
std::optional<std::int64_t> read_signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace

bool is_launch_action(std::string_view id) {
  for (auto action : kLaunchActions) {
    if (action == id) return true;
  }
  return false;
}

std::optional<LaunchSwitch> parse_launch_switch(std::string_view argument) {
  if (argument.starts_with(launch::kActionSwitchPrefix)) {
    std::string_view id = argument.substr(launch::kActionSwitchPrefix.size());
    if (!is_launch_action(id)) return std::nullopt;
    return ActionSwitch{std::string(id)};
  }
  if (argument.starts_with(launch::kChatSwitchPrefix)) {
    std::string_view rest = argument.substr(launch::kChatSwitchPrefix.size());
    const auto colon = rest.find(':');
    std::string_view channel_part = rest.substr(0, colon);
    std::string_view user_part = colon == std::string_view::npos ? std::string_view("0") : rest.substr(colon + 1);
    if (channel_part.empty()) return std::nullopt;
    auto channel = read_signed_decimal(channel_part);
    if (!channel || *channel < 1) return std::nullopt;
    ChatSwitch chat{*channel, std::nullopt};
    if (auto user = read_signed_decimal(user_part); user && *user >= 1) chat.dm_user_id = *user;
    return chat;
  }
  return std::nullopt;
}

framework::Json jump_open_chat_payload(const ChatSwitch& chat) {
  framework::Json payload = framework::Json::object();
  payload["channelId"] = chat.channel_id;
  payload["dmUserId"] = chat.dm_user_id ? framework::Json(*chat.dm_user_id) : framework::Json(nullptr);
  return payload;
}

bool handle_launch_switches(const EmitEvent& emit, std::span<const std::string> arguments) {
  bool handled = false;
  bool needs_window = false;
  for (const std::string& argument : arguments) {
    auto parsed = parse_launch_switch(argument);
    if (!parsed) continue;
    if (const auto* action = std::get_if<ActionSwitch>(&*parsed)) {
      emit(kCallControlEvent, action->action);
      if (action->action == "open-settings") needs_window = true;
    } else {
      emit(kJumpOpenChatEvent, jump_open_chat_payload(std::get<ChatSwitch>(*parsed)));
      needs_window = true;
    }
    handled = true;
  }
  return handled && !needs_window;
}

bool handle_launch_switches(framework::Application& app, std::span<const std::string> arguments) {
  return handle_launch_switches(
      [&app](std::string_view event, const framework::Json& payload) { app.emit(event, payload); }, arguments);
}

}  // namespace tuvimo::app::second_launch
