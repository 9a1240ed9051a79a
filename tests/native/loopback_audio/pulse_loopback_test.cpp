// Loopback audio against a real PulseAudio daemon of the test's own (private runtime folder, a
// null sink, the native protocol on its own socket; never the user's). Tones made by sox are played
// by paplay, and what arrives as loopback-pcm is measured by Goertzel powers. Skips, with the
// reason, where no daemon can run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <thread>

#include "loopback_audio/loopback_audio.h"
#include "pulse_daemon.h"

namespace tuvimo::loopback_audio {
namespace {

using namespace std::chrono_literals;
using tuvimo::testing::PulseDaemon;
using tuvimo::testing::have;
namespace fs = std::filesystem;

constexpr int kRate = 44100;

// A command prepared to start in a process group of its own (ended as a group: a player's own
// children go with it), stdin from `stdin_fd` when >= 0. Started by posix_spawn: a forked copy of
// this process must not allocate before its exec (under AddressSanitizer another thread may hold
// the allocator's lock, and the copy waits on it forever, so the player never starts).
class Command {
 public:
  explicit Command(std::vector<std::string> args, int stdin_fd = -1) : args_(std::move(args)) {
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    posix_spawn_file_actions_init(&actions_);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions_, stdin_fd, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes_, 0);
  }
  ~Command() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  // Allocates nothing, so a forked copy of this process may call it too.
  pid_t start() const {
    pid_t pid = -1;
    return posix_spawnp(&pid, argv_[0], &actions_, &attributes_, argv_.data(), environ) == 0 ? pid : -1;
  }

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

pid_t spawn(const std::vector<std::string>& args, int stdin_fd = -1) { return Command(args, stdin_fd).start(); }

// A process outside the test's tree: started through a parent that exits at once.
pid_t spawn_outside(const std::vector<std::string>& args) {
  const Command command(args);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t grandchild = command.start();
    [[maybe_unused]] ssize_t n = write(pipe_fds[1], &grandchild, sizeof grandchild);
    _exit(0);
  }
  close(pipe_fds[1]);
  pid_t grandchild = -1;
  if (middle < 0 || read(pipe_fds[0], &grandchild, sizeof grandchild) != sizeof grandchild) grandchild = -1;
  close(pipe_fds[0]);
  if (middle > 0) waitpid(middle, nullptr, 0);
  return grandchild;
}

// Kills the player's group; a child of this process is reaped (one started outside is not ours).
void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// "running", or how it ended, without reaping it.
std::string process_state(pid_t pid) {
  if (pid <= 0) return "not started";
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return kill(pid, 0) == 0 ? "running (not a child)" : "gone (not a child)";
  }
  if (info.si_pid == 0) return "running";
  return info.si_code == CLD_EXITED ? "exited with status " + std::to_string(info.si_status)
                                    : "ended by signal " + std::to_string(info.si_status);
}

// Amplitude of `hz` in the left channel (exact bins: whole seconds of samples).
double tone_amplitude(const std::vector<float>& left, double hz) {
  const double w = 2 * std::numbers::pi * hz / kRate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : left) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(left.size());
}

double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

// Samples of loopback-pcm events, left channel, from one claim.
struct Heard {
  std::mutex mutex;
  std::vector<float> left;
  std::size_t events = 0;
  std::vector<std::uint64_t> claims;

  void add(std::uint64_t claim, const std::string& payload) {
    std::lock_guard lock(mutex);
    ++events;
    claims.push_back(claim);
    const char* p = payload.c_str() + 1;
    bool is_left = true;
    while (*p && *p != ']') {
      char* end = nullptr;
      const float value = std::strtof(p, &end);
      if (is_left) left.push_back(value);
      is_left = !is_left;
      p = *end == ',' ? end + 1 : end;
    }
  }
  std::size_t frames() {
    std::lock_guard lock(mutex);
    return left.size();
  }
  void clear() {
    std::lock_guard lock(mutex);
    left.clear();
  }
  // The next `seconds` seconds heard (waits for them).
  std::vector<float> take(int seconds) {
    clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * 4 + 5);
    while (frames() < static_cast<std::size_t>(kRate * seconds) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    std::lock_guard lock(mutex);
    std::vector<float> out(left.begin(), left.begin() + std::min(left.size(), static_cast<std::size_t>(kRate * seconds)));
    return out;
  }
};

class PulseLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    PulseDaemon& daemon = PulseDaemon::get();
    if (!daemon.skip_reason.empty()) {
      GTEST_SKIP() << daemon.skip_reason;
    }
    LoopbackSettings s;
    s.audio = platform::make_system_audio_loopback();
    s.system.own_pid = static_cast<std::uint32_t>(getpid());
    s.emit_pcm = [h = heard](std::uint64_t claim, std::string payload) { h->add(claim, payload); };
    loopback = std::make_unique<LoopbackAudio>(std::move(s), flags);
  }
  void TearDown() override {
    if (loopback) loopback->stop();
    for (pid_t pid : players) end_process(pid);
    if (loopback) {
      EXPECT_TRUE(wait_for([&] { return loopback->live_loops() == 0; }, 2s));
    }
  }
  template <typename Predicate>
  static bool wait_for(Predicate done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // Waits until the daemon shows `count` sink inputs; says what it saw when they do not appear.
  ::testing::AssertionResult inputs_playing(int count) {
    int n = 0;
    const bool seen = wait_for([&] {
      FILE* out = popen("pactl list short sink-inputs 2>/dev/null | wc -l", "r");
      n = 0;
      if (out) {
        if (std::fscanf(out, "%d", &n) != 1) n = 0;
        pclose(out);
      }
      return n >= count;
    }, 10s);
    if (seen) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << n << " of " << count << " sink inputs after 10 s; "
                                                 << PulseDaemon::get().describe() << "\nplayers:";
    for (pid_t pid : players) failure << " " << pid << " " << process_state(pid) << ";";
    return failure;
  }
  pid_t play(int hz, double amplitude, bool outside = false, const char* mark = nullptr) {
    const fs::path file = PulseDaemon::get().tone(hz, amplitude);
    std::vector<std::string> args = {"paplay", file.string()};
    if (mark) args = {"env", std::string("PULSE_PROP=") + mark, "paplay", file.string()};
    const pid_t pid = outside ? spawn_outside(args) : spawn(args);
    players.push_back(pid);
    return pid;
  }

  std::shared_ptr<LoopbackFlags> flags = std::make_shared<LoopbackFlags>();
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  std::unique_ptr<LoopbackAudio> loopback;
  std::vector<pid_t> players;
};

TEST_F(PulseLoopback, IncludeHearsOnlyTheTargetsTreeAndAChildThatStartsLater) {
  const pid_t a440 = play(440, 0.25);
  play(880, 0.25);
  ASSERT_TRUE(inputs_playing(2));
  auto pending = loopback->start_include_pid(static_cast<std::uint32_t>(a440));
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->wait());
  std::vector<float> left = heard->take(1);
  ASSERT_EQ(left.size(), static_cast<std::size_t>(kRate));
  const double at440 = tone_amplitude(left, 440), at880 = tone_amplitude(left, 880);
  EXPECT_NEAR(db(at440 / 0.25), 0.0, 3.0);
  EXPECT_GE(db(at440 / at880), 40.0);

  // A shell that starts its player only once the capture runs.
  loopback->stop();
  ASSERT_TRUE(wait_for([&] { return loopback->live_loops() == 0; }, 1s));
  int to_shell[2];
  ASSERT_EQ(pipe(to_shell), 0);
  const fs::path file = PulseDaemon::get().tone(660, 0.25);
  const pid_t shell = spawn({"sh", "-c", "read go; paplay " + file.string()}, to_shell[0]);
  players.push_back(shell);
  close(to_shell[0]);
  pending = loopback->start_include_pid(static_cast<std::uint32_t>(shell));
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->wait());
  ASSERT_EQ(write(to_shell[1], "\n", 1), 1);
  close(to_shell[1]);
  ASSERT_TRUE(wait_for([&] { return heard->frames() > 0; }, 10s));
  left = heard->take(1);
  ASSERT_EQ(left.size(), static_cast<std::size_t>(kRate));
  EXPECT_NEAR(db(tone_amplitude(left, 660) / 0.25), 0.0, 3.0);
  EXPECT_GE(db(tone_amplitude(left, 660) / tone_amplitude(left, 440)), 40.0);
}

// Ends a helper thread however the test leaves: an assertion that returns early must not leave it
// joinable, or std::terminate ends the whole test binary and hides every later result.
struct StopAndJoin {
  std::atomic<bool>& flag;
  bool value;
  std::thread& thread;
  ~StopAndJoin() {
    flag = value;
    if (thread.joinable()) thread.join();
  }
};

