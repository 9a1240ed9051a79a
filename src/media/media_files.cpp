#include "media/media_files.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "framework/services/curl_transfer.h"
#include "media/media_names.h"
#include "platform/folder_file.h"

namespace tuvimo::media {
namespace fs = std::filesystem;
namespace {

constexpr char kCreateFolderFailed[] = "Failed to create Tuvimo Desktop folder: ";
constexpr char kWriteFailed[] = "Failed to write file: ";
constexpr char kReadFailed[] = "Failed to read file: ";

void log_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool is_regular(const std::string& path, std::uint64_t* size = nullptr) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  if (size) {
    const auto length = fs::file_size(path, ec);
    if (ec) return false;
    *size = length;
  }
  return true;
}

// Takes up to the span's size of a file's next bytes; 0 at the end; the error is the system's text.
using NextBytes = std::function<Result<std::size_t>(std::span<std::uint8_t>)>;

// Reads the file whole, or in pieces into the sink.
Result<std::uint64_t> read_all(const NextBytes& next, std::vector<std::uint8_t>& out, const ChunkSink* sink,
                               std::uint64_t expected) {
  std::uint64_t total = 0;
  std::vector<std::uint8_t> piece;
  if (sink) {
    piece.resize(kChannelChunk);
  } else {
    out.reserve(expected);
    piece.resize(1u << 20);
  }
  for (;;) {
    auto n = next(piece);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return total;
    total += *n;
    if (sink) {
      if (!(*sink)({piece.data(), *n})) return std::unexpected(std::string("the channel was closed"));
    } else {
      out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  }
}

// A file by its path (links followed): for what the user dropped, which may well be a link.
Result<std::uint64_t> read_file(const std::string& path, std::vector<std::uint8_t>& out, const ChunkSink* sink,
                                std::uint64_t expected) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected(errno_text());
  return read_all(
      [&](std::span<std::uint8_t> piece) -> Result<std::size_t> {
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
        if (n == 0 && std::ferror(file.get())) return std::unexpected(errno_text());
        return n;
      },
      out, sink, expected);
}

}  // namespace

MediaFiles::MediaFiles(std::shared_ptr<platform::KnownFolders> folders, std::shared_ptr<platform::FileManager> file_manager,
                       std::shared_ptr<platform::NameResolver> resolver)
    : folders_(std::move(folders)), file_manager_(std::move(file_manager)), downloader_(std::move(resolver)) {
  // Made before this run writes anything: every partial file in the folder is a crashed run's.
  if (auto folder = media_folder_path(*folders_)) remove_partial_files(*folder);
}

Result<bool> MediaFiles::cache_has(std::string_view file_name) {
  const std::string name = sanitize_file_name(file_name);
  auto folder = media_folder_path(*folders_);
  if (!folder) return std::unexpected(folder.error());
  return is_regular(join_path(*folder, name));
}

Result<std::optional<std::string>> MediaFiles::cache_get_path(std::string_view file_name) {
  return find_cached_file(*folders_, file_name);
}

Result<std::string> MediaFiles::write_cached_file(std::string_view file_name, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kEntryLimit) return std::unexpected(std::string(kFileTooLarge));
  const std::string name = sanitize_file_name(file_name);
  auto folder = media_folder_path(*folders_);
  if (!folder) return std::unexpected(folder.error());
  if (auto made = ensure_folder(*folder, kCreateFolderFailed); !made) return std::unexpected(made.error());
  const std::string entry = join_path(*folder, name);
  if (!is_taken(entry)) {
    auto partial = PartialFile::create(*folder);
    if (!partial) return std::unexpected(kWriteFailed + partial.error());
    if (auto written = partial->write(bytes); !written) return std::unexpected(kWriteFailed + written.error());
    auto published = partial->publish_as_entry(entry);
    if (!published) return std::unexpected(kWriteFailed + published.error());
    // Another writer that got there first keeps its entry, and this one logs nothing.
    if (*published) log_line("[MediaCache] Saved: " + name + " (" + std::to_string(bytes.size()) + " bytes)");
  }
  if (!platform::is_valid_utf8(entry)) return std::unexpected(std::string("Invalid path"));
  return entry;
}

Result<void> MediaFiles::cache_delete(std::string_view file_name) {
  const std::string name = sanitize_file_name(file_name);
  auto folder = media_folder_path(*folders_);
  if (!folder) return std::unexpected(folder.error());
  const std::string entry = join_path(*folder, name);
  std::error_code ec;
  const auto status = fs::symlink_status(entry, ec);
  // Files and links only: a folder under the name stays, as any failed removal does.
  if (!ec && fs::exists(status) && !fs::is_directory(status)) fs::remove(entry, ec);
  return {};
}

