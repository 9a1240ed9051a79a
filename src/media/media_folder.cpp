#include "media/media_folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "media/media_names.h"

namespace tuvimo::media {
namespace fs = std::filesystem;

Result<std::string> downloads_dir(platform::KnownFolders& folders) {
  auto dir = folders.downloads();
  if (!dir) return std::unexpected(std::string(kNoDownloadsDir));
  return *dir;
}

Result<std::string> media_folder_path(platform::KnownFolders& folders) {
  auto dir = downloads_dir(folders);
  if (!dir) return dir;
  return join_path(*dir, kMediaFolderName);
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += name;
  return out;
}

Result<std::optional<std::string>> find_cached_file(platform::KnownFolders& folders, std::string_view file_name) {
  const std::string name = sanitize_file_name(file_name);
  auto folder = media_folder_path(folders);
  if (!folder) return std::unexpected(folder.error());
  std::string path = join_path(*folder, name);
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::optional<std::string>();
  if (!platform::is_valid_utf8(path)) return std::unexpected(std::string("Invalid path"));
  return std::optional<std::string>(std::move(path));
}

bool is_taken(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

Result<std::string> unique_file_path(const std::string& folder, const std::string& name) {
  std::string candidate = join_path(folder, name);
  if (!is_taken(candidate)) return candidate;
  const auto [stem, suffix] = split_stem_suffix(name);
  for (int k = 1; k <= 1000; ++k) {
    candidate = join_path(folder, stem + " (" + std::to_string(k) + ")" + suffix);
    if (!is_taken(candidate)) return candidate;
  }
  return std::unexpected(std::string("Too many files with the same name"));
}

Result<bool> ensure_folder(const std::string& folder, std::string_view prefix) {
  if (is_taken(folder)) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(std::string(prefix) + ec.message());
  return true;
}

std::string errno_text() { return std::generic_category().message(errno); }

namespace {
// ".tuvimo-" + 16 hexadecimal digits + "-" + a decimal counter + ".part", as `PartialFile` names them.
bool is_partial_name(std::string_view name) {
  constexpr std::string_view head = ".tuvimo-";
  constexpr std::string_view tail = ".part";
  if (!name.starts_with(head) || !name.ends_with(tail)) return false;
  name.remove_prefix(head.size());
  name.remove_suffix(tail.size());
  if (name.size() < 18 || name[16] != '-') return false;
  const auto hex = name.substr(0, 16);
  const auto counter = name.substr(17);
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  return std::ranges::all_of(hex, is_hex) && !counter.empty() && std::ranges::all_of(counter, is_digit);
}
}  // namespace

std::size_t remove_partial_files(const std::string& folder) {
  std::error_code ec;
  std::size_t removed = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    if (!it->is_regular_file(status_ec) || fs::is_symlink(it->symlink_status(status_ec))) continue;
    if (!is_partial_name(it->path().filename().string())) continue;
    std::error_code remove_ec;
    if (fs::remove(it->path(), remove_ec)) ++removed;
  }
  return removed;
}

Result<PartialFile> PartialFile::create(const std::string& folder) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random(std::random_device{}() ^
                                      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".tuvimo-%016llx-%llu.part", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    std::string path = join_path(folder, name);
    // "x": created new, never an existing file.
    if (std::FILE* file = std::fopen(path.c_str(), "wbx")) return PartialFile(file, std::move(path));
    if (errno != EEXIST) return std::unexpected(errno_text());
  }
  return std::unexpected(std::generic_category().message(EEXIST));
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), path_(std::move(other.path_)), published_(std::exchange(other.published_, true)) {}

PartialFile::~PartialFile() {
  if (file_) std::fclose(file_);
  if (!published_ && !path_.empty()) std::remove(path_.c_str());
}

Result<void> PartialFile::write(std::span<const std::uint8_t> bytes) {
  if (!file_) return std::unexpected(std::generic_category().message(EBADF));
  if (bytes.empty()) return {};
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return std::unexpected(errno_text());
  return {};
}

Result<void> PartialFile::finish() {
  if (!file_) return {};
  std::FILE* file = std::exchange(file_, nullptr);
  const bool flushed = std::fflush(file) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) return std::unexpected(std::generic_category().message(flush_errno));
  if (!closed) return std::unexpected(errno_text());
  return {};
}

Result<bool> PartialFile::link_to(const std::string& target) {
  std::error_code ec;
  fs::create_hard_link(path_, target, ec);
  if (!ec) return true;
  if (ec == std::errc::file_exists) return false;
  if (ec == std::errc::operation_not_permitted || ec == std::errc::operation_not_supported ||
      ec == std::errc::not_supported || ec == std::errc::cross_device_link || ec == std::errc::too_many_links) {
    // A file system without hard links: a rename, once the name is seen free.
    if (is_taken(target) || fs::is_symlink(fs::symlink_status(target, ec))) return false;
    fs::rename(path_, target, ec);
    if (ec) return std::unexpected(ec.message());
    published_ = true;
    return true;
  }
  return std::unexpected(ec.message());
}

Result<bool> PartialFile::publish_as_entry(const std::string& entry) {
  if (auto done = finish(); !done) return std::unexpected(done.error());
  auto linked = link_to(entry);
  if (!linked) return linked;
  std::remove(path_.c_str());
  published_ = true;
  return linked;
}

Result<std::string> PartialFile::publish_unique(const std::string& folder, const std::string& name) {
  if (auto done = finish(); !done) return std::unexpected(done.error());
  // A name taken between the check and the link moves on to the next candidate.
  for (int round = 0; round < 4; ++round) {
    auto target = unique_file_path(folder, name);
    if (!target) return target;
    auto linked = link_to(*target);
    if (!linked) return std::unexpected(linked.error());
    if (*linked) {
      std::remove(path_.c_str());
      published_ = true;
      return target;
    }
  }
  return std::unexpected(std::generic_category().message(EEXIST));
}

}  // namespace tuvimo::media
