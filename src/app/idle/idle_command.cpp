#include "app/idle/idle_command.h"

namespace tuvimo::app::idle {

commands::Reply get_system_idle_ms_command(const commands::NoArgs&, framework::Invocation&,
                                           commands::CommandServices& services) {
  if (!services.idle_time) return nullptr;
  std::optional<std::uint32_t> idle = services.idle_time->idle_ms();
  if (!idle) return nullptr;
  return *idle;
}

}  // namespace tuvimo::app::idle
