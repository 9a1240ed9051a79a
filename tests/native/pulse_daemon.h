#pragma once
// A private PulseAudio daemon for the tests of this binary: its own runtime folder, the native
// protocol on a socket there and one null sink (the default). The user's sound server is never
// touched: PULSE_SERVER points every client of this process at the daemon.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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

 private:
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
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", folder.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
      setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      unsetenv("DISPLAY");
      const int log = ::open((folder / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(log, 1);
      dup2(log, 2);
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
             "--disable-shm=true", "-F", "/dev/null",
             ("--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1").c_str(),
             ("--load=module-null-sink sink_name=" + std::string(kPulseTestSink) + " rate=44100").c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (std::system("pactl info >/dev/null 2>&1") == 0) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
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
};

}  // namespace tuvimo::testing
