#pragma once
// Start with the user's session ("plugin:autostart|…"): the XDG autostart entry
// <config>/autostart/<identifier>.desktop.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.h"
#include "framework/services/desktop_entry.h"

namespace tuvimo::framework::services {

// The autostart folder: $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that variable is
// unset, empty or not an absolute path (as the base-directory rules say).
std::string autostart_folder(const char* xdg_config_home, const char* home);

struct AutostartEntry {
  std::string name;        // shown by session managers
  std::string executable;  // absolute path of the program
  std::vector<std::string> arguments;
};

std::string desktop_entry_text(const AutostartEntry& entry);

class Autostart {
 public:
  Autostart(std::string file, AutostartEntry entry) : file_(std::move(file)), entry_(std::move(entry)) {}
  std::expected<void, std::string> enable() const;   // writes the entry in one step
  std::expected<void, std::string> disable() const;  // removes it; absent is fine
  std::expected<bool, std::string> is_enabled() const;
  const std::string& file() const { return file_; }

 private:
  std::string file_;
  AutostartEntry entry_;
};

// The service for this program: no extra arguments in the entry.
PluginSetup make_autostart_service(std::vector<std::string> extra_arguments = {});

}  // namespace tuvimo::framework::services