Result<CacheStats> MediaFiles::cache_stats() {
  auto folder = media_folder_path(*folders_);
  if (!folder) return std::unexpected(folder.error());
  CacheStats stats;
  stats.path = platform::is_valid_utf8(*folder) ? *folder : std::string();
  if (!is_taken(*folder)) return stats;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return std::unexpected("Failed to read dir: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_native_entry_name(name)) {
      std::uint64_t size = 0;
      if (is_regular(it->path().string(), &size)) {
        stats.total_size += size;
        stats.files.push_back({platform::is_valid_utf8(name) ? name : std::string("unknown"), size});
      }
    }
  }
  if (ec) return std::unexpected("Failed to read entry: " + ec.message());
  return stats;
}

Result<void> MediaFiles::cache_clear() {
  auto folder = media_folder_path(*folders_);
  if (!folder) return std::unexpected(folder.error());
  if (!is_taken(*folder)) return {};
  // Only the cache's own entries go: the user's saved files and downloads share the folder.
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return std::unexpected("Failed to clear: " + ec.message());
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_native_entry_name(it->path().filename().string())) continue;
    std::error_code type_ec;
    const auto status = fs::symlink_status(it->path(), type_ec);
    if (!type_ec && (fs::is_regular_file(status) || fs::is_symlink(status))) entries.push_back(it->path());
  }
  if (ec) return std::unexpected("Failed to clear: " + ec.message());
  for (const auto& entry : entries) {
    if (!fs::remove(entry, ec) && ec) return std::unexpected("Failed to clear: " + ec.message());
  }
  if (fs::is_empty(*folder, ec) && !ec) fs::remove(*folder, ec);
  log_line("[MediaCache] Tuvimo Desktop cleared");
  return {};
}

Result<std::optional<FileRead>> MediaFiles::read_media_file(std::string_view file_name, const ChunkSink* sink) {
  const std::string name = sanitize_file_name(file_name);
  auto folder = media_folder_path(*folders_);
  if (!folder) return std::unexpected(folder.error());
  const std::string path = join_path(*folder, name);
  // Opened inside the folder, never through a link planted under the name.
  auto file = platform::FolderFile::open(*folder, name);
  if (!file) {
    if (file.error() == platform::FolderFile::kNotRegularFile || !is_taken(path)) return std::optional<FileRead>();
    return std::unexpected(kReadFailed + file.error());
  }
  if (file->size() > kEntryLimit) return std::optional<FileRead>();
  FileRead read;
  read.name = name;
  auto total = read_all([&](std::span<std::uint8_t> piece) { return file->read(piece); }, read.data, sink, file->size());
  if (!total) return std::unexpected(kReadFailed + total.error());
  if (*total > kEntryLimit) return std::optional<FileRead>();  // grew while it was read
  read.size = *total;
  read.mime_type = media_mime_type(path);
  log_line("[MediaCache] Read file: " + name + " (" + std::to_string(*total) + " bytes)");
  return std::optional<FileRead>(std::move(read));
}

Result<FileRead> MediaFiles::read_dropped_file(const std::string& window_label, const std::string& path,
                                               const ChunkSink* sink) {
  // Only what the user dropped on this very window, and only for a while.
  if (!dropped_.was_dropped(window_label, path)) return std::unexpected("File not found: " + path);
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::unexpected("File not found: " + path);
  if (!fs::is_regular_file(status)) return std::unexpected("Not a file: " + path);
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected("File not found: " + path);
  if (size > kFileLimit) return std::unexpected("File too large: " + path);
  const std::string_view name = final_component(path);
  if (name.empty() || !platform::is_valid_utf8(name)) return std::unexpected(std::string("Invalid file name"));
  FileRead read;
  read.name = std::string(name);
  read.mime_type = dropped_file_mime_type(path);
  auto total = read_file(path, read.data, sink, size);
  if (!total) return std::unexpected(kReadFailed + total.error());
  if (*total > kFileLimit) return std::unexpected("File too large: " + path);
  read.size = *total;
  return read;
}

Result<void> MediaFiles::reveal_in_folder(const std::string& path) {
  if (!is_taken(path)) return std::unexpected(std::string("Файл не найден"));
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  auto shown = file_manager_->reveal({ec ? path : absolute.string()});
  if (!shown) return std::unexpected("Failed to reveal file: " + shown.error());
  return {};
}

Result<void> MediaFiles::open_downloads_folder() {
  auto downloads = downloads_dir(*folders_);
  if (!downloads) return std::unexpected(downloads.error());
  const std::string media = join_path(*downloads, kMediaFolderName);
  auto opened = file_manager_->open_folder(is_taken(media) ? media : *downloads);
  if (!opened) return std::unexpected("Failed to open folder: " + opened.error());
  return {};
}

