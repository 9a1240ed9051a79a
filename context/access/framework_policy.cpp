#include "context/access/framework_policy.h"

namespace tuvimo::context::access {
namespace {

class AuthorityPolicy final : public framework::AccessPolicy {
 public:
  explicit AuthorityPolicy(const AccessAuthority& authority) : authority_(authority) {}
  std::expected<void, std::string> check(std::string_view window_label, std::string_view command_key) const override {
    return authority_.check(window_label, command_key);
  }
  bool fetch_url_allowed(std::string_view url) const override { return authority_.fetch_url_allowed(url); }
  bool opener_url_allowed(std::string_view url) const override { return authority_.opener_url_allowed(url); }

 private:
  const AccessAuthority& authority_;
};

}  // namespace

std::shared_ptr<const framework::AccessPolicy> framework_policy(const AccessAuthority& authority) {
  return std::make_shared<const AuthorityPolicy>(authority);
}

}  // namespace tuvimo::context::access
