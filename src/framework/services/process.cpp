#include "framework/services/process.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "framework/services/service_args.h"
#include "framework/services/updater/installer.h"

namespace tuvimo::framework::services {

PluginSetup make_process_service() {
  return [](Application& app) -> std::expected<void, std::string> {
    app.add_service_command("plugin:process|exit", [&app](Invocation& invocation, const Json& args) {
      auto code = ArgReader(invocation.command, args).optional_i32("code");
      if (!code) {
        (void)invocation.responder->reject(code.error());
        return;
      }
      (void)invocation.responder->resolve(nullptr);
      app.runtime().post_to_main([&app, code = code->value_or(0)] { app.exit(code); });
    });
    app.add_service_command("plugin:process|restart", [&app](Invocation& invocation, const Json&) {
      std::error_code error;
      auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
      if (error) {
        (void)invocation.responder->reject("the program's own path is unknown: " + error.message());
        return;
      }
      const auto& argv = app.arguments();
      std::vector<std::string> arguments(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
      auto started = updater::start_detached(executable.string(), arguments);
      if (!started) {
        (void)invocation.responder->reject(started.error());
        return;
      }
      std::printf("[Process] restarted as pid %d\n", *started);
      std::fflush(stdout);
      (void)invocation.responder->resolve(nullptr);
      app.runtime().post_to_main([&app] { app.exit(0); });
    });
    return {};
  };
}

}  // namespace tuvimo::framework::services
