#include "app/commands/extra_window_commands.h"

#include <memory>
#include <utility>

#include "audio_window/audio_window.h"
#include "message_menu/message_menu.h"

namespace tuvimo::app::commands {
namespace {

// The dispatcher answers only through a responder left in the invocation; taking it out moves the
// answer to the window work.
audio_window::WindowDone answer_later(framework::Invocation& invocation) {
  std::shared_ptr<framework::Responder> responder = std::exchange(invocation.responder, nullptr);
  return [responder](audio_window::WindowResult result) {
    if (!responder) return;
    (void)responder->reply(result ? Reply(nullptr) : Reply(std::unexpected(std::move(result.error()))));
  };
}

}  // namespace

Reply create_audio_player_window(const CreateAudioPlayerWindowArgs& args, framework::Invocation& invocation,
                                 CommandServices& services) {
  if (!services.audio_window) return std::unexpected(not_available(invocation.command));
  services.audio_window->create(invocation.window_label, args.height, answer_later(invocation));
  return nullptr;
}

Reply create_message_menu_window(const CreateMessageMenuWindowArgs& args, framework::Invocation& invocation,
                                 CommandServices& services) {
  if (!services.message_menu) return std::unexpected(not_available(invocation.command));
  services.message_menu->create(invocation.window_label, args.label, answer_later(invocation));
  return nullptr;
}

}  // namespace tuvimo::app::commands
