#pragma once
// Shown toasts, keyed by tag: a new toast replaces the one under its tag, a tag prefix hides a
// group (the incoming-call toasts when the ringing stops), and activations become
// "tuvimo://toast-action" events. One registry per process, behind one lock that is never held
// while the platform shows or hides.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/ipc/args.h"
#include "platform/toasts.h"
#include "toast/toast_records.h"

namespace tuvimo::toast {

inline constexpr std::string_view kToastActionEvent = "tuvimo://toast-action";
inline constexpr std::string_view kAppId = "com.tuvimo.app";
inline constexpr std::size_t kTagLength = 64;
inline constexpr std::string_view kCallPrefix = "call-";

// The first `limit` Unicode scalars of a UTF-8 text.
std::string cut_scalars(std::string_view text, std::size_t limit);
// The text without the characters of the Unicode White_Space property at either end.
std::string trim_white_space(std::string_view text);

// What an activation needs of the application; both may be called from any thread.
struct ToastHost {
  // Shows, restores and focuses the window `main` when it exists (the token, when not empty, is
  // the desktop's permission to take the front).
  std::function<void(const std::string& activation_token)> raise_main;
  // The ToastAction, as JSON text (framework::json_text) keeping its key order.
  std::function<void(const framework::Json& action)> emit;
};

// Make it with std::make_shared: the toasts' handlers hold it weakly.
class ToastService : public std::enable_shared_from_this<ToastService> {
 public:
  ToastService(std::shared_ptr<platform::Toasts> platform, ToastHost host);

  // Answers nothing on success, else the error text ("toast xml: …" for a document that does not load).
  std::expected<void, std::string> show_toast(std::string_view tag, const std::string& xml);
  void hide_toasts(std::string_view prefix);
  // Removes the entry under `tag` when it holds `toast` (any toast when none is given).
  void forget_toast(const std::string& tag, const platform::Toast* toast);

  std::expected<void, std::string> show_message_toast(const MessageToast& toast);
  std::expected<void, std::string> show_call_toast(const CallToast& toast);

  std::vector<std::string> registered_tags() const;

 private:
  struct Entry {
    std::shared_ptr<platform::ToastNotifier> notifier;
    std::shared_ptr<platform::Toast> toast;
  };
  void on_activated(const std::string& tag, const std::shared_ptr<platform::Toast>& sender,
                    const std::optional<platform::ToastActivation>& activation);

  std::shared_ptr<platform::Toasts> platform_;
  ToastHost host_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> registry_;
};

// The process's service, once start-up has installed it; hide_toasts is a no-op before.
void install_toast_service(std::shared_ptr<ToastService> service);
std::shared_ptr<ToastService> toast_service();
void hide_toasts(std::string_view prefix);

}  // namespace tuvimo::toast
