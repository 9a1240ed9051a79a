#pragma once
// The access tables seen through the framework's AccessPolicy interface.

#include <expected>
#include <memory>
#include <string>

#include "framework/app_config.h"

namespace tuvimo::context {

// An error when the built-in tables are malformed.
std::expected<std::shared_ptr<const framework::AccessPolicy>, std::string> built_in_access_policy();

}  // namespace tuvimo::context
