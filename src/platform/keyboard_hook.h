#pragma once
// System-wide key and button watching for the global hotkeys. One source serves one hook thread:
// the thread runs the source's loop, which reports every key and watched mouse button as it goes
// down or up, wherever the focus is, and consumes nothing. Codes are virtual-key numbers as the
// page's legacy keyCode has them (left/right modifiers 160-165, Windows keys 91/92), with the
// mouse buttons as 4 (middle), 5 (back) and 6 (forward).

#include <bitset>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tuvimo::platform {

inline constexpr int kKeyboardHookTickMs = 250;

// The two keys of a pair count as one: left/right Shift, Ctrl and Alt, and the Windows keys.
constexpr std::uint32_t fold_key_code(std::uint32_t code) noexcept {
  switch (code) {
    case 160: case 161: return 16;
    case 162: case 163: return 17;
    case 164: case 165: return 18;
    case 92: return 91;
    default: return code;
  }
}

// What the loop calls, always on the hook thread.
class KeyboardHookEvents {
 public:
  virtual ~KeyboardHookEvents() = default;
  virtual void key_changed(std::uint32_t code, bool down) = 0;
  // Once when the loop starts, then after each post_refresh().
  virtual void refresh() = 0;
  // Every kKeyboardHookTickMs while the loop runs.
  virtual void tick() = 0;
};

class KeyboardHook {
 public:
  virtual ~KeyboardHook() = default;
  // Whether the source can watch keys at all (its display is there and offers raw input). The
  // answer is worked out once; any thread, before run().
  virtual bool usable() = 0;
  // The hook thread's body; returns after stop() (or at once when the source is not usable).
  virtual void run(KeyboardHookEvents& events) = 0;
  // Any thread: the loop calls refresh() soon. Ignored while the loop is not running.
  virtual void post_refresh() = 0;
  // Any thread: run() returns soon.
  virtual void stop() = 0;
  // Hook thread: watch (or stop watching) keys, or the three mouse buttons. The error is the
  // system's text for the refusal.
  virtual std::expected<void, std::string> watch_keys(bool on) = 0;
  virtual std::expected<void, std::string> watch_buttons(bool on) = 0;
  // Hook thread: the codes held now (folded pairs count while either key is down); none when the
  // system cannot tell.
  virtual std::optional<std::bitset<256>> held_now() = 0;
};

// The X display's source, on a connection of its own ("" is $DISPLAY): XInput 2.2 raw events,
// else (or with `record_only`) the RECORD extension.
std::shared_ptr<KeyboardHook> make_system_keyboard_hook(std::string display_name = "", bool record_only = false);

// Makes Xlib safe for the hook thread's connection; call before any other Xlib call.
void prepare_keyboard_hook();

}  // namespace tuvimo::platform
