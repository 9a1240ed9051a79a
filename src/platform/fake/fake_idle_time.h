#pragma once
// IdleTime for tests: answers what the test set and counts the queries.

#include <atomic>

#include "platform/idle_time.h"

namespace tuvimo::platform::fake {

class FakeIdleTime final : public IdleTime {
 public:
  std::optional<std::uint32_t> idle_ms() override {
    ++queries_;
    return answer_.load() < 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(answer_.load()));
  }
  void answer(std::optional<std::uint32_t> value) { answer_ = value ? static_cast<long long>(*value) : -1; }
  int queries() const { return queries_; }

 private:
  std::atomic<long long> answer_{-1};
  std::atomic<int> queries_{0};
};

}  // namespace tuvimo::platform::fake
