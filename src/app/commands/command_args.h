#pragma once
// The arguments of the fifty commands, one struct each, read in the order of the command's
// parameters; the first failing key ends the read. Feature modules take these structs as they are
// and replace a PendingRecord with their own record when they bring its reader.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/args.h"
#include "call_controls/call_controls_state.h"
#include "hotkeys/hotkey_records.h"
#include "jump_list/jump_list.h"
#include "screen_capture/capture_session.h"
#include "screen_capture/capture_sources.h"
#include "toast/toast_records.h"

namespace tuvimo::app::commands {

// Commands without arguments ignore their body entirely, whatever it is.
struct NoArgs {};
inline Read<NoArgs> read_no_args(const ArgReader&) { return NoArgs{}; }

struct CreateAudioPlayerWindowArgs {
  double height = 0;
};
Read<CreateAudioPlayerWindowArgs> read_create_audio_player_window_args(const ArgReader& a);

struct CreateMessageMenuWindowArgs {
  std::string label;
};
Read<CreateMessageMenuWindowArgs> read_create_message_menu_window_args(const ArgReader& a);

struct SetTaskbarBadgeIconArgs {
  std::optional<Bytes> png_bytes;  // absent: clear the badge
};
Read<SetTaskbarBadgeIconArgs> read_set_taskbar_badge_icon_args(const ArgReader& a);

struct OpenProtocolUrlArgs {
  std::string protocol_url;
};
Read<OpenProtocolUrlArgs> read_open_protocol_url_args(const ArgReader& a);

// media_cache_has, media_cache_get_path, media_cache_delete
struct MediaCacheKeyArgs {
  std::int64_t file_id = 0;
  std::string file_name;
};
Read<MediaCacheKeyArgs> read_media_cache_key_args(const ArgReader& a);

struct MediaCacheSetArgs {
  std::int64_t file_id = 0;
  std::string file_name;
  std::string mime_type;
  Bytes data;
};
Read<MediaCacheSetArgs> read_media_cache_set_args(const ArgReader& a);

struct MediaCacheFetchAndSaveArgs {
  std::int64_t file_id = 0;
  std::string url;
  std::string file_name;
  std::string mime_type;
};
Read<MediaCacheFetchAndSaveArgs> read_media_cache_fetch_and_save_args(const ArgReader& a);

// read_media_file, check_downloaded_file
struct FileNameArgs {
  std::string file_name;
};
Read<FileNameArgs> read_file_name_args(const ArgReader& a);

// read_media_file: the bytes come back in the answer, or over the channel when one is given.
struct ReadMediaFileArgs {
  std::string file_name;
  std::optional<std::shared_ptr<framework::Channel>> channel;
};
Read<ReadMediaFileArgs> read_read_media_file_args(const ArgReader& a);

struct DownloadFileFromUrlArgs {
  std::string url;
  std::string file_name;
};
Read<DownloadFileFromUrlArgs> read_download_file_from_url_args(const ArgReader& a);

struct SaveFileToDownloadsArgs {
  std::string file_name;
  Bytes file_data;
};
Read<SaveFileToDownloadsArgs> read_save_file_to_downloads_args(const ArgReader& a);

struct ReadDroppedFileArgs {
  std::string file_path;
  std::optional<std::shared_ptr<framework::Channel>> channel;
};
Read<ReadDroppedFileArgs> read_read_dropped_file_args(const ArgReader& a);

struct RevealInFolderArgs {
  std::string path;
};
Read<RevealInFolderArgs> read_reveal_in_folder_args(const ArgReader& a);

struct GetCurrentGameArgs {
  std::optional<StringMap> custom;
};
Read<GetCurrentGameArgs> read_get_current_game_args(const ArgReader& a);

struct SyncCallControlsArgs {
  call_controls::CallControlsState state;
};
Read<SyncCallControlsArgs> read_sync_call_controls_args(const ArgReader& a);

// The CaptureRequest record: an object, or its values in declared order (2 to 8 of them).
Read<screen_capture::CaptureRequest> read_capture_request(const Json& value);

struct StartNativeScreenCaptureArgs {
  screen_capture::CaptureRequest request;
  std::shared_ptr<framework::Channel> on_frame;
};
Read<StartNativeScreenCaptureArgs> read_start_native_screen_capture_args(const ArgReader& a);

struct AcknowledgeNativeScreenFrameArgs {
  std::string session_id;
  std::uint32_t sequence = 0;
};
Read<AcknowledgeNativeScreenFrameArgs> read_acknowledge_native_screen_frame_args(const ArgReader& a);

struct PrefetchScreenCaptureThumbnailsArgs {
  std::vector<screen_capture::CaptureSource> sources;
};
Read<screen_capture::CaptureSource> read_capture_source(const Json& value);
Read<PrefetchScreenCaptureThumbnailsArgs> read_prefetch_screen_capture_thumbnails_args(const ArgReader& a);

struct StartLoopbackIncludeCaptureArgs {
  std::string window_label;
};
Read<StartLoopbackIncludeCaptureArgs> read_start_loopback_include_capture_args(const ArgReader& a);

struct StartLoopbackIncludeCapturePidArgs {
  std::uint32_t pid = 0;
};
Read<StartLoopbackIncludeCapturePidArgs> read_start_loopback_include_capture_pid_args(const ArgReader& a);

struct ShowMessageToastArgs {
  toast::MessageToast toast;
};
Read<ShowMessageToastArgs> read_show_message_toast_args(const ArgReader& a);

struct ShowCallToastArgs {
  toast::CallToast toast;
};
Read<ShowCallToastArgs> read_show_call_toast_args(const ArgReader& a);

struct HideToastsArgs {
  std::string prefix;
};
Read<HideToastsArgs> read_hide_toasts_args(const ArgReader& a);

struct SetJumpListArgs {
  jump_list::JumpListSpec spec;
};
Read<SetJumpListArgs> read_set_jump_list_args(const ArgReader& a);

struct SetGlobalHotkeysArgs {
  std::vector<hotkeys::HotkeyBinding> bindings;
};
Read<SetGlobalHotkeysArgs> read_set_global_hotkeys_args(const ArgReader& a);

struct SpellCheckTextArgs {
  std::string text;
  std::vector<std::string> cyrillic;
  std::vector<std::string> latin;
};
Read<SpellCheckTextArgs> read_spell_check_text_args(const ArgReader& a);

struct SpellSuggestArgs {
  std::string word;
  std::vector<std::string> languages;
};
Read<SpellSuggestArgs> read_spell_suggest_args(const ArgReader& a);

struct SpellLanguagesArgs {
  std::vector<std::string> languages;
};
Read<SpellLanguagesArgs> read_spell_languages_args(const ArgReader& a);

struct SpellAddWordArgs {
  std::string word;
  std::string language;
};
Read<SpellAddWordArgs> read_spell_add_word_args(const ArgReader& a);

}  // namespace tuvimo::app::commands
