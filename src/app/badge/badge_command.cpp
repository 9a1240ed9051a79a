#include "app/badge/badge_command.h"

#include "app/badge/taskbar_badge_icon.h"

namespace tuvimo::app::badge {

commands::Reply set_taskbar_badge_icon_command(const commands::SetTaskbarBadgeIconArgs& args,
                                               framework::Invocation& invocation,
                                               commands::CommandServices& services) {
  if (!services.taskbar_badge) return std::unexpected(commands::not_available(invocation.command));
  if (auto done = set_taskbar_badge_icon(*services.taskbar_badge, args.png_bytes); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return nullptr;
}

}  // namespace tuvimo::app::badge
