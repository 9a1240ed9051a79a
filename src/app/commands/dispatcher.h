#pragma once
// The application's command handler: finds one of the shell's fifty commands by its exact name and
// runs it on the calling (main) thread, as a task, or as a task whose work runs on the pool for
// blocking work. Every command answers through the invocation's responder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/crash/crash_environment.h"
#include "app/launch/pending_launch_args.h"
#include "audio_window/audio_window.h"
#include "call_audio/call_audio.h"
#include "call_controls/call_controls_state.h"
#include "framework/ipc/invocation.h"
#include "game_detection/detector.h"
#include "hotkeys/hotkey_runtime.h"
#include "loopback_audio/loopback_audio.h"
#include "media/media_files.h"
#include "message_menu/message_menu.h"
#include "platform/idle_time.h"
#include "platform/jump_list.h"
#include "platform/taskbar_badge.h"
#include "platform/url_launcher.h"
#include "screen_capture/capture_session.h"
#include "toast/toast_service.h"
#include "spellcheck/spell_checker.h"

namespace tuvimo::app::commands {

using Reply = std::expected<framework::Json, std::string>;

enum class CommandMode : std::uint8_t { Sync, Task, PoolTask };

// The feature implementations the commands reach; start-up wires the real ones, tests fakes.
// An empty member means the feature is not wired and its command says so.
struct CommandServices {
  launch::PendingLaunchArgs* launch_args = &launch::pending_launch_args();
  // Emits the events the launch switches ask for (the jump-list feature); true when every handled
  // switch needs no window.
  std::function<bool(const std::vector<std::string>& switches)> handle_launch_switches;
  platform::UrlLauncher* url_launcher = nullptr;
  platform::TaskbarBadge* taskbar_badge = nullptr;
  // The extra windows' commands (null: not wired).
  audio_window::AudioWindowFeature* audio_window = nullptr;
  message_menu::MessageMenuFeature* message_menu = nullptr;
  // The folder take_crash_reports empties: the one the setup step configured (none before it).
  std::function<std::optional<std::filesystem::path>()> crash_report_folder = crash::configured_crash_report_folder;
  // The session's idle clock for get_system_idle_ms_command (unset: the command answers null).
  platform::IdleTime* idle_time = nullptr;
  // The media folder's commands, and the runtime whose pool for blocking work does their file work.
  media::MediaFiles* media_files = nullptr;
  framework::Runtime* runtime = nullptr;
  // Live screen capture (null: the commands answer as without capture) and its ended event.
  screen_capture::CaptureSessions* capture_sessions = nullptr;
  screen_capture::EmitCaptureEnded emit_capture_ended{};
  // Loopback audio for a shared screen (null: its start commands say it is not available).
  loopback_audio::LoopbackAudio* loopback = nullptr;
  // Games, players and the track now playing (null: the three activity commands are not wired).
  game_detection::ActivityDetector* activity = nullptr;
  // Emits a capture event (the source thumbnails) to every page, from any thread.
  std::function<void(const char* name, framework::Json payload)> emit_capture_event{};
  // The tray, tooltip and taskbar update of a synced call state (unset: not wired).
  std::function<void(const call_controls::CallControlsState&)> sync_call_controls{};
  // The shell's ring (null: the ringing commands are not wired).
  call_audio::CallAudioManager* call_audio = nullptr;
  // The toasts on the desktop's notification server (null: the show commands are not available).
  toast::ToastService* toasts = nullptr;
  // The jump list that set_jump_list replaces (null: not wired).
  platform::JumpList* jump_list = nullptr;
  // The spell checker of the four spell commands (null: not wired).
  ::tuvimo::spellcheck::SpellCheckService* spellcheck = nullptr;
  // The global hotkeys (null: the three hotkey commands are not available).
  hotkeys::HotkeyRuntime* hotkeys = nullptr;
};

using CommandFn = Reply (*)(framework::Invocation& invocation, CommandServices& services);

struct Command {
  std::string_view name;
  CommandMode mode;
  CommandFn run;  // decodes the arguments, then does the work
};

std::span<const Command> all_commands() noexcept;

// Exact, case-sensitive match; allocates nothing. Null for an unknown name.
const Command* find_command(std::string_view name) noexcept;

// True when the name is one of the fifty: the invocation is moved out and answered (before the
// return for synchronous commands, later for tasks). False leaves it untouched. The runtime and
// the services must outlive every task.
bool dispatch_command(framework::Invocation& invocation, framework::Runtime& runtime, CommandServices& services);

// What the framework answers for a name dispatch_command does not know.
std::string command_not_found(std::string_view name);

// The answer of a command whose feature is not part of this build.
std::string not_available(std::string_view command);

}  // namespace tuvimo::app::commands
