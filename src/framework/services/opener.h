#pragma once
// The opener ("plugin:opener|…"): outside addresses and files in the desktop's own programs. Link
// clicks and new-window requests of every page come here too; nothing opens inside the shell.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/application.h"
#include "platform/file_manager.h"
#include "platform/url_launcher.h"

namespace tuvimo::framework::services {

using UrlAllowed = std::function<bool(std::string_view url)>;

// Opens the address with the system's handler when the opener's scope allows it; else
// "Not allowed to open url " + the address, and nothing opens.
std::expected<void, std::string> open_allowed_url(const UrlAllowed& allowed, platform::UrlLauncher& launcher,
                                                  std::string_view url);

// The page script of every page: link clicks and window.open with an outside http, https, mailto
// or tel address go to the page's own question (`window.__TUVIMO_OUTSIDE_ADDRESSES__.setHandler`),
// never straight to the opener.
std::string link_click_script();

PluginSetup make_opener_service(std::shared_ptr<platform::UrlLauncher> launcher,
                                std::shared_ptr<platform::FileManager> file_manager);

}  // namespace tuvimo::framework::services
