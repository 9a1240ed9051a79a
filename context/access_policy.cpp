#include "context/access_policy.h"

#include "context/access/access_authority.h"
#include "context/access/framework_policy.h"

namespace tuvimo::context {

std::expected<std::shared_ptr<const framework::AccessPolicy>, std::string> built_in_access_policy() {
  const auto& authority = access::built_in_access();
  if (!authority) return std::unexpected(authority.error());
  return access::framework_policy(*authority);
}

}  // namespace tuvimo::context
