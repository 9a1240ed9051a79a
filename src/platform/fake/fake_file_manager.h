#pragma once
// FileManager for tests: records each reveal and open request.

#include <mutex>
#include <vector>

#include "platform/file_manager.h"

namespace tuvimo::platform::fake {

class FakeFileManager final : public FileManager {
 public:
  std::expected<void, std::string> reveal(const std::vector<std::string>& paths) override {
    std::lock_guard lock(mutex_);
    revealed_.push_back(paths);
    return {};
  }
  std::expected<void, std::string> open_folder(const std::string& path) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(path);
    return {};
  }
  std::vector<std::string> opened_folders() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::vector<std::string>> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> revealed_;
  std::vector<std::string> opened_;
};

}  // namespace tuvimo::platform::fake
