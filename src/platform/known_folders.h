#pragma once
// Where the user's well-known folders are. Read afresh at every call: nothing is cached and
// nothing is created.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tuvimo::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The Downloads folder as UTF-8 text, or nullopt when it cannot be determined.
  virtual std::optional<std::string> downloads() = 0;
};

// How the desktop names the Downloads folder: XDG_DOWNLOAD_DIR of the user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/.config/user-dirs.dirs) when it names an absolute
// folder or one under $HOME, else $HOME/Downloads. HOME unset, empty, not absolute or not valid
// UTF-8 gives nullopt. `env` answers a variable (nullopt: unset); `read_file` a file's text.
std::optional<std::string> xdg_downloads_folder(
    const std::function<std::optional<std::string>(const char*)>& env,
    const std::function<std::optional<std::string>(const std::string&)>& read_file);

bool is_valid_utf8(std::string_view text);

std::unique_ptr<KnownFolders> make_system_known_folders();

}  // namespace tuvimo::platform
