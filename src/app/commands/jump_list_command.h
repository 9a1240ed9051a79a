#pragma once
// set_jump_list: the page's recent conversations and tasks as the desktop's jump list.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply set_jump_list_command(const SetJumpListArgs& args, framework::Invocation& invocation, CommandServices& services);

}  // namespace tuvimo::app::commands
