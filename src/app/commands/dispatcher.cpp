#include "app/commands/dispatcher.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace tuvimo::app::commands {
namespace {

using framework::Invocation;

// Runs the command and answers; nothing thrown inside a command gets past here.
void run_and_reply(const Command& command, Invocation& invocation, CommandServices& services) {
  Reply reply;
  try {
    reply = command.run(invocation, services);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[App] command %s failed: %s\n", invocation.command.c_str(), e.what());
    reply = std::unexpected("internal error in " + invocation.command + ": " + e.what());
  } catch (...) {
    std::fprintf(stderr, "[App] command %s failed\n", invocation.command.c_str());
    reply = std::unexpected("internal error in " + invocation.command);
  }
  if (!invocation.responder) return;
  if (auto sent = invocation.responder->reply(std::move(reply)); !sent) {
    std::fprintf(stderr, "[App] command %s: %s\n", invocation.command.c_str(), sent.error().c_str());
  }
}

}  // namespace

bool dispatch_command(Invocation& invocation, framework::Runtime& runtime, CommandServices& services) {
  const Command* command = find_command(invocation.command);
  if (!command) return false;

  switch (command->mode) {
    case CommandMode::Sync: {
      Invocation owned = std::move(invocation);
      run_and_reply(*command, owned, services);
      break;
    }
    case CommandMode::Task: {
      auto owned = std::make_shared<Invocation>(std::move(invocation));
      runtime.spawn([command, owned, &services] { run_and_reply(*command, *owned, services); });
      break;
    }
    case CommandMode::PoolTask: {
      auto owned = std::make_shared<Invocation>(std::move(invocation));
      runtime.spawn([command, owned, &runtime, &services] {
        runtime.spawn_blocking([command, owned, &services] { run_and_reply(*command, *owned, services); });
      });
      break;
    }
  }
  return true;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string not_available(std::string_view command) {
  return std::string(command) + " is not available in this build";
}

}  // namespace tuvimo::app::commands
