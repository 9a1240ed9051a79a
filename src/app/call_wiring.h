#pragma once
// The call controls and the ring as this program wires them: the system tray and taskbar, the
// sound server, the sounds in the resource folder.

#include <filesystem>
#include <optional>
#include <string_view>

#include "call_audio/call_audio.h"
#include "call_controls/call_controls_state.h"
#include "call_controls/taskbar_buttons.h"
#include "platform/taskbar_call_buttons.h"

namespace tuvimo::app {

platform::TaskbarCallButtons& system_taskbar_call_buttons();
call_controls::TaskbarButtons& taskbar_buttons_feature();
call_audio::CallAudioManager& call_audio_manager();

// What sync_call_controls does once its argument is read.
void sync_call_state(const call_controls::CallControlsState& state);

// A file of the resource folder: next to the executable, else the installed share folder
// (<prefix>/share/tuvimo beside <prefix>/bin). None when the executable cannot be found.
std::optional<std::filesystem::path> resource_path(std::string_view relative);

}  // namespace tuvimo::app
