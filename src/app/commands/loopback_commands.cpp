#include "app/commands/loopback_commands.h"

namespace tuvimo::app::commands {
namespace {

using loopback_audio::PendingSetup;

Reply setup_answer(PendingSetup& pending) {
  auto report = pending.wait();
  if (!report) return std::unexpected(std::move(report.error()));
  return nullptr;
}

// Answers at once when the start did not get as far as a setup; otherwise the answer comes from
// the pool for blocking work once the setup reports or its deadline passes.
Reply answer_after_setup(std::expected<PendingSetup, std::string> started, framework::Invocation& invocation,
                         CommandServices& services) {
  if (!started) return std::unexpected(std::move(started.error()));
  if (!services.runtime || !invocation.responder) return setup_answer(*started);
  services.runtime->spawn_blocking([pending = std::move(*started), responder = std::move(invocation.responder)]() mutable {
    (void)responder->reply(setup_answer(pending));
  });
  return nullptr;  // the responder has moved on: nothing is sent from here
}

}  // namespace

Reply start_loopback_include_capture(const StartLoopbackIncludeCaptureArgs& args, framework::Invocation& invocation,
                                     CommandServices& services) {
  if (!services.loopback) return std::unexpected(not_available(invocation.command));
  return answer_after_setup(services.loopback->start_include(args.window_label), invocation, services);
}

Reply start_loopback_include_capture_pid(const StartLoopbackIncludeCapturePidArgs& args,
                                         framework::Invocation& invocation, CommandServices& services) {
  if (!services.loopback) return std::unexpected(not_available(invocation.command));
  return answer_after_setup(services.loopback->start_include_pid(args.pid), invocation, services);
}

Reply start_loopback_exclude_capture(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.loopback) return std::unexpected(not_available(invocation.command));
  return answer_after_setup(services.loopback->start_exclude(), invocation, services);
}

Reply stop_loopback_exclude_capture(const NoArgs&, framework::Invocation&, CommandServices& services) {
  if (services.loopback) {
    services.loopback->stop();
  } else {
    loopback_audio::loopback_flags().stop();
  }
  return nullptr;
}

// Asking the sound server may take a while: the answer comes from the pool as well.
Reply is_loopback_exclude_available(const NoArgs&, framework::Invocation& invocation, CommandServices& services) {
  if (!services.loopback) return false;
  if (!services.runtime || !invocation.responder) return services.loopback->exclude_available();
  services.runtime->spawn_blocking([loopback = services.loopback, responder = std::move(invocation.responder)] {
    (void)responder->reply(Reply(loopback->exclude_available()));
  });
  return nullptr;
}

}  // namespace tuvimo::app::commands
