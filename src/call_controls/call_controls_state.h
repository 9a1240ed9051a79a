#pragma once
// The call state the web client syncs: flags, presence, the menu's texts and the audio devices.
// Every field may be left out (empty value); only a device's two fields are required.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc/args.h"

namespace tuvimo::call_controls {

struct AudioDevice {
  std::string id;
  std::string label;
  bool operator==(const AudioDevice&) const = default;
};

// The nineteen texts; empty means the shell's built-in default for that place.
struct CallControlLabels {
  std::string show, quit, mute, unmute, deafen, undeafen, camera_on, camera_off, leave_call, in_call, settings,
      status, status_online, status_idle, status_dnd, status_invisible, input_device, output_device, default_device;
  bool operator==(const CallControlLabels&) const = default;
};

struct CallControlsState {
  bool in_call = false;
  bool mic_muted = false;
  bool deafened = false;
  bool camera_on = false;
  std::string presence;
  CallControlLabels labels;
  std::vector<AudioDevice> input_devices;
  std::vector<AudioDevice> output_devices;
  std::string selected_input;
  std::string selected_output;
  bool operator==(const CallControlsState&) const = default;
};

// Objects by key (unknown keys skipped), arrays by position; the reason alone on failure.
framework::Read<AudioDevice> read_audio_device(const framework::Json& value);
framework::Read<CallControlLabels> read_call_control_labels(const framework::Json& value);
framework::Read<CallControlsState> read_call_controls_state(const framework::Json& value);

// True when the text holds a character that is not Unicode white space.
bool has_visible_text(std::string_view text);
// The label when it shows something, else the default.
std::string label_or(const std::string& label, std::string_view fallback);

}  // namespace tuvimo::call_controls

namespace tuvimo::call_controls {
// The first `count` scalar values of a UTF-8 text.
std::string first_scalars(std::string_view text, std::size_t count);
// The text in UTF-16, cut to at most `max_units` units (a pair is never split).
std::u16string utf16_prefix(std::string_view text, std::size_t max_units);
}  // namespace tuvimo::call_controls
