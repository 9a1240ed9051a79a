#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/linux/proc_process.h"
#include "platform/process_list.h"

namespace tuvimo::platform {
namespace {

// The whole of a small /proc file; empty when it cannot be read (the process may have ended).
std::string read_small_file(int dir_fd, const char* name) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > 64 * 1024) break;
  }
  close(fd);
  return out;
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ends_with_exe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

std::uint64_t boot_time() {
  const int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::string stat = read_small_file(fd, "stat");
  close(fd);
  const std::size_t at = stat.find("\nbtime ");
  return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 7, nullptr, 10);
}

// Field 4 of /proc/<pid>/stat, after ") " and the state letter.
std::uint32_t parent_in_stat(const std::string& stat, std::size_t close_paren) {
  if (close_paren + 4 >= stat.size()) return 0;
  return static_cast<std::uint32_t>(std::strtoul(stat.c_str() + close_paren + 4, nullptr, 10));
}

class ProcProcessList final : public ProcessList {
 public:
  std::vector<ProcessEntry> snapshot() override {
    std::vector<ProcessEntry> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    const std::uint64_t btime = boot_time();
    const long ticks = sysconf(_SC_CLK_TCK);
    while (dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
      if (!end || *end != '\0' || pid == 0) continue;
      const int dir = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) continue;
      if (auto process = linux_proc::read_process(dir, static_cast<std::uint32_t>(pid), btime, ticks)) out.push_back(std::move(*process));
      close(dir);
    }
    closedir(proc);
    return out;
  }
};

}  // namespace

namespace linux_proc {

std::string_view name_without_executable(std::string_view comm, std::string_view argv0) {
  constexpr std::size_t kKernelNameBytes = 15;
  const std::string_view named = base_name(argv0);
  return comm.size() == kKernelNameBytes && named.size() > comm.size() && named.starts_with(comm) ? named : comm;
}

std::optional<ProcessEntry> read_process(int dir, std::uint32_t pid, std::uint64_t btime, long ticks) {
  // stat: "pid (comm) state ..." where comm may hold spaces and parentheses.
  const std::string stat = read_small_file(dir, "stat");
  const std::size_t open_paren = stat.find('(');
  const std::size_t close_paren = stat.rfind(')');
  if (open_paren == std::string::npos || close_paren == std::string::npos || close_paren < open_paren) {
    return std::nullopt;  // ended while read
  }
  ProcessEntry process;
  process.pid = pid;
  std::string comm = stat.substr(open_paren + 1, close_paren - open_paren - 1);
  process.parent_pid = parent_in_stat(stat, close_paren);
  // Field 22 (starttime) counts from field 3, the first after the command name.
  std::size_t at = close_paren + 2;
  for (int field = 3; field < 22 && at < stat.size(); ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) break;
    ++at;
  }
  if (at != std::string::npos && at < stat.size() && ticks > 0) {
    process.start_time = std::strtoull(stat.c_str() + at, nullptr, 10) / static_cast<std::uint64_t>(ticks) + btime;
  }

  char link[4096];
  const ssize_t n = readlinkat(dir, "exe", link, sizeof link - 1);
  if (n > 0) {
    std::string path(link, static_cast<std::size_t>(n));
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    process.exe_path = path;
    process.name = std::string(base_name(path));
  }
  // A Windows program under Wine: argv[0] names the .exe.
  const std::string cmdline = read_small_file(dir, "cmdline");
  const std::string_view argv0(cmdline.c_str());
  if (ends_with_exe(base_name(argv0))) process.name = std::string(base_name(argv0));
  if (process.name.empty()) process.name = std::string(name_without_executable(comm, argv0));
  return process;
}

}  // namespace linux_proc

std::unique_ptr<ProcessList> make_system_process_list() { return std::make_unique<ProcProcessList>(); }

std::optional<std::uint32_t> parent_process_id(std::uint32_t pid) {
  const int dir = open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  const std::string stat = read_small_file(dir, "stat");
  close(dir);
  const std::size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return std::nullopt;
  return parent_in_stat(stat, close_paren);
}

}  // namespace tuvimo::platform
