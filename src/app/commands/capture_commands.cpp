#include "app/commands/capture_commands.h"

namespace tuvimo::app::commands {

Reply is_native_screen_capture_supported(const NoArgs&, framework::Invocation&, CommandServices& services) {
  return services.capture_sessions && services.capture_sessions->supported();
}

Reply start_native_screen_capture(const StartNativeScreenCaptureArgs& args, framework::Invocation& invocation,
                                  CommandServices& services) {
  if (!services.capture_sessions) return std::unexpected(not_available(invocation.command));
  auto started = services.capture_sessions->start(args.request, args.on_frame, services.emit_capture_ended);
  if (!started) return std::unexpected(std::move(started.error()));
  return nullptr;
}

Reply acknowledge_native_screen_frame(const AcknowledgeNativeScreenFrameArgs& args, framework::Invocation&,
                                      CommandServices& services) {
  if (services.capture_sessions) services.capture_sessions->acknowledge(args.session_id, args.sequence);
  return nullptr;
}

Reply stop_native_screen_capture(const NoArgs&, framework::Invocation&, CommandServices& services) {
  if (services.capture_sessions) services.capture_sessions->stop();
  return nullptr;
}

}  // namespace tuvimo::app::commands