Result<std::string> MediaFiles::save_file_to_downloads(std::string_view file_name, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kFileLimit) return std::unexpected(std::string(kFileTooLarge));
  const std::string name = sanitize_file_name(file_name);
  auto folder = media_folder_path(*folders_);
  if (!folder) return std::unexpected(folder.error());
  if (auto made = ensure_folder(*folder, kCreateFolderFailed); !made) return std::unexpected(made.error());
  if (auto free = unique_file_path(*folder, name); !free) return std::unexpected(free.error());
  auto partial = PartialFile::create(*folder);
  if (!partial) return std::unexpected(kWriteFailed + partial.error());
  if (auto written = partial->write(bytes); !written) return std::unexpected(kWriteFailed + written.error());
  auto saved = partial->publish_unique(*folder, name);
  if (!saved) {
    if (saved.error() == "Too many files with the same name") return saved;
    return std::unexpected(kWriteFailed + saved.error());
  }
  if (!platform::is_valid_utf8(*saved)) return std::unexpected(std::string("Invalid file path"));
  log_line("[FileDownload] File saved to: " + *saved);
  return saved;
}

Result<std::optional<std::string>> MediaFiles::check_downloaded_file(std::string_view file_name) {
  return find_cached_file(*folders_, file_name);
}

Result<std::string> MediaFiles::fetch_and_save(std::string_view file_name, std::string_view url) {
  if (auto found = find_cached_file(*folders_, file_name); found && *found) {
    log_line("[MediaCache] Using existing: " + std::string(file_name));
    return **found;
  }
  auto target = downloader_.prepare(url);
  if (!target) return std::unexpected(target.error());

  const std::string name = sanitize_file_name(file_name);
  std::optional<PartialFile> partial;
  std::string folder;
  std::uint64_t written = 0;
  BodySink sink;
  sink.begin = [&]() -> Result<void> {
    auto media = media_folder_path(*folders_);
    if (!media) return std::unexpected(media.error());
    folder = *media;
    if (auto made = ensure_folder(folder, kCreateFolderFailed); !made) return std::unexpected(made.error());
    auto created = PartialFile::create(folder);
    if (!created) return std::unexpected(kWriteFailed + created.error());
    partial.emplace(std::move(*created));
    return {};
  };
  sink.write = [&](std::span<const std::uint8_t> piece) -> Result<void> {
    written += piece.size();
    auto done = partial->write(piece);
    if (!done) return std::unexpected(kWriteFailed + done.error());
    return {};
  };
  const TransferOutcome outcome = downloader_.transfer(*target, kEntryLimit, sink);
  using Failure = TransferOutcome::Failure;
  switch (outcome.failure) {
    case Failure::None:
      break;
    case Failure::Transport:
      return std::unexpected("Failed to download: " + outcome.text);
    case Failure::Status: {
      std::string reason = framework::services::standard_reason(outcome.status);
      return std::unexpected("HTTP error: " + std::to_string(outcome.status) + " " +
                             (reason.empty() ? "<unknown status code>" : reason));
    }
    case Failure::Body:
      return std::unexpected("Failed to read response: " + outcome.text);
    case Failure::Declared:
    case Failure::Oversize:
    case Failure::Begin:
    case Failure::Write:
      return std::unexpected(outcome.text);
  }
  const std::string entry = join_path(folder, name);
  auto published = partial->publish_as_entry(entry);
  if (!published) return std::unexpected(kWriteFailed + published.error());
  if (*published) log_line("[MediaCache] Saved: " + name + " (" + std::to_string(written) + " bytes)");
  if (!platform::is_valid_utf8(entry)) return std::unexpected(std::string("Invalid path"));
  return entry;
}

Result<std::string> MediaFiles::download_from_url(std::string_view url, std::string_view file_name) {
  auto target = downloader_.prepare(url);
  if (!target) return std::unexpected(target.error());
  const std::string name = sanitize_file_name(file_name);
  std::optional<PartialFile> partial;
  std::string folder;
  BodySink sink;
  sink.begin = [&]() -> Result<void> {
    auto downloads = downloads_dir(*folders_);
    if (!downloads) return std::unexpected(downloads.error());
    folder = join_path(*downloads, kMediaFolderName);
    auto made = ensure_folder(folder, kCreateFolderFailed);
    if (!made) return std::unexpected(made.error());
    if (*made) log_line("[FileDownload] Created folder: " + folder);
    if (auto free = unique_file_path(folder, name); !free) return std::unexpected(free.error());
    auto created = PartialFile::create(folder);
    if (!created) return std::unexpected(created.error());
    partial.emplace(std::move(*created));
    return {};
  };
  sink.write = [&](std::span<const std::uint8_t> piece) { return partial->write(piece); };
  const TransferOutcome outcome = downloader_.transfer(*target, kDownloadLimit, sink);
  if (outcome.failure != TransferOutcome::Failure::None) return std::unexpected(outcome.text);
  auto saved = partial->publish_unique(folder, name);
  if (!saved) return saved;
  if (!platform::is_valid_utf8(*saved)) return std::unexpected(std::string("Invalid file path"));
  return saved;
}

}  // namespace tuvimo::media
