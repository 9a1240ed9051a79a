#include "platform/folder_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tuvimo::platform {
namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::expected<FolderFile, std::string> FolderFile::open(const std::string& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kNotRegularFile));
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(errno_text());
  // O_NONBLOCK: a pipe planted under the name must not hold the read until fstat refuses it.
  const int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int open_errno = errno;
  ::close(dir);
  if (fd < 0) {
    return std::unexpected(open_errno == ELOOP ? std::string(kNotRegularFile) : std::string(std::strerror(open_errno)));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string(kNotRegularFile));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return FolderFile(fd, static_cast<std::uint64_t>(info.st_size));
}

FolderFile::FolderFile(FolderFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FolderFile& FolderFile::operator=(FolderFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

FolderFile::~FolderFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> FolderFile::read(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno_text());
  }
}

}  // namespace tuvimo::platform
