// Activity detection: get_current_game_command's detection over the session's real processes
// (topped up to about 500 with sleepers), cold (a new detector) and warm (the same one), beside a
// plain read of every /proc/PID/stat in the same run (aim: warm p95 under 50 ms); and one run of
// the media-session worker with 1, 5 and 20 fake players.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_detection/detector.h"
#include "platform/fake/fake_activity_sources.h"

namespace {

using namespace tuvimo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kProcesses = 500;

std::vector<std::string> process_ids() {
  std::vector<std::string> ids;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ids.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  return ids;
}

// Children that sleep until the run ends, so that about kProcesses processes exist.
class Sleepers {
 public:
  Sleepers() {
    const std::size_t have = process_ids().size();
    for (std::size_t i = have; i < kProcesses; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sleep", "sleep", "600", nullptr);
        _exit(127);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Sleepers() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// p95 in ms of a plain read of every /proc/PID/stat.
double plain_stat_read_p95_ms() {
  std::vector<double> ms;
  for (int round = 0; round < 30; ++round) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (const std::string& id : process_ids()) {
      std::ifstream file("/proc/" + id + "/stat");
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::ranges::sort(ms);
  return ms[ms.size() * 95 / 100];
}

void report(benchmark::State& state, std::vector<double>& ms) {
  std::ranges::sort(ms);
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["plain_stat_read_p95_ms"] = plain_stat_read_p95_ms();
  state.counters["processes"] = static_cast<double>(process_ids().size());
}

void BM_DetectWarm(benchmark::State& state) {
  Sleepers sleepers;
  auto processes = platform::make_system_process_list();
  auto windows = platform::make_system_app_windows();
  game_detection::SystemClock clock;
  game_detection::ActivityDetector detector({processes.get(), windows.get(), nullptr, nullptr, &clock, ""});
  detector.detect_activities({});
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto found = detector.detect_activities({});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(found);
  }
  report(state, ms);
  state.SetLabel("aim p95 < 50 ms");
}
BENCHMARK(BM_DetectWarm)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_DetectCold(benchmark::State& state) {
  Sleepers sleepers;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto processes = platform::make_system_process_list();
    auto windows = platform::make_system_app_windows();
    game_detection::SystemClock clock;
    game_detection::ActivityDetector detector({processes.get(), windows.get(), nullptr, nullptr, &clock, ""});
    auto found = detector.detect_activities({});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(found);
  }
  report(state, ms);
}
BENCHMARK(BM_DetectCold)->Unit(benchmark::kMillisecond)->Iterations(30);

// One worker run over N playing fake players, each with its own track.
void BM_WorkerRun(benchmark::State& state) {
  platform::fake::FakeMediaSessions media;
  for (int i = 0; i < state.range(0); ++i) {
    auto session = std::make_shared<platform::fake::FakeMediaSession>();
    session->id = "player" + std::to_string(i) + "!Player " + std::to_string(i);
    session->timeline_value = platform::MediaTimeline{0, 0, 200 * 10'000'000LL, std::nullopt};
    platform::MediaProperties properties;
    properties.title = "Song " + std::to_string(i);
    properties.artist = "Band";
    session->properties = properties;
    media.manager->all.push_back(session);
  }
  platform::fake::FakeArtworkHttp http;
  game_detection::SystemClock clock;
  game_detection::ActivityDetector detector({nullptr, nullptr, &media, &http, &clock, "https://search.test"});
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto outcome = detector.smtc_worker();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(outcome);
  }
  std::ranges::sort(ms);
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["players"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_WorkerRun)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
