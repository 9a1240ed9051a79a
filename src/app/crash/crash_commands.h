#pragma once
// The take_crash_reports command.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::crash {

// The folder's reports as a JSON array (at most five, oldest first); the files are gone
// afterwards. Never an error.
commands::Reply take_crash_reports_command(const commands::NoArgs& args, framework::Invocation& invocation,
                                           commands::CommandServices& services);

}  // namespace tuvimo::app::crash
