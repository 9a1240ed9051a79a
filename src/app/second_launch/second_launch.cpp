#include "app/second_launch/second_launch.h"

#include <cstdio>

#include "app/launch/pending_launch_args.h"
#include "app/second_launch/launch_switches.h"
#include "app/window_events.h"

namespace tuvimo::app::second_launch {
namespace {

// Arguments come from outside the process: log them shortened and without control characters.
std::string printable(std::string_view argument) {
  constexpr std::size_t kMax = 120;
  std::string out;
  for (char c : argument.substr(0, kMax)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (argument.size() > kMax) out += "…";
  return out;
}

}  // namespace

void on_second_instance(framework::Application& app, const std::vector<std::string>& arguments,
                        const std::string&) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (launch::is_launch_switch(arguments[i]) && !parse_launch_switch(arguments[i])) {
      std::printf("[App] Second launch: ignored launch switch \"%s\"\n", printable(arguments[i]).c_str());
    }
  }
  std::fflush(stdout);
  if (!handle_launch_switches(app, arguments)) show_main_window(app);
}

}  // namespace tuvimo::app::second_launch
