#include "app/commands/toast_commands.h"

#include "toast/toast_service.h"

namespace tuvimo::app::commands {
namespace {

Reply shown(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return framework::Json(true);
}

}  // namespace

Reply show_message_toast(const ShowMessageToastArgs& args, framework::Invocation& invocation,
                         CommandServices& services) {
  if (!services.toasts) return std::unexpected(not_available(invocation.command));
  return shown(services.toasts->show_message_toast(args.toast));
}

Reply show_call_toast(const ShowCallToastArgs& args, framework::Invocation& invocation, CommandServices& services) {
  if (!services.toasts) return std::unexpected(not_available(invocation.command));
  return shown(services.toasts->show_call_toast(args.toast));
}

Reply hide_toasts(const HideToastsArgs& args, framework::Invocation& invocation, CommandServices& services) {
  if (!services.toasts) return std::unexpected(not_available(invocation.command));
  services.toasts->hide_toasts(args.prefix);
  return framework::Json(nullptr);
}

}  // namespace tuvimo::app::commands
