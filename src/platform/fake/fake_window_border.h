#pragma once
// A WindowBorder for tests: records the windows it was asked about and answers a scripted failure.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_border.h"

namespace tuvimo::platform::fake {

class FakeWindowBorder final : public WindowBorder {
 public:
  std::expected<void, std::string> clear_border_colour(std::uint64_t native_window) override {
    std::lock_guard lock(mutex_);
    cleared_.push_back(native_window);
    if (failure_) return std::unexpected(*failure_);
    return {};
  }
  void fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::vector<std::uint64_t> cleared() const {
    std::lock_guard lock(mutex_);
    return cleared_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> cleared_;
  std::optional<std::string> failure_;
};

}  // namespace tuvimo::platform::fake
