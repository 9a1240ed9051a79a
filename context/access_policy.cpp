#include "context/access_policy.h"

#include "context/access/framework_policy.h"

namespace tuvimo::context {

std::shared_ptr<const framework::AccessPolicy> built_in_access_policy() {
  return access::framework_policy(access::built_in_access());
}

}  // namespace tuvimo::context
