#pragma once
// sync_call_controls and the three ringing commands.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply sync_call_controls(const SyncCallControlsArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply start_incoming_call(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply stop_incoming_call(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply is_call_ringing(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);

}  // namespace tuvimo::app::commands
