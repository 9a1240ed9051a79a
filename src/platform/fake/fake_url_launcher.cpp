#include "platform/fake/fake_url_launcher.h"

namespace tuvimo::platform::fake {

std::expected<void, std::string> FakeUrlLauncher::open(std::string_view url) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  opened_.emplace_back(url);
  return {};
}

void FakeUrlLauncher::fail_with(std::optional<std::string> description) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(description);
}

std::vector<std::string> FakeUrlLauncher::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace tuvimo::platform::fake
