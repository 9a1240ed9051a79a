#include "app/commands/call_commands.h"

namespace tuvimo::app::commands {

Reply sync_call_controls(const SyncCallControlsArgs& args, framework::Invocation& invocation, CommandServices& services) {
  if (!services.sync_call_controls) return std::unexpected(not_available(invocation.command));
  // Tray and taskbar failures stay in the shell: the page only hears about its own argument.
  services.sync_call_controls(args.state);
  return nullptr;
}

Reply start_incoming_call(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.call_audio) return std::unexpected(not_available(invocation.command));
  if (auto started = services.call_audio->start_incoming_call(); !started) return std::unexpected(started.error());
  return nullptr;
}

Reply stop_incoming_call(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.call_audio) return std::unexpected(not_available(invocation.command));
  if (auto stopped = services.call_audio->stop_incoming_call(); !stopped) return std::unexpected(stopped.error());
  return nullptr;
}

Reply is_call_ringing(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.call_audio) return std::unexpected(not_available(invocation.command));
  return services.call_audio->is_call_ringing();
}

}  // namespace tuvimo::app::commands
