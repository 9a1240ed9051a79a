#include "hotkeys/hotkey_runtime.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/threads.h"

namespace tuvimo::hotkeys {
namespace {

constexpr std::string_view kKeyHookFailed = "[Hotkeys] Не удалось поставить хук клавиатуры: ";
constexpr std::string_view kButtonHookFailed = "[Hotkeys] Не удалось поставить хук мыши: ";

bool is_mouse_code(std::uint32_t code) { return code >= 4 && code <= 6; }

void log_to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace

void HotkeyChannel::send(HotkeyEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(event));
    ++sent_;
  }
  ready_.notify_one();
}

std::optional<HotkeyEvent> HotkeyChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  HotkeyEvent next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

std::uint64_t HotkeyChannel::sent() {
  std::lock_guard lock(mutex_);
  return sent_;
}

void HotkeyChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

HotkeyRuntime::HotkeyRuntime(std::shared_ptr<platform::KeyboardHook> hook, HotkeyHost host)
    : hook_(std::move(hook)), host_(std::move(host)) {}

HotkeyRuntime::~HotkeyRuntime() {
  hook_->stop();
  channel_.close();
  if (hook_thread_.joinable()) hook_thread_.join();
  if (event_thread_.joinable()) event_thread_.join();
}

template <class F>
void HotkeyRuntime::locked(F&& work) {
  std::lock_guard lock(mutex_);
  if (failed_) return;
  try {
    work();
  } catch (...) {
    failed_ = true;
  }
}

bool HotkeyRuntime::failed() {
  std::lock_guard lock(mutex_);
  return failed_;
}

void HotkeyRuntime::send(HotkeyEvent event) {
  if (has_sender_) channel_.send(std::move(event));
}

bool HotkeyRuntime::ensure_threads() {
  std::call_once(started_, [this] { start_threads(); });
  return usable_.load();
}

void HotkeyRuntime::start_threads() {
  // Probed once: without a source the page keeps its window-only hotkeys.
  usable_ = hook_->usable();
  {
    std::lock_guard lock(mutex_);
    has_sender_ = !failed_;
  }
  // A thread that cannot be created is not tried again; the commands answer as usual.
  try {
    event_thread_ = std::thread([this] {
      platform::name_current_thread("tuvimo-hotkey-events");
      event_loop();
    });
    ++threads_started_;
  } catch (const std::system_error&) {
  }
  if (!usable_) return;
  try {
    hook_thread_ = std::thread([this] {
      platform::name_current_thread("tuvimo-hotkey-hooks");
      hook_->run(*this);
    });
    ++threads_started_;
  } catch (const std::system_error&) {
  }
}

void HotkeyRuntime::event_loop() {
  while (auto event = channel_.receive()) {
    if (host_.emit) host_.emit(event_name(*event), event_payload(*event));
  }
}

bool HotkeyRuntime::replace_bindings(std::vector<HotkeyBinding> bindings) {
  const bool usable = ensure_threads();
  locked([&] {
    std::vector<HotkeyBinding> normalized;
    normalized.reserve(bindings.size());
    for (auto& b : bindings) {
      if (auto kept = normalize_binding(std::move(b))) normalized.push_back(std::move(*kept));
    }
    // Ids that leave are released before anything else is told.
    for (auto it = active_ids_.begin(); it != active_ids_.end();) {
      const bool stays = std::ranges::any_of(normalized, [&](const HotkeyBinding& b) { return b.id == *it; });
      if (stays) {
        ++it;
        continue;
      }
      send(BindingChange{*it, false});
      it = active_ids_.erase(it);
    }
    bindings_ = std::move(normalized);
    evaluate();
  });
  hook_->post_refresh();
  return usable;
}

bool HotkeyRuntime::set_capture_mode(bool on) {
  const bool usable = ensure_threads();
  locked([&] {
    capture_mode_ = on;
    captured_keys_.clear();
  });
  hook_->post_refresh();
  return usable;
}

void HotkeyRuntime::evaluate() {
  if (capture_mode_) return;
  std::vector<BindingChange> changes;
  for (const HotkeyBinding& b : bindings_) {
    const bool now = !b.keys.empty() && std::ranges::all_of(b.keys, [&](std::uint32_t k) { return pressed_keys_.contains(k); });
    const bool was = active_ids_.contains(b.id);
    if (now != was) changes.push_back({b.id, now});
  }
  for (BindingChange& change : changes) {
    if (change.pressed) {
      active_ids_.insert(change.id);
    } else {
      active_ids_.erase(change.id);
    }
    send(std::move(change));
  }
}

void HotkeyRuntime::key_changed(std::uint32_t code, bool down) {
  if (code == 0) return;
  code = fold_key_code(code);
  bool capture_ended = false;
  locked([&] {
    if (down) {
      const bool was_held = !pressed_keys_.insert(code).second;
      if (!capture_mode_) {
        evaluate();
      } else if (!was_held && std::ranges::find(captured_keys_, code) == captured_keys_.end()) {
        captured_keys_.push_back(code);
        send(CaptureProgress{captured_keys_, false});
      }
      return;
    }
    pressed_keys_.erase(code);
    if (!capture_mode_) {
      evaluate();
      return;
    }
    if (captured_keys_.empty()) return;
    if (std::ranges::any_of(captured_keys_, [&](std::uint32_t k) { return pressed_keys_.contains(k); })) return;
    capture_mode_ = false;
    send(CaptureProgress{std::exchange(captured_keys_, {}), true});
    capture_ended = true;
  });
  if (capture_ended) hook_->post_refresh();
}

void HotkeyRuntime::tick() {
  locked([&] {
    if (pressed_keys_.empty()) return;
    const auto held = hook_->held_now();
    if (!held) return;
    std::vector<std::uint32_t> released;
    for (std::uint32_t code : pressed_keys_) {
      if (code >= held->size() || !(*held)[code]) released.push_back(code);
    }
    if (released.empty()) return;
    for (std::uint32_t code : released) pressed_keys_.erase(code);
    evaluate();  // nothing in capture mode, and the purge never ends a capture
  });
}

void HotkeyRuntime::refresh() {
  bool want_keys = false, want_buttons = false;
  locked([&] {
    if (capture_mode_) {
      want_keys = want_buttons = true;
      return;
    }
    want_keys = !bindings_.empty();
    want_buttons = std::ranges::any_of(bindings_, [](const HotkeyBinding& b) { return std::ranges::any_of(b.keys, is_mouse_code); });
  });
  auto apply = [&](bool want, bool& installed, auto watch, std::string_view failure) {
    if (want && !installed) {
      auto result = (hook_.get()->*watch)(true);
      if (result) {
        installed = true;
      } else {
        (host_.log ? host_.log : log_to_stderr)(std::string(failure) + result.error());
      }
    } else if (!want && installed) {
      (void)(hook_.get()->*watch)(false);
      installed = false;
    }
  };
  apply(want_keys, watching_keys_, &platform::KeyboardHook::watch_keys, kKeyHookFailed);
  apply(want_buttons, watching_buttons_, &platform::KeyboardHook::watch_buttons, kButtonHookFailed);
  if (!watching_keys_ && !watching_buttons_) locked([&] { pressed_keys_.clear(); });
}

}  // namespace tuvimo::hotkeys
