#pragma once
// show_message_toast, show_call_toast and hide_toasts on the process's toast service.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply show_message_toast(const ShowMessageToastArgs& args, framework::Invocation& invocation,
                         CommandServices& services);
Reply show_call_toast(const ShowCallToastArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply hide_toasts(const HideToastsArgs& args, framework::Invocation& invocation, CommandServices& services);

}  // namespace tuvimo::app::commands
