#include "app/commands/jump_list_command.h"

#include "app/second_launch/launch_switches.h"

namespace tuvimo::app::commands {

Reply set_jump_list_command(const SetJumpListArgs& args, framework::Invocation& invocation, CommandServices& services) {
  if (!services.jump_list) return std::unexpected(not_available(invocation.command));
  auto done = jump_list::set_jump_list(args.spec, *services.jump_list, second_launch::is_launch_action);
  if (!done) return std::unexpected(std::move(done.error()));
  return framework::Json(nullptr);
}

}  // namespace tuvimo::app::commands
