#pragma once
// Process control ("plugin:process|exit", "plugin:process|restart").

#include "framework/application.h"

namespace tuvimo::framework::services {

PluginSetup make_process_service();

}  // namespace tuvimo::framework::services
