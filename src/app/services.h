#pragma once
// The framework's platform services as this program configures them, and the command handler.

#include "framework/application.h"

namespace tuvimo::app {

void register_services(framework::Builder& builder);
framework::CommandHandler command_handler();

}  // namespace tuvimo::app
