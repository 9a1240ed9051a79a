#include "context/access_policy.h"

namespace tuvimo::context {
namespace {

// Until the generated grant tables are wired in, nothing is granted.
class DenyAll final : public framework::AccessPolicy {
 public:
  std::expected<void, std::string> check(std::string_view, std::string_view key) const override {
    return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
  }
  bool fetch_url_allowed(std::string_view) const override { return false; }
  bool opener_url_allowed(std::string_view) const override { return false; }
};

}  // namespace

std::shared_ptr<const framework::AccessPolicy> built_in_access_policy() {
  return std::make_shared<const DenyAll>();
}

}  // namespace tuvimo::context
