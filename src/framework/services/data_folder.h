#pragma once
// Where the built-in services keep their files.

#include <expected>
#include <string>

namespace tuvimo::framework::services {

// The application's data folder ($XDG_DATA_HOME/<identifier>), created (0700) when missing.
std::expected<std::string, std::string> app_data_folder();

}  // namespace tuvimo::framework::services
