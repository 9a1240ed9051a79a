#pragma once
// KnownFolders for tests: answers the folder it was given (nullopt: cannot be determined).

#include <mutex>
#include <optional>
#include <string>

#include "platform/known_folders.h"

namespace tuvimo::platform::fake {

class FakeKnownFolders final : public KnownFolders {
 public:
  explicit FakeKnownFolders(std::optional<std::string> downloads = std::nullopt) : downloads_(std::move(downloads)) {}
  std::optional<std::string> downloads() override {
    std::lock_guard lock(mutex_);
    return downloads_;
  }
  void set_downloads(std::optional<std::string> folder) {
    std::lock_guard lock(mutex_);
    downloads_ = std::move(folder);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> downloads_;
};

}  // namespace tuvimo::platform::fake
