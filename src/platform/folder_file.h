#pragma once
// A file opened for reading by its name inside a folder, never through a link: a link planted
// under the name (or anything but a regular file) is refused, so a read cannot leave the folder.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tuvimo::platform {

class FolderFile {
 public:
  // `name` is one path component. The error is the system's text; a link, folder, device or pipe
  // under the name gives kNotRegularFile.
  static std::expected<FolderFile, std::string> open(const std::string& folder, std::string_view name);
  static constexpr char kNotRegularFile[] = "not a regular file";

  FolderFile(FolderFile&& other) noexcept;
  FolderFile& operator=(FolderFile&& other) noexcept;
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;
  ~FolderFile();

  std::uint64_t size() const { return size_; }
  // Up to out.size() bytes; 0 at the end; the error is the system's text.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);

 private:
  FolderFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace tuvimo::platform
