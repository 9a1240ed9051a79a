#pragma once
#include <expected>
#include <string>

#include "framework/application.h"

namespace tuvimo::app {

// Runs once, when the event loop is ready and the configured windows exist.
std::expected<void, std::string> setup_app(framework::Application& app);

}  // namespace tuvimo::app
