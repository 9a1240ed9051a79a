#pragma once
// get_current_game_command, get_running_apps_command and get_smtc_health_command: thin layers
// over the process's activity detector.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::activity {

commands::Reply get_current_game_command(const commands::GetCurrentGameArgs& args, framework::Invocation& invocation,
                                         commands::CommandServices& services);
commands::Reply get_running_apps_command(const commands::NoArgs& args, framework::Invocation& invocation,
                                         commands::CommandServices& services);
commands::Reply get_smtc_health_command(const commands::NoArgs& args, framework::Invocation& invocation,
                                        commands::CommandServices& services);

// The detector start-up wires: the session's processes, windows, media players and the
// music-search service at `artwork_base`.
game_detection::ActivityDetector& system_activity_detector();

}  // namespace tuvimo::app::activity
