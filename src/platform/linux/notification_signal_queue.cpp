#include "platform/linux/notification_signal_queue.h"

#include <utility>

namespace tuvimo::platform {

bool NotificationSignalQueue::wait(NotificationSignal signal) {
  if (showing_ <= 0) return false;
  // A server that floods us with other programs' signals must not grow this without end.
  if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
  waiting_.push_back(std::move(signal));
  return true;
}

bool NotificationSignalQueue::end_show(std::optional<unsigned> id) {
  if (showing_ > 0) --showing_;
  bool released = false;
  if (id) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->id != *id) {
        ++it;
        continue;
      }
      ready_[*id].push_back(std::move(*it));
      it = waiting_.erase(it);
      released = true;
    }
  }
  if (showing_ == 0) waiting_.clear();
  return released;
}

std::vector<NotificationSignal> NotificationSignalQueue::take(unsigned id, std::optional<NotificationSignal> current) {
  std::vector<NotificationSignal> out;
  if (auto it = ready_.find(id); it != ready_.end()) {
    out = std::move(it->second);
    ready_.erase(it);
  }
  if (current) out.push_back(std::move(*current));
  return out;
}

}  // namespace tuvimo::platform
