#pragma once
// The deep-link service: a start whose only argument is a URL of a configured scheme ("tuvimo")
// becomes the current link and the event "deep-link://new-url"; pages read the current links with
// "plugin:deep-link|get_current".

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/application.h"

namespace tuvimo::framework::services {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The desktop schemes of the service's settings ({"desktop": {"schemes": […]}}), lower case;
// nothing when the settings hold none.
std::optional<std::vector<std::string>> desktop_schemes(const Json& settings);

// The normalised link of a command line (the executable path first): exactly one argument after
// the path, parsing as a URL of one of the schemes.
std::optional<std::string> deep_link_of(std::span<const std::string> command_line, std::span<const std::string> schemes);

// Handles the first start's arguments during set-up and every later start's just before the
// program's second-start callback (it registers itself with the single-instance service).
PluginSetup make_deep_link_service();

}  // namespace tuvimo::framework::services
