#pragma once
// Hands a web address to the handler the system has registered for its scheme (the browser).

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tuvimo::platform {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Starts the handler with the address as given and does not wait for it. The error is the
  // system's description of why nothing could be started.
  virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

// The launcher of this system (needs the GUI application object to exist).
std::unique_ptr<UrlLauncher> make_system_url_launcher();

}  // namespace tuvimo::platform
