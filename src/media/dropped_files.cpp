#include "media/dropped_files.h"

namespace tuvimo::media {

void DroppedFiles::record(const std::string& window_label, const std::vector<std::string>& paths, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto& window = by_window_[window_label];
  std::erase_if(window, [&](const auto& entry) { return now - entry.second > kLifetime; });
  for (const auto& path : paths) window[path] = now;
}

bool DroppedFiles::was_dropped(const std::string& window_label, const std::string& path, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto window = by_window_.find(window_label);
  if (window == by_window_.end()) return false;
  auto entry = window->second.find(path);
  return entry != window->second.end() && now - entry->second <= kLifetime;
}

}  // namespace tuvimo::media
