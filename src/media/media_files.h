#pragma once
// The media folder's commands: the cache entries of the web client, statistics and clearing,
// reading stored and dropped files, the file manager, saving bytes and downloading addresses.
// Every path is formed from the media folder and a sanitised name, except a dropped file's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc/invocation.h"
#include "media/downloader.h"
#include "media/dropped_files.h"
#include "media/media_folder.h"
#include "platform/file_manager.h"
#include "platform/known_folders.h"

namespace tuvimo::media {

inline constexpr char kFileTooLarge[] = "File too large";
// The largest piece of a file sent over a channel.
inline constexpr std::size_t kChannelChunk = 1u << 20;

struct CacheFile {
  std::string file_name;
  std::uint64_t size = 0;
};
struct CacheStats {
  std::uint64_t total_size = 0;
  std::vector<CacheFile> files;
  std::string path;
};

// A file read back: whole in `data`, or sent piece by piece to the channel's sink.
struct FileRead {
  std::string name;
  std::vector<std::uint8_t> data;
  std::string_view mime_type;
  std::uint64_t size = 0;
};
// Takes one piece; false when the receiver is gone.
using ChunkSink = std::function<bool(std::span<const std::uint8_t>)>;

class MediaFiles {
 public:
  MediaFiles(std::shared_ptr<platform::KnownFolders> folders, std::shared_ptr<platform::FileManager> file_manager,
             std::shared_ptr<platform::NameResolver> resolver);

  Result<bool> cache_has(std::string_view file_name);
  Result<std::optional<std::string>> cache_get_path(std::string_view file_name);
  Result<std::string> write_cached_file(std::string_view file_name, std::span<const std::uint8_t> bytes);
  Result<void> cache_delete(std::string_view file_name);
  Result<CacheStats> cache_stats();
  Result<void> cache_clear();

  // None when nothing readable is stored under the name, or the file is larger than an entry.
  Result<std::optional<FileRead>> read_media_file(std::string_view file_name, const ChunkSink* sink);
  Result<FileRead> read_dropped_file(const std::string& window_label, const std::string& path, const ChunkSink* sink);
  Result<void> reveal_in_folder(const std::string& path);
  Result<void> open_downloads_folder();

  Result<std::string> save_file_to_downloads(std::string_view file_name, std::span<const std::uint8_t> bytes);
  Result<std::optional<std::string>> check_downloaded_file(std::string_view file_name);
  Result<std::string> fetch_and_save(std::string_view file_name, std::string_view url);
  Result<std::string> download_from_url(std::string_view url, std::string_view file_name);

  DroppedFiles& dropped() { return dropped_; }
  Downloader& downloader() { return downloader_; }

 private:
  std::shared_ptr<platform::KnownFolders> folders_;
  std::shared_ptr<platform::FileManager> file_manager_;
  DroppedFiles dropped_;
  Downloader downloader_;
};

}  // namespace tuvimo::media
