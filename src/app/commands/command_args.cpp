#include "app/commands/command_args.h"

namespace tuvimo::app::commands {
Read<CreateAudioPlayerWindowArgs> read_create_audio_player_window_args(const ArgReader& a) {
  TUVIMO_READ(height, a.number("height"));
  return CreateAudioPlayerWindowArgs{height};
}

Read<CreateMessageMenuWindowArgs> read_create_message_menu_window_args(const ArgReader& a) {
  TUVIMO_READ(label, a.string("label"));
  return CreateMessageMenuWindowArgs{std::move(label)};
}

Read<SetTaskbarBadgeIconArgs> read_set_taskbar_badge_icon_args(const ArgReader& a) {
  TUVIMO_READ(png, a.optional_bytes("pngBytes"));
  return SetTaskbarBadgeIconArgs{std::move(png)};
}

Read<OpenProtocolUrlArgs> read_open_protocol_url_args(const ArgReader& a) {
  TUVIMO_READ(url, a.string("protocolUrl"));
  return OpenProtocolUrlArgs{std::move(url)};
}

Read<MediaCacheKeyArgs> read_media_cache_key_args(const ArgReader& a) {
  TUVIMO_READ(file_id, a.i64("fileId"));
  TUVIMO_READ(file_name, a.string("fileName"));
  return MediaCacheKeyArgs{file_id, std::move(file_name)};
}

Read<MediaCacheSetArgs> read_media_cache_set_args(const ArgReader& a) {
  TUVIMO_READ(file_id, a.i64("fileId"));
  TUVIMO_READ(file_name, a.string("fileName"));
  TUVIMO_READ(mime_type, a.string("mimeType"));
  TUVIMO_READ(data, a.bytes("data"));
  return MediaCacheSetArgs{file_id, std::move(file_name), std::move(mime_type), std::move(data)};
}

Read<MediaCacheFetchAndSaveArgs> read_media_cache_fetch_and_save_args(const ArgReader& a) {
  TUVIMO_READ(file_id, a.i64("fileId"));
  TUVIMO_READ(url, a.string("url"));
  TUVIMO_READ(file_name, a.string("fileName"));
  TUVIMO_READ(mime_type, a.string("mimeType"));
  return MediaCacheFetchAndSaveArgs{file_id, std::move(url), std::move(file_name), std::move(mime_type)};
}

Read<FileNameArgs> read_file_name_args(const ArgReader& a) {
  TUVIMO_READ(file_name, a.string("fileName"));
  return FileNameArgs{std::move(file_name)};
}

Read<ReadMediaFileArgs> read_read_media_file_args(const ArgReader& a) {
  TUVIMO_READ(file_name, a.string("fileName"));
  TUVIMO_READ(channel, a.optional_channel("channel"));
  return ReadMediaFileArgs{std::move(file_name), std::move(channel)};
}

Read<DownloadFileFromUrlArgs> read_download_file_from_url_args(const ArgReader& a) {
  TUVIMO_READ(url, a.string("url"));
  TUVIMO_READ(file_name, a.string("fileName"));
  return DownloadFileFromUrlArgs{std::move(url), std::move(file_name)};
}

Read<SaveFileToDownloadsArgs> read_save_file_to_downloads_args(const ArgReader& a) {
  TUVIMO_READ(file_name, a.string("fileName"));
  TUVIMO_READ(file_data, a.bytes("fileData"));
  return SaveFileToDownloadsArgs{std::move(file_name), std::move(file_data)};
}

Read<ReadDroppedFileArgs> read_read_dropped_file_args(const ArgReader& a) {
  TUVIMO_READ(file_path, a.string("filePath"));
  TUVIMO_READ(channel, a.optional_channel("channel"));
  return ReadDroppedFileArgs{std::move(file_path), std::move(channel)};
}

Read<RevealInFolderArgs> read_reveal_in_folder_args(const ArgReader& a) {
  TUVIMO_READ(path, a.string("path"));
  return RevealInFolderArgs{std::move(path)};
}

Read<GetCurrentGameArgs> read_get_current_game_args(const ArgReader& a) {
  TUVIMO_READ(custom, a.optional_string_map("custom"));
  return GetCurrentGameArgs{std::move(custom)};
}

Read<SyncCallControlsArgs> read_sync_call_controls_args(const ArgReader& a) {
  TUVIMO_READ(state, a.required("state", call_controls::read_call_controls_state));
  return SyncCallControlsArgs{std::move(state)};
}

Read<StartNativeScreenCaptureArgs> read_start_native_screen_capture_args(const ArgReader& a) {
  TUVIMO_READ(request, a.required("request", read_capture_request));
  TUVIMO_READ(on_frame, a.channel("onFrame"));
  return StartNativeScreenCaptureArgs{std::move(request), std::move(on_frame)};
}

Read<AcknowledgeNativeScreenFrameArgs> read_acknowledge_native_screen_frame_args(const ArgReader& a) {
  TUVIMO_READ(session_id, a.string("sessionId"));
  TUVIMO_READ(sequence, a.u32("sequence"));
  return AcknowledgeNativeScreenFrameArgs{std::move(session_id), sequence};
}

Read<PrefetchScreenCaptureThumbnailsArgs> read_prefetch_screen_capture_thumbnails_args(const ArgReader& a) {
  TUVIMO_READ(sources, a.required("sources", [](const Json& value) { return read_list(value, read_capture_source); }));
  return PrefetchScreenCaptureThumbnailsArgs{std::move(sources)};
}

Read<StartLoopbackIncludeCaptureArgs> read_start_loopback_include_capture_args(const ArgReader& a) {
  TUVIMO_READ(window_label, a.string("windowLabel"));
  return StartLoopbackIncludeCaptureArgs{std::move(window_label)};
}

Read<StartLoopbackIncludeCapturePidArgs> read_start_loopback_include_capture_pid_args(const ArgReader& a) {
  TUVIMO_READ(pid, a.u32("pid"));
  return StartLoopbackIncludeCapturePidArgs{pid};
}

Read<ShowMessageToastArgs> read_show_message_toast_args(const ArgReader& a) {
  TUVIMO_READ(toast, a.required("toast", toast::read_message_toast));
  return ShowMessageToastArgs{std::move(toast)};
}

Read<ShowCallToastArgs> read_show_call_toast_args(const ArgReader& a) {
  TUVIMO_READ(toast, a.required("toast", toast::read_call_toast));
  return ShowCallToastArgs{std::move(toast)};
}

Read<HideToastsArgs> read_hide_toasts_args(const ArgReader& a) {
  TUVIMO_READ(prefix, a.string("prefix"));
  return HideToastsArgs{std::move(prefix)};
}

Read<SetJumpListArgs> read_set_jump_list_args(const ArgReader& a) {
  TUVIMO_READ(spec, a.required("spec", jump_list::read_jump_list_spec));
  return SetJumpListArgs{std::move(spec)};
}

Read<SetGlobalHotkeysArgs> read_set_global_hotkeys_args(const ArgReader& a) {
  TUVIMO_READ(bindings, a.required("bindings", [](const Json& value) { return read_list(value, hotkeys::read_hotkey_binding); }));
  return SetGlobalHotkeysArgs{std::move(bindings)};
}

Read<SpellCheckTextArgs> read_spell_check_text_args(const ArgReader& a) {
  TUVIMO_READ(text, a.string("text"));
  TUVIMO_READ(cyrillic, a.string_list("cyrillic"));
  TUVIMO_READ(latin, a.string_list("latin"));
  return SpellCheckTextArgs{std::move(text), std::move(cyrillic), std::move(latin)};
}

Read<SpellSuggestArgs> read_spell_suggest_args(const ArgReader& a) {
  TUVIMO_READ(word, a.string("word"));
  TUVIMO_READ(languages, a.string_list("languages"));
  return SpellSuggestArgs{std::move(word), std::move(languages)};
}

Read<SpellLanguagesArgs> read_spell_languages_args(const ArgReader& a) {
  TUVIMO_READ(languages, a.string_list("languages"));
  return SpellLanguagesArgs{std::move(languages)};
}

Read<SpellAddWordArgs> read_spell_add_word_args(const ArgReader& a) {
  TUVIMO_READ(word, a.string("word"));
  TUVIMO_READ(language, a.string("language"));
  return SpellAddWordArgs{std::move(word), std::move(language)};
}

}  // namespace tuvimo::app::commands
