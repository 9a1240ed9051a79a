#pragma once
// A display's clock for tests of the read schedule: time moves only when the test moves it.

#include <chrono>

namespace tuvimo::platform::fake {

class FakeDisplayClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  TimePoint now() const { return now_; }
  TimePoint advance(std::chrono::steady_clock::duration by) { return now_ += by; }
  void set(TimePoint at) { now_ = at; }

 private:
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
};

}  // namespace tuvimo::platform::fake
