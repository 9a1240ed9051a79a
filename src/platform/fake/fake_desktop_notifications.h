#pragma once
// DesktopNotifications for tests: records what was sent, answers a scripted failure.

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop_notifications.h"

namespace tuvimo::platform::fake {

class FakeDesktopNotifications final : public DesktopNotifications {
 public:
  std::expected<std::uint32_t, std::string> notify(const DesktopNotification& notification,
                                                   const std::function<void(std::uint32_t)>& recorded = {}) override {
    std::uint32_t id = 0;
    {
      std::lock_guard lock(mutex_);
      if (failure_) return std::unexpected(*failure_);
      sent_.push_back(notification);
      id = static_cast<std::uint32_t>(sent_.size());
    }
    if (recorded) recorded(id);
    return id;
  }
  void set_events(DesktopNotificationEvents events) override {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
  }
  // The server's signals, as a user's click or a close would send them.
  void invoke_action(std::uint32_t id, const std::string& key, const std::string& token = "") {
    DesktopNotificationEvents events;
    {
      std::lock_guard lock(mutex_);
      events = events_;
    }
    if (events.action_invoked) events.action_invoked(id, key, token);
  }
  void close(std::uint32_t id) {
    DesktopNotificationEvents events;
    {
      std::lock_guard lock(mutex_);
      events = events_;
    }
    if (events.closed) events.closed(id);
  }
  void fail_with(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(description);
  }
  std::vector<DesktopNotification> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DesktopNotification> sent_;
  std::optional<std::string> failure_;
  DesktopNotificationEvents events_;
};

}  // namespace tuvimo::platform::fake
