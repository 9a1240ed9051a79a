#pragma once
// create_audio_player_window and create_message_menu_window: the window work happens on the main
// thread after the command's lock is free, so these answer later through the responder they take
// from the invocation.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply create_audio_player_window(const CreateAudioPlayerWindowArgs& args, framework::Invocation& invocation,
                                 CommandServices& services);
Reply create_message_menu_window(const CreateMessageMenuWindowArgs& args, framework::Invocation& invocation,
                                 CommandServices& services);

}  // namespace tuvimo::app::commands
