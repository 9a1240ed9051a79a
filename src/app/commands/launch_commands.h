#pragma once
// take_launch_jump_action and open_protocol_url_command: small enough to live with the dispatcher.

#include <string_view>

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

inline constexpr std::string_view kOnlyHttpUrls = "Only http/https URLs are allowed";
inline constexpr std::string_view kFailedToStartProtocolUrl = "Failed to start protocol URL: ";

// An http or https address (scheme in any letter case) without any character that a shell or
// a URL handler could read as syntax.
bool is_openable_web_url(std::string_view url);

Reply take_launch_jump_action(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply open_protocol_url_command(const OpenProtocolUrlArgs& args, framework::Invocation& invocation,
                                CommandServices& services);

}  // namespace tuvimo::app::commands
