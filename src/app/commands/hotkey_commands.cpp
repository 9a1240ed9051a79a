#include "app/commands/hotkey_commands.h"

namespace tuvimo::app::commands {

// The replies say whether the keys are watched system-wide: false (no display, no raw input)
// tells the page that only its own window sees them.
Reply set_global_hotkeys(const SetGlobalHotkeysArgs& args, framework::Invocation& invocation, CommandServices& services) {
  if (!services.hotkeys) return std::unexpected(not_available(invocation.command));
  return framework::Json(services.hotkeys->replace_bindings(args.bindings));
}

Reply start_hotkey_capture(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.hotkeys) return std::unexpected(not_available(invocation.command));
  return framework::Json(services.hotkeys->set_capture_mode(true));
}

Reply stop_hotkey_capture(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.hotkeys) return std::unexpected(not_available(invocation.command));
  services.hotkeys->set_capture_mode(false);
  return framework::Json(nullptr);
}

}  // namespace tuvimo::app::commands
