#pragma once
// The media folder's fourteen commands over the media feature. File work runs on the pool for
// blocking work and answers from there; the file manager is asked on the main thread.

#include "app/commands/command_args.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::app::commands {

Reply media_cache_has(const MediaCacheKeyArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply media_cache_get_path(const MediaCacheKeyArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply media_cache_set(MediaCacheSetArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply media_cache_delete(const MediaCacheKeyArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply media_cache_clear(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply media_cache_get_stats(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply media_cache_fetch_and_save(const MediaCacheFetchAndSaveArgs& args, framework::Invocation& invocation,
                                 CommandServices& services);
Reply read_media_file(const ReadMediaFileArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply check_downloaded_file(const FileNameArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply download_file_from_url(const DownloadFileFromUrlArgs& args, framework::Invocation& invocation,
                             CommandServices& services);
Reply save_file_to_downloads(SaveFileToDownloadsArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply read_dropped_file(const ReadDroppedFileArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply reveal_in_folder(const RevealInFolderArgs& args, framework::Invocation& invocation, CommandServices& services);
Reply open_downloads_folder(const NoArgs& args, framework::Invocation& invocation, CommandServices& services);

}  // namespace tuvimo::app::commands
