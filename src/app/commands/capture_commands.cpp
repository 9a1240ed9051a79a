#include "app/commands/capture_commands.h"

#include <charconv>

#include "screen_capture/capture_sources.h"
#include "screen_capture/thumbnails.h"

namespace tuvimo::app::commands {

Reply is_native_screen_capture_supported(const NoArgs&, framework::Invocation&, CommandServices& services) {
  return services.capture_sessions && services.capture_sessions->supported();
}

Reply start_native_screen_capture(const StartNativeScreenCaptureArgs& args, framework::Invocation& invocation,
                                  CommandServices& services) {
  if (!services.capture_sessions) return std::unexpected(not_available(invocation.command));
  // The page's painter acknowledges a frame's sequence on the packets' channel itself where it can
  // (off both main threads, which would otherwise sit between a painted frame and the next packet).
  // One lost with its connection costs no more than an unacknowledged frame: a key frame a second on.
  if (args.on_frame) {
    args.on_frame->on_reply([sessions = services.capture_sessions, id = args.request.session_id](std::string_view text) {
      std::uint32_t sequence = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sequence);
      if (error == std::errc() && end == text.data() + text.size()) sessions->acknowledge(id, sequence);
    });
  }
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

Reply list_screen_capture_sources(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.capture_sessions) return std::unexpected(not_available(invocation.command));
  auto sources = screen_capture::list_capture_sources(services.capture_sessions->binding());
  if (!sources) return std::unexpected(std::move(sources.error()));
  return framework::json_text(screen_capture::write_capture_sources(*sources));
}

Reply prefetch_screen_capture_thumbnails(const PrefetchScreenCaptureThumbnailsArgs& args, framework::Invocation& invocation,
                                         CommandServices& services) {
  if (!services.capture_sessions) return std::unexpected(not_available(invocation.command));
  screen_capture::prefetch_capture_thumbnails(services.capture_sessions->binding(), args.sources,
                                              services.emit_capture_event);
  return nullptr;
}

}  // namespace tuvimo::app::commands
