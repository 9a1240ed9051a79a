// A process read from a folder laid out like /proc/<pid>: one whose executable link cannot be read
// (another user's, or a sandboxed engine process) is still named in full, so the loopback sound's
// search for our own engine processes finds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loopback_audio/loopback_targets.h"
#include "platform/linux/proc_process.h"

namespace tuvimo::platform {
namespace {

class ProcFolder {
 public:
  ProcFolder(const std::string& stat, const std::string& cmdline) {
    path_ = std::filesystem::temp_directory_path() / ("tuvimo-proc-" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
    std::ofstream(path_ / "stat", std::ios::binary) << stat;
    std::ofstream(path_ / "cmdline", std::ios::binary) << cmdline;
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~ProcFolder() {
    if (fd_ >= 0) close(fd_);
    std::filesystem::remove_all(path_);
  }
  int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

using namespace std::string_literals;

TEST(ProcProcess, AnEngineProcessWithoutItsExecutableLinkIsNamedInFull) {
  const ProcFolder folder("5002 (QtWebEngineProc) S 5001 5001 5001 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 900 0 0\n",
                          "/usr/lib/qt6/libexec/QtWebEngineProcess\0--type=zygote\0"s);
  ASSERT_GE(folder.fd(), 0);
  const std::optional<ProcessEntry> process = linux_proc::read_process(folder.fd(), 5002, 1000, 100);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->name, "QtWebEngineProcess");
  EXPECT_EQ(process->parent_pid, 5001u);
  EXPECT_EQ(process->start_time, 1009u);
  EXPECT_FALSE(process->exe_path);

  // As the loopback sound's search meets it: the engine process playing our sound is left out.
  const loopback_audio::TargetSystem system{
      4242, [] { return std::vector<loopback_audio::LoopbackWindow>{{1, 4242, "Tuvimo"}}; },
      [&] { return std::vector<ProcessEntry>{*process}; }, [] { return std::vector<std::uint32_t>{5002}; }};
  EXPECT_EQ(loopback_audio::resolve_exclude_target(system).pid, 5002u);
}

TEST(ProcProcess, NameWithoutTheExecutableLink) {
  struct Case {
    std::string_view comm, argv0, name;
  };
  const Case cases[] = {
      {"QtWebEngineProc", "/usr/lib/qt6/libexec/QtWebEngineProcess", "QtWebEngineProcess"},
      {"QtWebEngineProc", "QtWebEngineProcess", "QtWebEngineProcess"},
      // A short name is whole already; argv[0] may say anything.
      {"sleep", "/usr/bin/sleeper", "sleep"},
      // A full-length name that argv[0] does not continue stays as the kernel has it.
      {"QtWebEngineProc", "/opt/other", "QtWebEngineProc"},
      {"QtWebEngineProc", "", "QtWebEngineProc"},
      {"QtWebEngineProc", "/x/QtWebEngineProc", "QtWebEngineProc"},
  };
  for (const Case& c : cases) EXPECT_EQ(linux_proc::name_without_executable(c.comm, c.argv0), c.name) << c.argv0;
}

}  // namespace
}  // namespace tuvimo::platform
