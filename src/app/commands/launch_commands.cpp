#include "app/commands/launch_commands.h"

#include <cstdio>

namespace tuvimo::app::commands {
namespace {

constexpr std::string_view kForbiddenUrlCharacters = "\n\r\"$&'();<>`{|}";

bool starts_with_ascii_lower(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_openable_web_url(std::string_view url) {
  // No character outside ASCII lower-cases into an ASCII letter of "http", so an ASCII fold of
  // the prefix decides the same as a full Unicode one.
  if (!starts_with_ascii_lower(url, "https://") && !starts_with_ascii_lower(url, "http://")) return false;
  // The forbidden characters are all ASCII, and UTF-8 never uses ASCII bytes inside a multi-byte
  // character, so scanning bytes equals scanning characters.
  return url.find_first_of(kForbiddenUrlCharacters) == std::string_view::npos;
}

Reply take_launch_jump_action(const NoArgs&, framework::Invocation&, CommandServices& services) {
  if (!services.launch_args) return nullptr;
  if (!services.handle_launch_switches) {
    // Leave the switches for a build that can deliver them rather than dropping them.
    if (!services.launch_args->empty()) {
      std::fprintf(stderr, "[App] launch switches kept: no handler for their events in this build\n");
    }
    return nullptr;
  }
  std::vector<std::string> switches = services.launch_args->take();
  if (!switches.empty()) services.handle_launch_switches(switches);
  return nullptr;
}

Reply open_protocol_url_command(const OpenProtocolUrlArgs& args, framework::Invocation& invocation,
                                CommandServices& services) {
  if (!is_openable_web_url(args.protocol_url)) return std::unexpected(std::string(kOnlyHttpUrls));
  if (!services.url_launcher) return std::unexpected(not_available(invocation.command));
  auto opened = services.url_launcher->open(args.protocol_url);
  if (!opened) return std::unexpected(std::string(kFailedToStartProtocolUrl) + opened.error());
  return nullptr;
}

}  // namespace tuvimo::app::commands
