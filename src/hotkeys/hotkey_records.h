#pragma once
// The hotkey records: key codes and their folding, the bindings the page sends, and the two
// events' payloads as the page reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/ipc/args.h"
#include "platform/keyboard_hook.h"

namespace tuvimo::hotkeys {

inline constexpr std::string_view kHotkeyEvent = "tuvimo://hotkey";
inline constexpr std::string_view kHotkeyCaptureEvent = "tuvimo://hotkey-capture";

using platform::fold_key_code;

struct HotkeyBinding {
  std::string id;
  std::vector<std::uint32_t> keys;
  bool operator==(const HotkeyBinding&) const = default;
};

// Folded, with the codes 3..255 kept in their order (repeats too); none when no code is left.
std::optional<HotkeyBinding> normalize_binding(HotkeyBinding binding);

// {"id": text, "keys": [u32…]} (other members ignored) or ["id", [u32…]].
framework::Read<HotkeyBinding> read_hotkey_binding(const framework::Json& value);

struct CaptureProgress {
  std::vector<std::uint32_t> keys;
  bool done = false;
  bool operator==(const CaptureProgress&) const = default;
};
struct BindingChange {
  std::string id;
  bool pressed = false;
  bool operator==(const BindingChange&) const = default;
};
using HotkeyEvent = std::variant<CaptureProgress, BindingChange>;

std::string_view event_name(const HotkeyEvent& event) noexcept;
// {"keys":[17,65],"done":false} / {"id":"push-to-talk","pressed":true}, no white space.
std::string event_payload(const HotkeyEvent& event);

}  // namespace tuvimo::hotkeys
