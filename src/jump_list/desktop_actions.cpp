#include "jump_list/desktop_actions.h"

#include <filesystem>
#include <system_error>

#include "framework/services/atomic_file.h"
#include "framework/services/desktop_entry.h"

namespace tuvimo::jump_list {

using framework::services::desktop_value;
using framework::services::exec_argument;

std::string applications_folder(const char* xdg_data_home, const char* home) {
  if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/applications";
  return std::string(home ? home : "") + "/.local/share/applications";
}

std::string desktop_actions_text(const DesktopEntryIdentity& identity, std::span<const platform::JumpListEntry> entries) {
  const std::string program = exec_argument(identity.executable);
  std::string actions;
  for (const auto& entry : entries) actions += entry.id + ";";
  std::string out = "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Version=1.0\n"
                    "Name=" + desktop_value(identity.product_name) + "\n"
                    "Exec=" + program + "\n"
                    "Icon=" + desktop_value(identity.identifier) + "\n"
                    "StartupWMClass=" + desktop_value(identity.identifier) + "\n"
                    "Terminal=false\n"
                    "Categories=Network;InstantMessaging;\n";
  if (!actions.empty()) out += "Actions=" + actions + "\n";
  for (const auto& entry : entries) {
    out += "\n[Desktop Action " + entry.id + "]\n"
           "Name=" + desktop_value(entry.title) + "\n"
           "Exec=" + program + " " + exec_argument(entry.launch_switch) + "\n";
  }
  return out;
}

std::expected<void, std::string> DesktopActionsJumpList::commit(std::span<const platform::JumpListEntry> entries) {
  if (identity_.executable.empty() || identity_.executable.front() != '/') {
    return std::unexpected(std::string("the program's own path is unknown"));
  }
  std::lock_guard lock(write_);
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), error);
  if (error) return std::unexpected("cannot create " + std::filesystem::path(file_).parent_path().string() + ": " + error.message());
  return framework::services::write_file_atomically(file_, desktop_actions_text(identity_, entries), 0644);
}

}  // namespace tuvimo::jump_list
