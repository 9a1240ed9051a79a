// Known folders from the environment and the XDG user-dirs file.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/known_folders.h"

namespace tuvimo::platform {
namespace {

class XdgKnownFolders final : public KnownFolders {
 public:
  std::optional<std::string> downloads() override {
    return xdg_downloads_folder(
        [](const char* name) -> std::optional<std::string> {
          const char* value = std::getenv(name);
          if (!value) return std::nullopt;
          return std::string(value);
        },
        [](const std::string& path) -> std::optional<std::string> {
          std::ifstream in(path, std::ios::binary);
          if (!in) return std::nullopt;
          std::ostringstream text;
          text << in.rdbuf();
          return text.str();
        });
  }
};

}  // namespace

std::unique_ptr<KnownFolders> make_system_known_folders() { return std::make_unique<XdgKnownFolders>(); }

}  // namespace tuvimo::platform
