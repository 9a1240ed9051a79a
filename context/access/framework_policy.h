#pragma once
// The access authority seen through the framework's AccessPolicy interface.

#include <memory>

#include "context/access/access_authority.h"
#include "framework/app_config.h"

namespace tuvimo::context::access {

// The authority must outlive the policy (built_in_access() lives for the whole process).
std::shared_ptr<const framework::AccessPolicy> framework_policy(const AccessAuthority& authority);

}  // namespace tuvimo::context::access
