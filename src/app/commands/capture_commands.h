#pragma once
// The live-capture commands over the process's capture sessions, and the share picker's source
// list and thumbnails.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply is_native_screen_capture_supported(const NoArgs&, framework::Invocation&, CommandServices& services);
Reply start_native_screen_capture(const StartNativeScreenCaptureArgs& args, framework::Invocation&,
                                  CommandServices& services);
Reply acknowledge_native_screen_frame(const AcknowledgeNativeScreenFrameArgs& args, framework::Invocation&,
                                      CommandServices& services);
Reply stop_native_screen_capture(const NoArgs&, framework::Invocation&, CommandServices& services);
Reply list_screen_capture_sources(const NoArgs&, framework::Invocation&, CommandServices& services);
Reply prefetch_screen_capture_thumbnails(const PrefetchScreenCaptureThumbnailsArgs& args, framework::Invocation&,
                                         CommandServices& services);

}  // namespace tuvimo::app::commands
