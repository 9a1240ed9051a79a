#pragma once
// The jump list as the freedesktop desktop's own form: the program's desktop entry
// ($XDG_DATA_HOME/applications/<identifier>.desktop) whose actions are the entries, offered by
// launchers and docks on the program's icon. The file is replaced in one step; the "Recent chats"
// heading has no place in a desktop entry.

#include <mutex>
#include <string>

#include "platform/jump_list.h"

namespace tuvimo::jump_list {

struct DesktopEntryIdentity {
  std::string product_name;  // Name of the main entry
  std::string identifier;    // file name, Icon and StartupWMClass
  std::string executable;    // the program's absolute path
};

// The applications folder: $XDG_DATA_HOME/applications, or ~/.local/share/applications when that
// variable is unset, empty or not an absolute path.
std::string applications_folder(const char* xdg_data_home, const char* home);

std::string desktop_actions_text(const DesktopEntryIdentity& identity, std::span<const platform::JumpListEntry> entries);

class DesktopActionsJumpList final : public platform::JumpList {
 public:
  // Desktop entries have no limit of their own; launchers show about this many actions.
  static constexpr std::size_t kSlots = 10;

  DesktopActionsJumpList(std::string file, DesktopEntryIdentity identity)
      : file_(std::move(file)), identity_(std::move(identity)) {}
  std::size_t slot_count() override { return kSlots; }
  std::expected<void, std::string> commit(std::span<const platform::JumpListEntry> entries) override;
  const std::string& file() const { return file_; }

 private:
  std::string file_;
  DesktopEntryIdentity identity_;
  std::mutex write_;  // two calls may overlap: each writes whole files, one after the other
};

}  // namespace tuvimo::jump_list
