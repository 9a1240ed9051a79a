#include "call_controls/call_controls_state.h"

#include <cstdint>
#include <span>

namespace tuvimo::call_controls {
namespace {

using framework::Json;
using framework::Read;

template <class Record>
struct Field {
  std::string_view key;
  std::expected<void, std::string> (*read)(const Json& value, Record& into);
};

template <auto Member>
std::expected<void, std::string> text_field(const Json& value, auto& into) {
  TUVIMO_READ(v, framework::read_string(value));
  into.*Member = std::move(v);
  return {};
}

template <auto Member>
std::expected<void, std::string> bool_field(const Json& value, auto& into) {
  TUVIMO_READ(v, framework::read_bool(value));
  into.*Member = v;
  return {};
}

template <auto Member>
std::expected<void, std::string> device_list_field(const Json& value, CallControlsState& into) {
  TUVIMO_READ(v, framework::read_list(value, read_audio_device));
  into.*Member = std::move(v);
  return {};
}

std::expected<void, std::string> labels_field(const Json& value, CallControlsState& into) {
  TUVIMO_READ(v, read_call_control_labels(value));
  into.labels = std::move(v);
  return {};
}

using S = CallControlsState;
using L = CallControlLabels;

constexpr Field<S> kStateFields[] = {
    {"inCall", bool_field<&S::in_call>},
    {"micMuted", bool_field<&S::mic_muted>},
    {"deafened", bool_field<&S::deafened>},
    {"cameraOn", bool_field<&S::camera_on>},
    {"presence", text_field<&S::presence>},
    {"labels", labels_field},
    {"inputDevices", device_list_field<&S::input_devices>},
    {"outputDevices", device_list_field<&S::output_devices>},
    {"selectedInput", text_field<&S::selected_input>},
    {"selectedOutput", text_field<&S::selected_output>},
};

constexpr Field<L> kLabelFields[] = {
    {"show", text_field<&L::show>},
    {"quit", text_field<&L::quit>},
    {"mute", text_field<&L::mute>},
    {"unmute", text_field<&L::unmute>},
    {"deafen", text_field<&L::deafen>},
    {"undeafen", text_field<&L::undeafen>},
    {"cameraOn", text_field<&L::camera_on>},
    {"cameraOff", text_field<&L::camera_off>},
    {"leaveCall", text_field<&L::leave_call>},
    {"inCall", text_field<&L::in_call>},
    {"settings", text_field<&L::settings>},
    {"status", text_field<&L::status>},
    {"statusOnline", text_field<&L::status_online>},
    {"statusIdle", text_field<&L::status_idle>},
    {"statusDnd", text_field<&L::status_dnd>},
    {"statusInvisible", text_field<&L::status_invisible>},
    {"inputDevice", text_field<&L::input_device>},
    {"outputDevice", text_field<&L::output_device>},
    {"defaultDevice", text_field<&L::default_device>},
};

constexpr Field<AudioDevice> kDeviceFields[] = {
    {"id", text_field<&AudioDevice::id>},
    {"label", text_field<&AudioDevice::label>},
};

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// `required` fields come first in the table; an array shorter than them fails with
// `short_array` as the expectation.
template <class Record>
Read<Record> read_record(const Json& value, std::string_view name, std::span<const Field<Record>> fields,
                         std::size_t required = 0, std::string_view short_array = {}) {
  Record record;
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n > fields.size()) return std::unexpected(invalid_length(n, "fewer elements in array"));
    if (n < required) return std::unexpected(invalid_length(n, short_array));
    for (std::size_t i = 0; i < n; ++i) {
      if (auto ok = fields[i].read(value[i], record); !ok) return std::unexpected(std::move(ok.error()));
    }
    return record;
  }
  TUVIMO_READ(object, framework::record_object(value, name));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto it = object->find(fields[i].key);
    if (it == object->end()) {
      if (i < required) return std::unexpected(framework::missing_field(fields[i].key));
      continue;
    }
    if (auto ok = fields[i].read(*it, record); !ok) return std::unexpected(std::move(ok.error()));
  }
  return record;
}

// The next scalar value of valid UTF-8 (JSON texts are), advancing `i`.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  for (; extra > 0 && i < text.size(); --extra, ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

Read<AudioDevice> read_audio_device(const Json& value) {
  return read_record<AudioDevice>(value, "AudioDevice", kDeviceFields, 2, "struct AudioDevice with 2 elements");
}

Read<CallControlLabels> read_call_control_labels(const Json& value) {
  return read_record<CallControlLabels>(value, "CallControlLabels", kLabelFields);
}

Read<CallControlsState> read_call_controls_state(const Json& value) {
  return read_record<CallControlsState>(value, "CallControlsState", kStateFields);
}

bool has_visible_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_white_space(next_scalar(text, i))) return true;
  }
  return false;
}

std::string label_or(const std::string& label, std::string_view fallback) {
  return has_visible_text(label) ? label : std::string(fallback);
}

std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) next_scalar(text, i);
  return std::string(text.substr(0, i));
}

std::u16string utf16_prefix(std::string_view text, std::size_t max_units) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    const std::size_t units = c >= 0x10000 ? 2 : 1;
    if (out.size() + units > max_units) break;
    if (units == 2) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace tuvimo::call_controls