TEST_F(PulseLoopback, ExcludeHearsEverythingButOurOwnSound) {
  play(440, 0.25, true);
  play(880, 0.25, true);
  // Marked as the shell's: an engine process that names itself by a pid of its own namespace.
  const std::string mark = std::string(kOwnSoundMarker) + "=" + std::to_string(getpid());
  play(1500, 0.25, true, mark.c_str());
  // This process itself plays 1 kHz.
  std::atomic<bool> playing{true};
  std::thread own([&] {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    int error = 0;
    pa_simple* out = pa_simple_new(nullptr, "own", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, nullptr, &error);
    if (!out) return;
    std::vector<std::int16_t> block(kRate / 10 * 2);
    std::size_t n = 0;
    while (playing) {
      for (std::size_t i = 0; i < block.size(); i += 2, ++n) {
        block[i] = block[i + 1] = static_cast<std::int16_t>(8192 * std::sin(2 * std::numbers::pi * 1000.0 * n / kRate));
      }
      if (pa_simple_write(out, block.data(), block.size() * 2, &error) < 0) break;
    }
    pa_simple_free(out);
  });
  StopAndJoin own_ends{playing, false, own};
  ASSERT_TRUE(inputs_playing(4));
  auto pending = loopback->start_exclude();
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->wait());
  heard->take(1);  // the streams settle
  std::vector<float> left = heard->take(2);
  playing = false;
  own.join();
  ASSERT_EQ(left.size(), static_cast<std::size_t>(2 * kRate));
  const double at440 = tone_amplitude(left, 440), at880 = tone_amplitude(left, 880);
  EXPECT_NEAR(db(at440 / 0.25), 0.0, 3.0);
  EXPECT_NEAR(db(at880 / 0.25), 0.0, 3.0);
  EXPECT_GE(db(at440 / tone_amplitude(left, 1000)), 40.0);
  EXPECT_GE(db(at440 / tone_amplitude(left, 1500)), 40.0);
  // What is not the two tones: gaps or doubled blocks would show here.
  double total = 0;
  for (float x : left) total += static_cast<double>(x) * x;
  const double tones = (at440 * at440 + at880 * at880) / 2 * static_cast<double>(left.size());
  EXPECT_LE(10 * std::log10(std::max(total - tones, 1e-12) / total), -40.0);
}

TEST_F(PulseLoopback, StopsEndTheLoopAndRestartsNeverOverlap) {
  play(440, 0.25, true);
  ASSERT_TRUE(inputs_playing(1));
  auto pending = loopback->start_exclude();
  ASSERT_TRUE(pending && pending->wait());
  ASSERT_TRUE(wait_for([&] { return heard->frames() > 0; }, 5s));
  const auto stopped_at = std::chrono::steady_clock::now();
  loopback->stop();
  EXPECT_FALSE(flags->running.load());
  ASSERT_TRUE(wait_for([&] { return loopback->live_loops() == 0; }, 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 500ms);

  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread watcher([&] {
    while (!done) {
      most = std::max(most.load(), loopback->live_loops());
      std::this_thread::yield();
    }
  });
  StopAndJoin watcher_ends{done, true, watcher};
  for (int round = 0; round < 200; ++round) {
    loopback->stop();
    auto next = loopback->start_exclude();
    ASSERT_TRUE(next) << round;
    ASSERT_TRUE(next->wait()) << round;
  }
  loopback->stop();
  const std::uint64_t last = flags->last_claim.load();
  EXPECT_TRUE(wait_for([&] { return loopback->live_loops() == 0; }, 600ms));
  std::size_t events;
  {
    std::lock_guard lock(heard->mutex);
    events = heard->events;
  }
  std::this_thread::sleep_for(600ms);
  done = true;
  watcher.join();
  EXPECT_LE(most.load(), 1);
  std::lock_guard lock(heard->mutex);
  EXPECT_EQ(heard->events, events);
  std::uint64_t latest = 0;
  for (std::uint64_t claim : heard->claims) {
    EXPECT_GE(claim, latest);
    EXPECT_LE(claim, last);
    latest = std::max(latest, claim);
  }
}

TEST_F(PulseLoopback, AMissingServerIsASetupErrorAndReleasesTheClaim) {
  const std::string saved = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", ("unix:" + (PulseDaemon::get().folder / "nobody-here").string()).c_str(), 1);
  auto pending = loopback->start_include_pid(1);
  ASSERT_TRUE(pending);
  auto report = pending->wait();
  setenv("PULSE_SERVER", saved.c_str(), 1);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().starts_with("Activation failed: ") || report.error().starts_with("pa_context_connect failed: "))
      << report.error();
  EXPECT_FALSE(flags->running.load());
  EXPECT_EQ(loopback->live_loops(), 0);
  EXPECT_TRUE(platform::make_system_audio_loopback()->available());
}

}  // namespace
}  // namespace tuvimo::loopback_audio
