#include "app/test_hooks.h"

#include <cstdlib>
#include <vector>

#include "app/commands/args.h"
#include "app/tray/tray_test_hooks.h"

namespace tuvimo::app {
namespace {

bool hooks_enabled() {
#ifdef TUVIMO_TEST_BUILD
  const char* on = std::getenv("TUVIMO_TEST_HOOKS");
  return on && *on == '1';
#else
  return false;
#endif
}

// Sends `count` messages of `size` bytes into the channel from a task, each starting with its
// sequence number, then closes it.
void channel_burst(framework::Invocation& inv, framework::Runtime& runtime) {
  commands::ArgReader args(inv);
  auto channel = args.channel("onMessage");
  auto count = args.u32("count");
  auto size = args.u32("size");
  if (!channel || !count || !size) {
    (void)inv.responder->reject(!channel ? channel.error() : !count ? count.error() : size.error());
    return;
  }
  runtime.spawn([channel = *channel, count = *count, size = std::max<std::uint32_t>(*size, 4),
                 responder = inv.responder] {
    std::vector<std::uint8_t> message(size, 0xAB);
    for (std::uint32_t i = 0; i < count; ++i) {
      message[0] = i >> 24 & 0xFF;
      message[1] = i >> 16 & 0xFF;
      message[2] = i >> 8 & 0xFF;
      message[3] = i & 0xFF;
      if (!channel->send_bytes(message)) break;
    }
    channel->close();
    (void)responder->resolve(count);
  });
}

}  // namespace

bool handle_test_command(framework::Invocation& inv, framework::Runtime& runtime) {
  if (!hooks_enabled() || !inv.command.starts_with("tuvimo_test_")) return false;
  if (inv.command == "tuvimo_test_channel_burst") {
    channel_burst(inv, runtime);
  } else if (inv.command == "tuvimo_test_task_echo") {
    runtime.spawn([inv_body = inv.body, responder = inv.responder] {
      (void)responder->resolve(std::get_if<framework::Json>(&inv_body) ? std::get<framework::Json>(inv_body)
                                                                       : framework::Json());
    });
  } else if (tray::handle_tray_test_command(inv)) {
    return true;
  } else {
    return false;
  }
  return true;
}

void install_test_listeners(framework::Application& app) {
  if (!hooks_enabled()) return;
  app.listen("tuvimo-test://ping", [&app](const std::string& source, const framework::Json& payload) {
    app.emit("tuvimo-test://pong", {{"from", source}, {"payload", payload}});
  });
}

}  // namespace tuvimo::app
