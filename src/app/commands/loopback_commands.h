#pragma once
// The five loopback-audio commands. A start claims the capture and starts its setup on the main
// thread; its bounded wait for the setup's report runs on the pool for blocking work, so a sound
// server that hangs freezes no window.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply start_loopback_include_capture(const StartLoopbackIncludeCaptureArgs& args, framework::Invocation& invocation,
                                     CommandServices& services);
Reply start_loopback_include_capture_pid(const StartLoopbackIncludeCapturePidArgs& args,
                                         framework::Invocation& invocation, CommandServices& services);
Reply start_loopback_exclude_capture(const NoArgs&, framework::Invocation& invocation, CommandServices& services);
Reply stop_loopback_exclude_capture(const NoArgs&, framework::Invocation&, CommandServices& services);
Reply is_loopback_exclude_available(const NoArgs&, framework::Invocation& invocation, CommandServices& services);

}  // namespace tuvimo::app::commands
