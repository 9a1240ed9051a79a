#include "toast/toast_service.h"

#include <array>
#include <cstdint>

namespace tuvimo::toast {
namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray continuation byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Decodes the scalar at `i` (well-formed input; the command layer's JSON is valid UTF-8).
char32_t scalar_at(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3: return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default: return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::mutex g_installed_mutex;
std::shared_ptr<ToastService> g_installed;

}  // namespace

std::string cut_scalars(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < limit && i < text.size(); ++n) {
    i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
  }
  return std::string(text.substr(0, i));
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Forward from the start.
  while (begin < end) {
    const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[begin])), end - begin);
    if (!white_space(scalar_at(text, begin, length))) break;
    begin += length;
  }
  // Backward from the end: find each scalar's lead byte.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) --start;
    if (!white_space(scalar_at(text, start, end - start))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

ToastService::ToastService(std::shared_ptr<platform::Toasts> platform, ToastHost host)
    : platform_(std::move(platform)), host_(std::move(host)) {}

std::expected<void, std::string> ToastService::show_toast(std::string_view uncut_tag, const std::string& xml) {
  const std::string tag = cut_scalars(uncut_tag, kTagLength);
  auto document = platform_->load_xml(xml);
  if (!document) return std::unexpected("toast xml: " + document.error());
  std::weak_ptr<ToastService> weak = weak_from_this();
  platform::ToastHandlers handlers;
  handlers.activated = [weak, tag](std::shared_ptr<platform::Toast> sender,
                                   std::optional<platform::ToastActivation> activation) {
    if (auto self = weak.lock()) self->on_activated(tag, sender, activation);
  };
  handlers.dismissed = [weak, tag](std::shared_ptr<platform::Toast> sender) {
    if (auto self = weak.lock()) self->forget_toast(tag, sender.get());
  };
  auto toast = platform_->create_toast(**document, tag, std::move(handlers));
  if (!toast) return std::unexpected(std::move(toast.error()));
  auto notifier = platform_->create_notifier(std::string(kAppId));
  if (!notifier) return std::unexpected(std::move(notifier.error()));

  std::optional<Entry> replaced;
  std::vector<Entry> dropped;  // released once the lock is let go
  {
    std::lock_guard lock(mutex_);
    if (registry_.size() > 50) {
      for (auto it = registry_.begin(); it != registry_.end();) {
        if (it->first.starts_with(kCallPrefix)) {
          ++it;
        } else {
          dropped.push_back(std::move(it->second));
          it = registry_.erase(it);
        }
      }
    }
    if (auto it = registry_.find(tag); it != registry_.end()) {
      replaced = std::move(it->second);
      registry_.erase(it);
    }
  }
  dropped.clear();
  if (replaced) {
    (void)replaced->notifier->hide(replaced->toast);
    replaced.reset();
  }
  std::optional<Entry> raced;
  {
    std::lock_guard lock(mutex_);
    auto& slot = registry_[tag];
    if (slot.toast) raced = std::move(slot);
    slot = Entry{*notifier, *toast};
  }
  raced.reset();
  auto shown = (*notifier)->show(*toast);
  if (!shown) {
    forget_toast(tag, toast->get());
    return std::unexpected(std::move(shown.error()));
  }
  return {};
}

void ToastService::hide_toasts(std::string_view prefix) {
  std::vector<Entry> taken;
  {
    std::lock_guard lock(mutex_);
    for (auto it = registry_.begin(); it != registry_.end();) {
      if (it->first.starts_with(prefix)) {
        taken.push_back(std::move(it->second));
        it = registry_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& entry : taken) (void)entry.notifier->hide(entry.toast);
}

void ToastService::forget_toast(const std::string& tag, const platform::Toast* toast) {
  std::optional<Entry> removed;
  std::lock_guard lock(mutex_);
  auto it = registry_.find(tag);
  if (it == registry_.end()) return;
  if (toast && it->second.toast.get() != toast) return;
  removed = std::move(it->second);
  registry_.erase(it);
}

void ToastService::on_activated(const std::string& tag, const std::shared_ptr<platform::Toast>& sender,
                                const std::optional<platform::ToastActivation>& activation) {
  std::string action = "open";
  if (activation && activation->arguments && !activation->arguments->empty()) action = *activation->arguments;
  std::optional<std::string> text;
  if (action == "reply") {
    if (!activation || !activation->reply) return;
    text = trim_white_space(*activation->reply);
    if (text->empty()) return;
  }
  if (action != "reply" && action != "decline" && host_.raise_main) {
    host_.raise_main(activation ? activation->activation_token : std::string());
  }
  forget_toast(tag, sender.get());
  // The keys in their order (tag, action, text): Json itself would sort them.
  nlohmann::ordered_json payload;
  payload["tag"] = tag;
  payload["action"] = action;
  if (text) payload["text"] = *text;
  if (host_.emit) host_.emit(framework::json_text(payload.dump()));
}

std::expected<void, std::string> ToastService::show_message_toast(const MessageToast& toast) {
  return show_toast(toast.tag, build_message_toast_xml(toast));
}

std::expected<void, std::string> ToastService::show_call_toast(const CallToast& toast) {
  const std::string tag = toast.tag.starts_with(kCallPrefix) ? toast.tag : std::string(kCallPrefix) + toast.tag;
  return show_toast(tag, build_call_toast_xml(toast));
}

std::vector<std::string> ToastService::registered_tags() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [tag, entry] : registry_) out.push_back(tag);
  return out;
}

void install_toast_service(std::shared_ptr<ToastService> service) {
  std::lock_guard lock(g_installed_mutex);
  g_installed = std::move(service);
}

std::shared_ptr<ToastService> toast_service() {
  std::lock_guard lock(g_installed_mutex);
  return g_installed;
}

void hide_toasts(std::string_view prefix) {
  if (auto service = toast_service()) service->hide_toasts(prefix);
}

}  // namespace tuvimo::toast
