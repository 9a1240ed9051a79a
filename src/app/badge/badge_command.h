#pragma once
// The dispatcher's entry of set_taskbar_badge_icon.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::badge {

commands::Reply set_taskbar_badge_icon_command(const commands::SetTaskbarBadgeIconArgs& args,
                                               framework::Invocation& invocation,
                                               commands::CommandServices& services);

}  // namespace tuvimo::app::badge
