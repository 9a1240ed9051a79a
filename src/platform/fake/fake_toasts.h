#pragma once
// Toasts for tests: documents load unless a failure is scripted, every show and hide is logged as
// "show <tag>" / "hide <tag>", and a test activates or dismisses a toast as the desktop would.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/toasts.h"

namespace tuvimo::platform::fake {

class FakeToastDocument final : public ToastDocument {
 public:
  explicit FakeToastDocument(std::string xml) : xml(std::move(xml)) {}
  std::string xml;
};

class FakeToast final : public Toast {
 public:
  std::string tag;
  std::string xml;
  ToastHandlers handlers;
};

class FakeToasts final : public Toasts {
 public:
  std::optional<std::string> load_failure, create_failure, notifier_failure, show_failure;

  std::expected<std::shared_ptr<ToastDocument>, std::string> load_xml(const std::string& xml) override {
    if (load_failure) return std::unexpected(*load_failure);
    return std::make_shared<FakeToastDocument>(xml);
  }
  std::expected<std::shared_ptr<Toast>, std::string> create_toast(const ToastDocument& document, const std::string& tag,
                                                                  ToastHandlers handlers) override {
    if (create_failure) return std::unexpected(*create_failure);
    auto toast = std::make_shared<FakeToast>();
    toast->tag = tag;
    toast->xml = static_cast<const FakeToastDocument&>(document).xml;
    toast->handlers = std::move(handlers);
    std::lock_guard lock(mutex_);
    created_.push_back(toast);
    return toast;
  }
  std::expected<std::shared_ptr<ToastNotifier>, std::string> create_notifier(const std::string& app_id) override {
    if (notifier_failure) return std::unexpected(*notifier_failure);
    std::lock_guard lock(mutex_);
    last_app_id_ = app_id;
    return std::make_shared<Notifier>(*this);
  }

  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  // The toasts created so far, oldest first.
  std::vector<std::shared_ptr<FakeToast>> created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  std::string last_app_id() const {
    std::lock_guard lock(mutex_);
    return last_app_id_;
  }

  static void activate(const std::shared_ptr<FakeToast>& toast, std::optional<ToastActivation> activation,
                       bool with_sender = true) {
    toast->handlers.activated(with_sender ? toast : nullptr, std::move(activation));
  }
  static void dismiss(const std::shared_ptr<FakeToast>& toast, bool with_sender = true) {
    toast->handlers.dismissed(with_sender ? toast : nullptr);
  }

 private:
  struct Notifier final : ToastNotifier {
    explicit Notifier(FakeToasts& owner) : owner(owner) {}
    std::expected<void, std::string> show(const std::shared_ptr<Toast>& toast) override {
      return owner.record("show", toast);
    }
    std::expected<void, std::string> hide(const std::shared_ptr<Toast>& toast) override {
      (void)owner.record("hide", toast);
      return {};
    }
    FakeToasts& owner;
  };

  std::expected<void, std::string> record(const char* what, const std::shared_ptr<Toast>& toast) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::string(what) + " " + static_cast<const FakeToast&>(*toast).tag);
    if (std::string(what) == "show" && show_failure) return std::unexpected(*show_failure);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::shared_ptr<FakeToast>> created_;
  std::string last_app_id_;
};

}  // namespace tuvimo::platform::fake
