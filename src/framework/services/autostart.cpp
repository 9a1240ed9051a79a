#include "framework/services/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/services/atomic_file.h"

namespace tuvimo::framework::services {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string autostart_folder(const char* xdg_config_home, const char* home) {
  if (xdg_config_home && xdg_config_home[0] == '/') return std::string(xdg_config_home) + "/autostart";
  return std::string(home ? home : "") + "/.config/autostart";
}

std::string desktop_entry_text(const AutostartEntry& entry) {
  std::string exec = exec_argument(entry.executable);
  for (const auto& a : entry.arguments) exec += " " + exec_argument(a);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + desktop_value(entry.name) + "\n"
         "Comment=" + desktop_value(entry.name) + " startup script\n"
         "Exec=" + exec + "\n"
         "StartupNotify=false\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> Autostart::enable() const {
  if (entry_.executable.empty() || entry_.executable.front() != '/') {
    return std::unexpected(std::string("the program's own path is unknown"));
  }
  return write_file_atomically(file_, desktop_entry_text(entry_), 0644);
}

std::expected<void, std::string> Autostart::disable() const {
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("cannot remove " + file_ + ": " + std::strerror(errno));
  }
  return {};
}

std::expected<bool, std::string> Autostart::is_enabled() const {
  auto content = read_whole_file(file_, 64u << 10);
  if (!content) {
    if (!std::filesystem::exists(file_)) return false;
    return std::unexpected("cannot read " + file_ + ": " + content.error());
  }
  // An entry that session managers skip does not start anything.
  bool in_main_group = false, is_entry = false;
  std::string_view rest(*content);
  while (!rest.empty()) {
    auto at = rest.find('\n');
    std::string_view line = trim(rest.substr(0, at));
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      is_entry = is_entry || in_main_group;
      continue;
    }
    if (!in_main_group) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = trim(line.substr(0, eq));
    auto value = trim(line.substr(eq + 1));
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) return false;
  }
  return is_entry;
}

PluginSetup make_autostart_service(std::vector<std::string> extra_arguments) {
  return [extra_arguments](Application& app) -> std::expected<void, std::string> {
    const auto& config = app.context().config;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    AutostartEntry entry{config.product_name, error ? std::string() : executable.string(), extra_arguments};
    const std::string file =
        autostart_folder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")) + "/" + config.identifier + ".desktop";
    auto autostart = std::make_shared<Autostart>(file, std::move(entry));
    auto& runtime = app.runtime();
    app.add_service_command("plugin:autostart|enable", [autostart, &runtime](Invocation& invocation, const Json&) {
      runtime.spawn_blocking([autostart, responder = invocation.responder] {
        auto done = autostart->enable();
        (void)responder->reply(done ? std::expected<Json, std::string>(nullptr) : std::unexpected(done.error()));
      });
    });
    app.add_service_command("plugin:autostart|disable", [autostart, &runtime](Invocation& invocation, const Json&) {
      runtime.spawn_blocking([autostart, responder = invocation.responder] {
        auto done = autostart->disable();
        (void)responder->reply(done ? std::expected<Json, std::string>(nullptr) : std::unexpected(done.error()));
      });
    });
    app.add_service_command("plugin:autostart|is_enabled", [autostart, &runtime](Invocation& invocation, const Json&) {
      runtime.spawn_blocking([autostart, responder = invocation.responder] {
        auto enabled = autostart->is_enabled();
        (void)responder->reply(enabled ? std::expected<Json, std::string>(*enabled) : std::unexpected(enabled.error()));
      });
    });
    return {};
  };
}

}  // namespace tuvimo::framework::services
