#include "framework/services/deep_link.h"

#include <cstdio>
#include <mutex>

#include "framework/services/deep_link_url.h"
#include "framework/services/single_instance.h"

namespace tuvimo::framework::services {
namespace {

struct DeepLinkState {
  std::mutex mutex;
  std::vector<std::string> current;
};

DeepLinkState& state() {
  static DeepLinkState s;
  return s;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A deep link of the command line replaces the current links and goes to every page.
void handle_start(Application& app, std::span<const std::string> command_line, std::span<const std::string> schemes) {
  auto link = deep_link_of(command_line, schemes);
  if (!link) {
    // Only a single argument that names one of the schemes but does not parse is worth a line.
    if (command_line.size() == 2) {
      const std::string head = lower(command_line[1].substr(0, 64));
      for (const auto& scheme : schemes) {
        if (head.starts_with(scheme + ":") && !parse_url(command_line[1])) {
          std::printf("[DeepLink] ignored a malformed %s link\n", scheme.c_str());
          std::fflush(stdout);
        }
      }
    }
    return;
  }
  {
    std::lock_guard lock(state().mutex);
    state().current = {*link};
  }
  app.emit(kDeepLinkEvent, Json::array({*link}));
}

}  // namespace

std::optional<std::vector<std::string>> desktop_schemes(const Json& settings) {
  if (!settings.is_object()) return std::nullopt;
  auto desktop = settings.find("desktop");
  if (desktop == settings.end()) return std::nullopt;
  std::vector<std::string> out;
  auto add = [&out](const Json& entry) {
    if (!entry.is_object()) return;
    auto schemes = entry.find("schemes");
    if (schemes == entry.end()) return;
    if (schemes->is_string()) out.push_back(lower(schemes->get<std::string>()));
    if (schemes->is_array()) {
      for (const auto& s : *schemes) {
        if (s.is_string()) out.push_back(lower(s.get<std::string>()));
      }
    }
  };
  if (desktop->is_array()) {
    for (const auto& entry : *desktop) add(entry);
  } else {
    add(*desktop);
  }
  return out;
}

std::optional<std::string> deep_link_of(std::span<const std::string> command_line, std::span<const std::string> schemes) {
  if (command_line.size() != 2) return std::nullopt;
  auto url = parse_url(command_line[1]);
  if (!url) return std::nullopt;
  for (const auto& scheme : schemes) {
    if (url->scheme == scheme) return url->serialized;
  }
  return std::nullopt;
}

PluginSetup make_deep_link_service() {
  return [](Application& app) -> std::expected<void, std::string> {
    app.add_service_command("plugin:deep-link|get_current", [](Invocation& invocation, const Json&) {
      std::lock_guard lock(state().mutex);
      (void)invocation.responder->resolve(state().current.empty() ? Json(nullptr) : Json(state().current));
    });
    // The scheme is registered with the desktop by the installer (an x-scheme-handler entry),
    // never by the running program.
    app.add_service_command("plugin:deep-link|is_registered", [](Invocation& invocation, const Json&) {
      (void)invocation.responder->resolve(false);
    });
    for (const char* key : {"plugin:deep-link|register", "plugin:deep-link|unregister"}) {
      app.add_service_command(key, [](Invocation& invocation, const Json&) {
        (void)invocation.responder->reject("the scheme handler is registered by the installer, not at run time");
      });
    }

    auto settings = app.context().config.plugins.find("deep-link");
    if (settings == app.context().config.plugins.end()) return {};
    auto schemes = desktop_schemes(*settings);
    if (!schemes) return {};
    handle_start(app, app.arguments(), *schemes);
    add_second_start_step([schemes = *schemes](Application& a, const std::vector<std::string>& command_line) {
      handle_start(a, command_line, schemes);
    });
    return {};
  };
}

}  // namespace tuvimo::framework::services
