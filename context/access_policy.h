#pragma once
// The access tables seen through the framework's AccessPolicy interface.

#include <memory>

#include "framework/app_config.h"

namespace tuvimo::context {

std::shared_ptr<const framework::AccessPolicy> built_in_access_policy();

}  // namespace tuvimo::context
