#pragma once
// set_global_hotkeys, start_hotkey_capture and stop_hotkey_capture on the process's hotkey runtime.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply set_global_hotkeys(const SetGlobalHotkeysArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply start_hotkey_capture(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply stop_hotkey_capture(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);

}  // namespace tuvimo::app::commands
