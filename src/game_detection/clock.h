#pragma once
// Time as activity detection reads it: the wall clock for ages and positions, and bounded waits
// for the platform's completions. Tests substitute a clock they move by hand.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tuvimo::game_detection {

// Fired once from any thread; waited for with a limit.
class OneShot {
 public:
  void fire() {
    {
      std::lock_guard lock(mutex_);
      fired_ = true;
    }
    cv_.notify_all();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return fired_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool fired_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Since the Unix epoch; 0 for a clock set before it.
  virtual std::chrono::nanoseconds wall() = 0;
  // True when the signal fired within the limit, measured on a monotonic clock.
  virtual bool wait(OneShot& signal, std::chrono::milliseconds limit) = 0;

  std::uint64_t now_ms() { return static_cast<std::uint64_t>(wall().count() / 1'000'000); }
  double now_seconds() {
    const auto ns = wall().count();
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  }
  // 100-ns units since 1601-01-01 UTC.
  std::int64_t now_filetime() { return wall().count() / 100 + 116444736000000000LL; }
};

class SystemClock final : public Clock {
 public:
  std::chrono::nanoseconds wall() override {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return since.count() < 0 ? std::chrono::nanoseconds(0) : std::chrono::duration_cast<std::chrono::nanoseconds>(since);
  }
  bool wait(OneShot& signal, std::chrono::milliseconds limit) override { return signal.wait_for(limit); }
};

}  // namespace tuvimo::game_detection
