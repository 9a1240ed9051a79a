#pragma once
// The media folder "Tuvimo Desktop" in the user's Downloads folder, looking files up in it, and
// writing files into it so that a name appears only once its whole content is on disk.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/known_folders.h"

namespace tuvimo::media {

template <class T>
using Result = std::expected<T, std::string>;

inline constexpr char kNoDownloadsDir[] = "Could not determine downloads directory";
inline constexpr char kMediaFolderName[] = "Tuvimo Desktop";

// Limits: one cache entry (what the page's own cache holds), a saved or dropped file, a download.
inline constexpr std::uint64_t kEntryLimit = 104'857'600;
inline constexpr std::uint64_t kFileLimit = 524'288'000;
inline constexpr std::uint64_t kDownloadLimit = 536'870'912;

Result<std::string> downloads_dir(platform::KnownFolders& folders);
Result<std::string> media_folder_path(platform::KnownFolders& folders);
std::string join_path(std::string_view folder, std::string_view name);

// The stored file of that (sanitised) name: none when nothing, or no regular file, is there.
Result<std::optional<std::string>> find_cached_file(platform::KnownFolders& folders, std::string_view file_name);

// True when anything stands at the path (links followed, as a metadata read does).
bool is_taken(const std::string& path);

// The folder joined with the name, else the first free "stem (k)suffix" for k = 1 … 1000.
Result<std::string> unique_file_path(const std::string& folder, const std::string& name);

// Creates the folder with its parents unless anything stands under its name.
// `prefix` + the system's text on failure.
Result<bool> ensure_folder(const std::string& folder, std::string_view prefix);

// Removes the partial files (`PartialFile`) a crashed run left in the folder; answers how many.
// Other files, however named, stay.
std::size_t remove_partial_files(const std::string& folder);

// The system's text for the last failed C library call.
std::string errno_text();

// A hidden file in the media folder that receives the content; removed unless published.
class PartialFile {
 public:
  static Result<PartialFile> create(const std::string& folder);  // the system's text on failure
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile();

  Result<void> write(std::span<const std::uint8_t> bytes);  // the system's text on failure
  Result<void> finish();                                    // flush and close
  const std::string& path() const { return path_; }

  // Gives the content the entry's name unless anything stands there already (then the existing
  // entry stays, untouched): true when published.
  Result<bool> publish_as_entry(const std::string& entry);
  // Gives the content the first free name of the unique-name rule; answers that path.
  Result<std::string> publish_unique(const std::string& folder, const std::string& name);

 private:
  PartialFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  Result<bool> link_to(const std::string& target);
  std::FILE* file_ = nullptr;
  std::string path_;
  bool published_ = false;
};

}  // namespace tuvimo::media
