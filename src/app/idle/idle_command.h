#pragma once
// get_system_idle_ms_command: how long the user's session has seen no input.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::idle {

// Milliseconds as a JSON number, or null when the system cannot tell (or no idle source is
// wired). Reads no arguments and keeps no state.
commands::Reply get_system_idle_ms_command(const commands::NoArgs& args, framework::Invocation& invocation,
                                           commands::CommandServices& services);

}  // namespace tuvimo::app::idle
