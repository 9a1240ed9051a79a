#include "framework/services/updater/installer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace tuvimo::framework::services::updater {
namespace {

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

std::expected<std::string, std::string> make_private_folder(const std::string& parent) {
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return std::unexpected("the update folder cannot be created: " + error.message());
  if (::chmod(parent.c_str(), 0700) != 0) return std::unexpected(errno_text("the update folder", errno));
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
  std::string pattern = parent + "/download-XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::unexpected(errno_text("the update folder", errno));
  return pattern;
}

std::expected<void, std::string> write_package(const std::string& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(errno_text("the update package cannot be written", errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(errno_text("the update package cannot be written", e));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(errno_text("the update package cannot be written", errno));

  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text("the update package cannot be read back", errno));
  std::vector<std::uint8_t> back(bytes.size() + 1);
  std::size_t got = 0;
  for (;;) {
    auto n = ::read(fd, back.data() + got, back.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == back.size()) break;
  }
  ::close(fd);
  if (got != bytes.size() || std::memcmp(back.data(), bytes.data(), bytes.size()) != 0) {
    return std::unexpected(std::string("the update package on disk differs from the verified one"));
  }
  return {};
}

std::expected<int, std::string> start_detached(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = path;
  argv.push_back(program.data());
  std::vector<std::string> args = arguments;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected(errno_text("the installer did not start", error));
  return static_cast<int>(pid);
}

}  // namespace tuvimo::framework::services::updater
