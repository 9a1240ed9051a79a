#pragma once
// A UrlLauncher for tests: records every address and answers a scripted failure.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/url_launcher.h"

namespace tuvimo::platform::fake {

class FakeUrlLauncher final : public UrlLauncher {
 public:
  std::expected<void, std::string> open(std::string_view url) override;

  // Every later open fails with this description (nullopt: succeeds again).
  void fail_with(std::optional<std::string> description);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace tuvimo::platform::fake
