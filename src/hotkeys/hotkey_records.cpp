#include "hotkeys/hotkey_records.h"


namespace tuvimo::hotkeys {
namespace {

using framework::Json;
using framework::Read;

Read<std::vector<std::uint32_t>> read_keys(const Json& value) { return framework::read_list(value, framework::read_u32); }

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::optional<HotkeyBinding> normalize_binding(HotkeyBinding binding) {
  std::vector<std::uint32_t> kept;
  kept.reserve(binding.keys.size());
  for (std::uint32_t code : binding.keys) {
    const std::uint32_t folded = fold_key_code(code);
    if (folded >= 3 && folded <= 255) kept.push_back(folded);
  }
  if (kept.empty()) return std::nullopt;
  binding.keys = std::move(kept);
  return binding;
}

Read<HotkeyBinding> read_hotkey_binding(const Json& value) {
  if (value.is_array()) {
    if (value.size() != 2) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct HotkeyBinding with 2 elements");
    }
    TUVIMO_READ(id, framework::read_string(value[0]));
    TUVIMO_READ(keys, read_keys(value[1]));
    return HotkeyBinding{std::move(id), std::move(keys)};
  }
  TUVIMO_READ(object, framework::record_object(value, "HotkeyBinding"));
  framework::FieldReader fields(*object);
  TUVIMO_READ(id, fields.required("id", framework::read_string));
  TUVIMO_READ(keys, fields.required("keys", read_keys));
  return HotkeyBinding{std::move(id), std::move(keys)};
}

std::string_view event_name(const HotkeyEvent& event) noexcept {
  return std::holds_alternative<CaptureProgress>(event) ? kHotkeyCaptureEvent : kHotkeyEvent;
}

std::string event_payload(const HotkeyEvent& event) {
  std::string out;
  if (const auto* capture = std::get_if<CaptureProgress>(&event)) {
    out = "{\"keys\":[";
    for (std::size_t i = 0; i < capture->keys.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(capture->keys[i]);
    }
    out += capture->done ? "],\"done\":true}" : "],\"done\":false}";
    return out;
  }
  const auto& change = std::get<BindingChange>(event);
  out = "{\"id\":";
  append_json_string(out, change.id);
  out += change.pressed ? ",\"pressed\":true}" : ",\"pressed\":false}";
  return out;
}

}  // namespace tuvimo::hotkeys
