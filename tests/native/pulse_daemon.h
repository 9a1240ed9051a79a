#pragma once
// A private PulseAudio daemon for the tests of this binary: its own runtime folder, the native
// protocol on a socket there and one null sink (the default). The user's sound server is never
// touched: PULSE_SERVER points every client of this process at the daemon.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tuvimo::testing {

inline constexpr const char* kPulseTestSink = "loopback_test";

inline bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class PulseDaemon {
 public:
  static PulseDaemon& get() {
    static PulseDaemon daemon;
    return daemon;
  }
  std::string skip_reason;
  std::filesystem::path folder;

  std::filesystem::path tone(int hz, double amplitude) {
    std::filesystem::path file = folder / ("tone" + std::to_string(hz) + ".wav");
    if (!std::filesystem::exists(file)) {
      const std::string command = "sox -n -r 44100 -c 2 -b 16 " + file.string() + " synth 60 sine " +
                                  std::to_string(hz) + " vol " + std::to_string(amplitude) + " 2>/dev/null";
      if (std::system(command.c_str()) != 0) return {};
    }
    return file;
  }

  // Whether the daemon still runs, and the end of its log: for the message of a failed wait.
  std::string describe() {
    std::string out;
    if (pid_ > 0 && waitpid(pid_, &exit_status_, WNOHANG) == pid_) pid_ = -1;
    if (pid_ > 0) {
      out = "the daemon (pid " + std::to_string(pid_) + ") runs";
    } else if (WIFSIGNALED(exit_status_)) {
      out = "the daemon was ended by signal " + std::to_string(WTERMSIG(exit_status_));
    } else {
      out = "the daemon exited with status " + std::to_string(WEXITSTATUS(exit_status_));
    }
    std::ifstream log(folder / "daemon.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(std::move(line));
    out += "; its log's last lines:";
    for (std::size_t i = lines.size() > 10 ? lines.size() - 10 : 0; i < lines.size(); ++i) out += "\n  " + lines[i];
    return out;
  }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  }

  PulseDaemon() {
    for (const char* tool : {"pulseaudio", "paplay", "pactl", "sox"}) {
      if (!have(tool)) {
        skip_reason = std::string(tool) + " is not installed (scripts/install adds it)";
        return;
      }
    }
    char pattern[] = "/tmp/tuvimo-pulse-XXXXXX";
    if (!mkdtemp(pattern)) {
      skip_reason = "no temporary folder for the daemon";
      return;
    }
    folder = pattern;
    const std::string socket = (folder / "native").string();
    // The daemon's own home and runtime folder; every client of this process talks to it alone.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    unsetenv("PULSE_PROP");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "XDG_CONFIG_HOME" &&
          name != "DBUS_SESSION_BUS_ADDRESS" && name != "DISPLAY") {
        env.emplace_back(entry);
      }
    }
    for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME="}) env.push_back(name + folder.string());
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
                                     "--disable-shm=true", "-F", "/dev/null",
                                     "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                                     "--load=module-null-sink sink_name=" + std::string(kPulseTestSink) + " rate=44100"};
    // Spawned, not forked: a forked copy of this process must not allocate before its exec (under
    // AddressSanitizer another thread may hold the allocator's lock, and the copy waits forever).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid_ > 0 && i < 200; ++i) {
      if (std::system("pactl info >/dev/null 2>&1") == 0) return;
      if (waitpid(pid_, &exit_status_, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    skip_reason = "the private PulseAudio daemon did not start (see " + (folder / "daemon.log").string() + ")";
  }
  ~PulseDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("PULSE_SERVER");
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  pid_t pid_ = -1;
  int exit_status_ = 0;
};

}  // namespace tuvimo::testing
