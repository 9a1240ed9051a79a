// The fifty commands: name, mode, argument reader and work. A command whose feature is not part
// of this build decodes its arguments (so argument errors stay exact) and then answers
// not_available: the `unavailable` entries below are the one place to replace when a feature lands.

#include <array>
#include <cstring>

#include "app/activity/activity_commands.h"
#include "app/badge/badge_command.h"
#include "app/commands/call_commands.h"
#include "app/commands/capture_commands.h"
#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"
#include "app/commands/extra_window_commands.h"
#include "app/commands/hotkey_commands.h"
#include "app/commands/jump_list_command.h"
#include "app/commands/launch_commands.h"
#include "app/commands/loopback_commands.h"
#include "app/commands/media_commands.h"
#include "app/commands/toast_commands.h"
#include "app/crash/crash_commands.h"
#include "app/idle/idle_command.h"
#include "app/spellcheck/spell_commands.h"

namespace tuvimo::app::commands {
namespace {

using framework::Invocation;
using enum CommandMode;

template <auto ReadArgs, auto Work>
Reply run(Invocation& invocation, CommandServices& services) {
  ArgReader reader(invocation);
  auto args = ReadArgs(reader);
  if (!args) return std::unexpected(std::move(args.error()));
  return Work(*args, invocation, services);
}

inline constexpr auto unavailable = [](const auto&, Invocation& invocation, CommandServices&) -> Reply {
  return std::unexpected(not_available(invocation.command));
};

constexpr Command kCommands[] = {
    {"create_audio_player_window", Task, &run<read_create_audio_player_window_args, create_audio_player_window>},
    {"create_message_menu_window", Task, &run<read_create_message_menu_window_args, create_message_menu_window>},
    {"take_launch_jump_action", Sync, &run<read_no_args, take_launch_jump_action>},
    {"get_system_idle_ms_command", Sync, &run<read_no_args, idle::get_system_idle_ms_command>},
    {"set_taskbar_badge_icon", Sync, &run<read_set_taskbar_badge_icon_args, badge::set_taskbar_badge_icon_command>},
    {"take_crash_reports", Sync, &run<read_no_args, crash::take_crash_reports_command>},
    {"open_protocol_url_command", Sync, &run<read_open_protocol_url_args, open_protocol_url_command>},
    {"media_cache_has", Task, &run<read_media_cache_key_args, media_cache_has>},
    {"media_cache_get_path", Task, &run<read_media_cache_key_args, media_cache_get_path>},
    {"media_cache_set", Task, &run<read_media_cache_set_args, media_cache_set>},
    {"media_cache_delete", Task, &run<read_media_cache_key_args, media_cache_delete>},
    {"media_cache_clear", Task, &run<read_no_args, media_cache_clear>},
    {"media_cache_get_stats", Task, &run<read_no_args, media_cache_get_stats>},
    {"media_cache_fetch_and_save", Task, &run<read_media_cache_fetch_and_save_args, media_cache_fetch_and_save>},
    {"read_media_file", Task, &run<read_read_media_file_args, read_media_file>},
    {"check_downloaded_file", Task, &run<read_file_name_args, check_downloaded_file>},
    {"download_file_from_url", Task, &run<read_download_file_from_url_args, download_file_from_url>},
    {"save_file_to_downloads", Sync, &run<read_save_file_to_downloads_args, save_file_to_downloads>},
    {"read_dropped_file", Sync, &run<read_read_dropped_file_args, read_dropped_file>},
    {"reveal_in_folder", Sync, &run<read_reveal_in_folder_args, reveal_in_folder>},
    {"open_downloads_folder", Sync, &run<read_no_args, open_downloads_folder>},
    {"get_current_game_command", PoolTask, &run<read_get_current_game_args, activity::get_current_game_command>},
    {"get_running_apps_command", PoolTask, &run<read_no_args, activity::get_running_apps_command>},
    {"get_smtc_health_command", Sync, &run<read_no_args, activity::get_smtc_health_command>},
    {"sync_call_controls", Sync, &run<read_sync_call_controls_args, sync_call_controls>},
    {"start_incoming_call", Sync, &run<read_no_args, start_incoming_call>},
    {"stop_incoming_call", Sync, &run<read_no_args, stop_incoming_call>},
    {"is_call_ringing", Sync, &run<read_no_args, is_call_ringing>},
    {"start_native_screen_capture", Task, &run<read_start_native_screen_capture_args, start_native_screen_capture>},
    {"stop_native_screen_capture", Task, &run<read_no_args, stop_native_screen_capture>},
    {"list_screen_capture_sources", Task, &run<read_no_args, list_screen_capture_sources>},
    {"acknowledge_native_screen_frame", Sync, &run<read_acknowledge_native_screen_frame_args, acknowledge_native_screen_frame>},
    {"is_native_screen_capture_supported", Sync, &run<read_no_args, is_native_screen_capture_supported>},
    {"prefetch_screen_capture_thumbnails", Sync, &run<read_prefetch_screen_capture_thumbnails_args, prefetch_screen_capture_thumbnails>},
    {"start_loopback_include_capture", Sync, &run<read_start_loopback_include_capture_args, start_loopback_include_capture>},
    {"start_loopback_include_capture_pid", Sync, &run<read_start_loopback_include_capture_pid_args, start_loopback_include_capture_pid>},
    {"start_loopback_exclude_capture", Sync, &run<read_no_args, start_loopback_exclude_capture>},
    {"stop_loopback_exclude_capture", Sync, &run<read_no_args, stop_loopback_exclude_capture>},
    {"is_loopback_exclude_available", Sync, &run<read_no_args, is_loopback_exclude_available>},
    {"show_message_toast", Task, &run<read_show_message_toast_args, show_message_toast>},
    {"show_call_toast", Task, &run<read_show_call_toast_args, show_call_toast>},
    {"hide_toasts", Task, &run<read_hide_toasts_args, hide_toasts>},
    {"set_jump_list", Task, &run<read_set_jump_list_args, set_jump_list_command>},
    {"set_global_hotkeys", Task, &run<read_set_global_hotkeys_args, set_global_hotkeys>},
    {"start_hotkey_capture", Task, &run<read_no_args, start_hotkey_capture>},
    {"stop_hotkey_capture", Task, &run<read_no_args, stop_hotkey_capture>},
    {"spell_check_text", PoolTask, &run<read_spell_check_text_args, spellcheck::spell_check_text_command>},
    {"spell_suggest", PoolTask, &run<read_spell_suggest_args, spellcheck::spell_suggest_command>},
    {"spell_languages", PoolTask, &run<read_spell_languages_args, spellcheck::spell_languages_command>},
    {"spell_add_word", PoolTask, &run<read_spell_add_word_args, spellcheck::spell_add_word_command>},
};

constexpr std::size_t count_mode(CommandMode mode) {
  std::size_t n = 0;
  for (const Command& c : kCommands) n += c.mode == mode;
  return n;
}
static_assert(std::size(kCommands) == 50);
static_assert(count_mode(Sync) == 22 && count_mode(Task) == 22 && count_mode(PoolTask) == 6);

// Names grouped by byte length, so a look-up is one index and at most a few fixed-width
// comparisons. Built at compile time; a name longer than the table or a seventh name of one
// length stops the build.
constexpr std::size_t kMaxNameLength = 34;
constexpr std::size_t kMaxPerLength = 6;

struct LengthBucket {
  std::uint8_t count = 0;
  std::array<std::uint8_t, kMaxPerLength> index{};
};

constexpr auto kByLength = [] {
  std::array<LengthBucket, kMaxNameLength + 1> buckets{};
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    LengthBucket& bucket = buckets.at(kCommands[i].name.size());
    bucket.index.at(bucket.count++) = static_cast<std::uint8_t>(i);
  }
  return buckets;
}();

}  // namespace

std::span<const Command> all_commands() noexcept { return kCommands; }

const Command* find_command(std::string_view name) noexcept {
  if (name.size() >= kByLength.size()) return nullptr;
  const LengthBucket& bucket = kByLength[name.size()];
  for (std::uint8_t i = 0; i < bucket.count; ++i) {
    const Command& candidate = kCommands[bucket.index[i]];
    if (std::memcmp(candidate.name.data(), name.data(), name.size()) == 0) return &candidate;
  }
  return nullptr;
}

}  // namespace tuvimo::app::commands
