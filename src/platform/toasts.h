#pragma once
// Toast notifications: a toast is built from its XML document, shown and hidden by a notifier,
// and reports its activation (a click, a button, a sent reply) and its dismissal to the handlers
// it was created with. Handlers may run on any thread, at the same time as anything else.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tuvimo::platform {

// A loaded toast document.
class ToastDocument {
 public:
  virtual ~ToastDocument() = default;
};

// A toast, created but not necessarily shown. Its identity is the object itself: a handler's
// sender is the very object create_toast answered.
class Toast {
 public:
  virtual ~Toast() = default;
};

struct ToastActivation {
  // The activation arguments ("open", "reply", "accept", "decline", …); none when they could not
  // be read.
  std::optional<std::string> arguments;
  // The reply box's text; none when the activation carries no readable reply.
  std::optional<std::string> reply;
  // The desktop's token for bringing a window to the front, "" when there is none.
  std::string activation_token;
};

struct ToastHandlers {
  // The sender may be absent; so may the activation's arguments.
  std::function<void(std::shared_ptr<Toast> sender, std::optional<ToastActivation> activation)> activated;
  std::function<void(std::shared_ptr<Toast> sender)> dismissed;
};

class ToastNotifier {
 public:
  virtual ~ToastNotifier() = default;
  virtual std::expected<void, std::string> show(const std::shared_ptr<Toast>& toast) = 0;
  virtual std::expected<void, std::string> hide(const std::shared_ptr<Toast>& toast) = 0;
};

class Toasts {
 public:
  virtual ~Toasts() = default;
  // The error is the parser's message alone (the caller frames it).
  virtual std::expected<std::shared_ptr<ToastDocument>, std::string> load_xml(const std::string& xml) = 0;
  // The toast of a loaded document, tagged, with its handlers attached.
  virtual std::expected<std::shared_ptr<Toast>, std::string> create_toast(const ToastDocument& document,
                                                                          const std::string& tag,
                                                                          ToastHandlers handlers) = 0;
  virtual std::expected<std::shared_ptr<ToastNotifier>, std::string> create_notifier(const std::string& app_id) = 0;
};

// The session's notification server (org.freedesktop.Notifications). Create it on the thread
// whose event loop delivers the server's signals.
std::shared_ptr<Toasts> make_system_toasts(std::string app_name, std::string desktop_entry);

}  // namespace tuvimo::platform
