#pragma once
// TaskbarBadge for tests: records the launcher counts and window badges it was given; windows,
// the launcher, the decoder's answer and failures are scripted.

#include <map>
#include <mutex>
#include <set>

#include "platform/taskbar_badge.h"

namespace tuvimo::platform::fake {

class FakeTaskbarBadge final : public TaskbarBadge {
 public:
  struct WindowBadge {
    std::string label;
    std::optional<BadgeImage> badge;  // none: the plain icon
  };

  std::expected<BadgeImage, std::string> decode(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    decoded_.emplace_back(bytes.begin(), bytes.end());
    return decode_answer_;
  }
  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  bool launcher_shows_counts() override {
    std::lock_guard lock(mutex_);
    return launcher_;
  }
  std::expected<void, std::string> set_launcher_count(std::optional<std::int64_t> count) override {
    std::lock_guard lock(mutex_);
    if (launcher_failure_) return std::unexpected(*launcher_failure_);
    launcher_counts_.push_back(count);
    return {};
  }
  std::expected<void, std::string> set_window_badge(std::string_view label, const BadgeImage* badge) override {
    std::lock_guard lock(mutex_);
    if (window_failure_) return std::unexpected(*window_failure_);
    window_badges_.push_back({std::string(label), badge ? std::optional(*badge) : std::nullopt});
    return {};
  }

  // Scripting
  void add_window(std::string label) {
    std::lock_guard lock(mutex_);
    windows_.insert(std::move(label));
  }
  void set_launcher(bool shows_counts) {
    std::lock_guard lock(mutex_);
    launcher_ = shows_counts;
  }
  void answer_decode(std::expected<BadgeImage, std::string> answer) {
    std::lock_guard lock(mutex_);
    decode_answer_ = std::move(answer);
  }
  void fail_window_badge(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    window_failure_ = std::move(failure);
  }
  void fail_launcher(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    launcher_failure_ = std::move(failure);
  }

  // Records
  std::vector<std::vector<std::uint8_t>> decoded() const {
    std::lock_guard lock(mutex_);
    return decoded_;
  }
  std::vector<std::optional<std::int64_t>> launcher_counts() const {
    std::lock_guard lock(mutex_);
    return launcher_counts_;
  }
  std::vector<WindowBadge> window_badges() const {
    std::lock_guard lock(mutex_);
    return window_badges_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> windows_;
  bool launcher_ = false;
  std::expected<BadgeImage, std::string> decode_answer_ = std::unexpected(std::string("no answer scripted"));
  std::optional<std::string> window_failure_;
  std::optional<std::string> launcher_failure_;
  std::vector<std::vector<std::uint8_t>> decoded_;
  std::vector<std::optional<std::int64_t>> launcher_counts_;
  std::vector<WindowBadge> window_badges_;
};

}  // namespace tuvimo::platform::fake
