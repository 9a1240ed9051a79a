#pragma once
// The paths the user dropped on each window: a page may read a file only when it was dropped on
// that page's own window, and only for a while after the drop.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tuvimo::media {

class DroppedFiles {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kLifetime{10};

  void record(const std::string& window_label, const std::vector<std::string>& paths, Clock::time_point now = Clock::now());
  bool was_dropped(const std::string& window_label, const std::string& path, Clock::time_point now = Clock::now()) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, Clock::time_point>> by_window_;
};

}  // namespace tuvimo::media
