#include "app/crash/report_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace tuvimo::app::crash {
namespace {

// mkdir -p over a copy of the path; true when the folder exists afterwards.
bool make_folders(const char* folder) noexcept {
  char path[PATH_MAX];
  std::size_t length = std::strlen(folder);
  if (length == 0 || length >= sizeof path) return false;
  std::memcpy(path, folder, length + 1);
  for (std::size_t i = 1; i < length; ++i) {
    if (path[i] != '/') continue;
    path[i] = '\0';
    (void)::mkdir(path, 0700);  // an existing or unreachable parent shows in the last step
    path[i] = '/';
  }
  if (::mkdir(path, 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Every entry but "." and "..", readable or not. A listing that fails at once counts 0.
std::size_t count_entries(int folder_fd) noexcept {
  alignas(8) char buffer[4096];
  std::size_t count = 0;
  for (;;) {
    long got = ::syscall(SYS_getdents64, folder_fd, buffer, sizeof buffer);
    if (got <= 0) return count;
    for (long offset = 0; offset < got;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
      unsigned short record = 0;
      std::memcpy(&record, buffer + offset + 16, sizeof record);
      const char* name = buffer + offset + 19;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ++count;
      if (record == 0) return count;
      offset += record;
    }
    if (count >= kMaxFolderEntries) return count;
  }
}

void write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void write_report_file(const char* folder, const ReportView& report, TextBuffer& scratch) noexcept {
  if (!folder || !make_folders(folder)) return;
  int folder_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  if (count_entries(folder_fd) >= kMaxFolderEntries) {
    ::close(folder_fd);
    return;
  }
  char name_memory[64];
  TextBuffer name(name_memory, sizeof name_memory - 1);
  append_report_file_name(report.at, static_cast<std::uint64_t>(::getpid()), name);
  name_memory[name.size()] = '\0';

  scratch.clear();
  render_report(report, scratch);
  if (!scratch.overflowed()) {
    int fd;
    do {
      fd = ::openat(folder_fd, name_memory, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      write_all(fd, scratch.view());
      ::close(fd);
    }
  }
  ::close(folder_fd);
}

void write_crash_report(const CrashReport& report, const std::filesystem::path& folder) {
  ReportView fields = view_of(report);
  std::string memory(rendered_size_bound(fields), '\0');
  TextBuffer scratch(memory.data(), memory.size());
  write_report_file(folder.c_str(), fields, scratch);
}

}  // namespace tuvimo::app::crash
