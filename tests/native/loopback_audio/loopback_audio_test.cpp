// Loopback audio against the scripted sound server: flags and claims, the capture loop's packets
// and payload, setup deadlines, target resolution and the five commands.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "loopback_audio/loopback_audio.h"
#include "loopback_audio/pcm_json.h"
#include "platform/fake/fake_audio_loopback.h"

namespace tuvimo::loopback_audio {
namespace {

using namespace std::chrono_literals;
using platform::LoopbackMode;
using platform::fake::FakeAudioLoopback;
using platform::fake::FakePacket;
using platform::fake::frames_of;

constexpr std::uint32_t kOwnPid = 4242;

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct Recorded {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::string>> pcm;
  std::vector<std::string> diag;
  std::string printed;
  std::size_t pcm_count() {
    std::lock_guard lock(mutex);
    return pcm.size();
  }
};

class Loopback : public ::testing::Test {
 protected:
  std::shared_ptr<FakeAudioLoopback> audio = std::make_shared<FakeAudioLoopback>();
  std::shared_ptr<LoopbackFlags> flags = std::make_shared<LoopbackFlags>();
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  std::vector<LoopbackWindow> windows;
  std::vector<platform::ProcessEntry> processes;

  LoopbackSettings settings() {
    LoopbackSettings s;
    s.audio = audio;
    s.system.own_pid = kOwnPid;
    s.system.windows = [this] { return windows; };
    s.system.processes = [this] { return processes; };
    s.system.marked_players = [a = audio] { return a->marked_players("", ""); };
    s.emit_pcm = [r = recorded](std::uint64_t claim, std::string payload) {
      std::lock_guard lock(r->mutex);
      r->pcm.emplace_back(claim, std::move(payload));
    };
    s.emit_diag = [r = recorded](std::string text) {
      std::lock_guard lock(r->mutex);
      r->diag.push_back(std::move(text));
    };
    s.print = [r = recorded](std::string_view lines) {
      std::lock_guard lock(r->mutex);
      r->printed += lines;
    };
    s.wait_limit = 100ms;
    return s;
  }

  void TearDown() override {
    flags->stop();
    EXPECT_TRUE(eventually([&] { return audio->open_captures.load() == 0; }));
  }
};

TEST_F(Loopback, FlagsStartClearAndAStopWithNothingRunningIsUndoneByTheNextClaim) {
  LoopbackFlags fresh;
  EXPECT_FALSE(fresh.running.load());
  EXPECT_FALSE(fresh.stop_requested.load());
  fresh.stop();
  EXPECT_TRUE(fresh.stop_requested.load());
  EXPECT_FALSE(fresh.running.load());
  auto first = fresh.claim();
  ASSERT_TRUE(first);
  EXPECT_FALSE(fresh.stop_requested.load());
  EXPECT_FALSE(fresh.claim());
  // An ended claim cannot release a later one.
  fresh.stop();
  auto second = fresh.claim();
  ASSERT_TRUE(second);
  fresh.release(*first);
  EXPECT_TRUE(fresh.running.load());
  EXPECT_TRUE(fresh.is_current(*second));
  fresh.release(*second);
  EXPECT_FALSE(fresh.running.load());
}

TEST(LoopbackPcm, SamplesAreWrittenWithTheFewestDigitsAndAPoint) {
  const std::pair<std::int16_t, const char*> cases[] = {
      {0, "0.0"}, {16384, "0.5"}, {-32768, "-1.0"}, {32767, "0.9999695"}, {1, "0.000030517578"}};
  for (auto [sample, text] : cases) {
    EXPECT_EQ(sample_text(sample), text);
    EXPECT_EQ(format_sample(static_cast<float>(sample) * kSampleScale), text);
  }
  EXPECT_EQ(format_sample(std::numeric_limits<float>::quiet_NaN()), "null");
  // Every sample reads back as the same float.
  for (std::int32_t s = -32768; s <= 32767; ++s) {
    const float value = static_cast<float>(s) * kSampleScale;
    EXPECT_EQ(std::strtof(std::string(sample_text(static_cast<std::int16_t>(s))).c_str(), nullptr), value) << s;
  }
  std::string out;
  const std::int16_t samples[] = {0, 16384, -32768, 1};
  append_pcm_json(samples, out);
  EXPECT_EQ(out, "[0.0,0.5,-1.0,0.000030517578]");
}

TEST_F(Loopback, AWakeUpSendsItsPacketsAsOneEventAndSkipsSilenceAndOversizedPackets) {
  FakePacket silent = frames_of(3, 0);
  silent.silent = true;
  FakePacket oversized = frames_of(96001, 7);
  audio->script({
      {frames_of(1, 16384), silent, frames_of(1, -32768)},  // one event, the silence left out
      {silent, silent},                                     // nothing
      {},                                                   // nothing ready
      {frames_of(96000, 1)},                                // the largest packet
      {frames_of(2, 16384), oversized, frames_of(1, 1)},    // ends at the oversized one
  });
  LoopbackAudio loopback(settings(), flags);
  auto pending = loopback.start_include_pid(77);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->wait());
  ASSERT_TRUE(eventually([&] { return recorded->pcm_count() == 3; }));
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(recorded->mutex);
  ASSERT_EQ(recorded->pcm.size(), 3u);
  EXPECT_EQ(recorded->pcm[0].second, "[0.5,0.5,-1.0,-1.0]");
  const std::string& big = recorded->pcm[1].second;
  EXPECT_EQ(std::count(big.begin(), big.end(), ','), 2 * 96000 - 1);
  EXPECT_EQ(recorded->pcm[2].second, "[0.5,0.5,0.5,0.5]");
  ASSERT_EQ(audio->opened().size(), 1u);
  EXPECT_EQ(audio->opened()[0].target_pid, 77u);
  EXPECT_EQ(audio->opened()[0].mode, LoopbackMode::Include);
}

TEST_F(Loopback, StopEndsTheLoopWithinItsWaitAndReleasesRunning) {
  audio->endless = frames_of(4, 100);
  LoopbackAudio loopback(settings(), flags);
  auto pending = loopback.start_include_pid(77);
  ASSERT_TRUE(pending && pending->wait());
  ASSERT_TRUE(eventually([&] { return recorded->pcm_count() > 0; }));
  EXPECT_TRUE(flags->running.load());
  EXPECT_EQ(loopback.live_loops(), 1);
  const auto stopped_at = std::chrono::steady_clock::now();
  loopback.stop();
  EXPECT_FALSE(flags->running.load());
  ASSERT_TRUE(eventually([&] { return loopback.live_loops() == 0; }, 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 500ms);
  EXPECT_EQ(audio->open_captures.load(), 0);
}

TEST_F(Loopback, AStopBeforeTheLoopStartsLetsNoLoopRun) {
  audio->open_delay = 100ms;
  audio->endless = frames_of(4, 100);
  LoopbackAudio loopback(settings(), flags);
  auto pending = loopback.start_include_pid(77);
  ASSERT_TRUE(pending);
  loopback.stop();
  // The stopped setup answers that it stopped: no track may wait for samples that never come.
  auto answer = pending->wait();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kSetupStopped);
  EXPECT_TRUE(eventually([&] { return audio->open_captures.load() == 0; }));
  EXPECT_EQ(loopback.live_loops(), 0);
  EXPECT_EQ(recorded->pcm_count(), 0u);
  EXPECT_FALSE(flags->running.load());
}

TEST_F(Loopback, ExcludeSetupPastItsDeadlineTimesOutAndNeverStartsALoop) {
  audio->open_delay = 250ms;
  audio->endless = frames_of(4, 100);
  LoopbackSettings s = settings();
  s.exclude_deadline = 50ms;
  LoopbackAudio loopback(std::move(s), flags);
  auto pending = loopback.start_exclude();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->wait().error(), kSetupTimeout);
  EXPECT_FALSE(flags->running.load());
  // A new claim is possible at once; the late setup starts nothing and leaves it alone.
  auto next = flags->claim();
  ASSERT_TRUE(next);
  EXPECT_TRUE(eventually([&] { return audio->opened().size() == 1 && audio->open_captures.load() == 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(loopback.live_loops(), 0);
  EXPECT_TRUE(flags->is_current(*next));
  EXPECT_EQ(recorded->pcm_count(), 0u);
}

TEST_F(Loopback, IncludeSetupPastItsDeadlineKeepsTheClaimUntilItEnds) {
  audio->open_delay = 250ms;
  audio->open_error = "Activation failed: Connection refused";
  LoopbackSettings s = settings();
  s.include_deadline = 50ms;
  LoopbackAudio loopback(std::move(s), flags);
  auto pending = loopback.start_include_pid(77);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->wait().error(), kSetupTimeout);
  EXPECT_TRUE(flags->running.load());
  EXPECT_EQ(loopback.start_include_pid(78).error(), kAlreadyActive);
  ASSERT_TRUE(eventually([&] { return !flags->running.load(); }));
  // The setup failed unheard; the next start claims.
  audio->open_error.reset();
  audio->open_delay = 0ms;
  auto again = loopback.start_include_pid(78);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->wait());
}

TEST_F(Loopback, SetupFailureIsTheAnswerAndClearsRunning) {
  audio->open_error = "pa_context_connect failed: Connection refused";
  LoopbackAudio loopback(settings(), flags);
  auto pending = loopback.start_include_pid(77);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->wait().error(), "pa_context_connect failed: Connection refused");
  EXPECT_FALSE(flags->running.load());
}

TEST_F(Loopback, StartsCheckTheHostFirstThenTheClaimThenTheWindow) {
  windows = {{11, 500, "Editor"}};
  audio->endless = frames_of(1, 1);
  LoopbackAudio loopback(settings(), flags);
  EXPECT_EQ(loopback.start_include_pid(kOwnPid).error(), kHostProcess);
  EXPECT_FALSE(flags->running.load());
  EXPECT_EQ(loopback.start_include("nothing like it").error(), "Window not found: \"nothing like it\"");
  EXPECT_FALSE(flags->running.load());
  auto pending = loopback.start_include("editor");
  ASSERT_TRUE(pending && pending->wait());
  EXPECT_EQ(audio->opened().back().target_pid, 500u);
  EXPECT_EQ(loopback.start_include("nothing like it").error(), kAlreadyActive);
  EXPECT_EQ(loopback.start_exclude().error(), kAlreadyActive);
  EXPECT_EQ(loopback.start_include_pid(0).error(), kAlreadyActive);
  // Before the claim: the host's own id is refused even now.
  EXPECT_EQ(loopback.start_include_pid(kOwnPid).error(), kHostProcess);
  EXPECT_TRUE(flags->running.load());
}

TEST_F(Loopback, WindowLabelsResolveByHandleThenExactTitleThenContainment) {
  windows = {
      {100, kOwnPid, "Tuvimo"},          {101, 0, "No process"},         {102, 700, "Loopback Probe"},
      {103, 701, "probe"},               {104, 702, "Terminal — bash"}, {105, 703, ""},
  };
  const TargetSystem system{kOwnPid, [this] { return windows; }, {}, {}};
  struct Case {
    const char* label;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"window:102", 700},           {"window:102:Loopback Probe", 700}, {"window: 104 :x", 702},
      {"window:+104", 702},          {"Window:102", std::nullopt},       {"window:-102", std::nullopt},
      {"window:", std::nullopt},     {"window:abc", std::nullopt},       {"window:999", std::nullopt},
      {"window:18446744073709551616", std::nullopt},
      // Our own window's handle goes on to the title search, which never answers our process.
      {"window:100", std::nullopt},  {"tuvimo", std::nullopt},
      {"", std::nullopt},            {"   ", std::nullopt},                {"PROBE", 701},
      {"loopback probe", 700},       {"Loopback", 700},                  {"terminal — bash — extra", 702},
      {"No process", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_window_label(c.label, system), c.pid) << '"' << c.label << '"';
  // A label whose handle names no window is searched as a title, prefix and all.
  windows.push_back({106, 704, "window:55 notes"});
  EXPECT_EQ(resolve_window_label("window:55", system), 704u);
}

TEST_F(Loopback, ExcludeTargetIsTheEngineProcessThatPlaysOurSound) {
  const auto process = [](std::uint32_t pid, std::uint32_t parent, const char* name) {
    platform::ProcessEntry p;
    p.pid = pid;
    p.parent_pid = parent;
    p.name = name;
    return p;
  };
  processes = {process(9, 1, "init"), process(5001, kOwnPid, "QtWebEngineProcess"),
               process(5002, 5001, "QtWebEngineProcess")};
  windows = {{1, kOwnPid, "Tuvimo — Chats"}};
  audio->marked = {kOwnPid, 5002};
  LoopbackAudio loopback(settings(), flags);
  auto pending = loopback.start_exclude();
  ASSERT_TRUE(pending && pending->wait());
  {
    std::lock_guard lock(recorded->mutex);
    ASSERT_EQ(recorded->diag.size(), 1u);
    EXPECT_EQ(recorded->diag[0], "Tuvimo PID=4242, EXCLUDE PID=5002, OurWV2=Some(5002)");
    EXPECT_EQ(recorded->printed,
              "[Loopback] Tuvimo PID: 4242\n"
              "[Loopback] Our WV2 browser PID: Some(5002)\n"
              "[Loopback] All WV2 processes:\n"
              "Tuvimo HWND found, wv2_child_pid=Some(5002), its_parent=Some(5001)\n"
              "PID=5001 PPID=4242\n"
              "PID=5002 PPID=5001\n"
              "[Loopback] EXCLUDE target PID: 5002\n"
              "[Loopback] Capture started with EXCLUDE PID=5002\n");
  }
  const platform::LoopbackSpec spec = audio->opened().back();
  EXPECT_EQ(spec.mode, LoopbackMode::Exclude);
  EXPECT_EQ(spec.target_pid, 5002u);
  EXPECT_EQ(spec.own_pid, kOwnPid);
  EXPECT_EQ(spec.marker_key, kOwnSoundMarker);
  EXPECT_EQ(spec.marker_value, "4242");
}

// The window's thread starts the setup; the sound server, which may never answer, is asked on
// the setup's own thread.
TEST_F(Loopback, ExcludeStartLeavesTheSoundServerToTheSetupThread) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto asked_on = std::make_shared<std::atomic<std::thread::id>>();
  windows = {{1, kOwnPid, "Tuvimo — Chats"}};
  LoopbackSettings s = settings();
  s.system.marked_players = [released, asked_on] {
    asked_on->store(std::this_thread::get_id());
    released.wait_for(5s);
    return std::vector<std::uint32_t>{};
  };
  LoopbackAudio loopback(std::move(s), flags);
  auto pending = loopback.start_exclude();
  ASSERT_TRUE(pending);
  ASSERT_TRUE(eventually([&] { return asked_on->load() != std::thread::id{}; })) << "the server was asked";
  EXPECT_NE(asked_on->load(), std::this_thread::get_id());
  release.set_value();
  EXPECT_TRUE(pending->wait());
  EXPECT_EQ(audio->opened().back().target_pid, kOwnPid) << "the target found on the setup thread is the one opened";
}

TEST_F(Loopback, ExcludeTargetFallsBackToOurOwnProcess) {
  const TargetSystem none{kOwnPid, [] { return std::vector<LoopbackWindow>{}; }, {}, {}};
  ExcludeTarget target = resolve_exclude_target(none);
  EXPECT_EQ(target.pid, kOwnPid);
  EXPECT_EQ(target.diag, "Tuvimo PID=4242, EXCLUDE PID=4242, OurWV2=None");
  EXPECT_NE(target.console.find("All WV2 processes:\nTuvimo main window not found\n"), std::string::npos);
  // The main window without an engine process playing: both ids unknown.
  const TargetSystem window_only{kOwnPid, [] { return std::vector<LoopbackWindow>{{1, kOwnPid, "tuvimo"}}; }, {},
                                 [] { return std::vector<std::uint32_t>{77}; }};
  target = resolve_exclude_target(window_only);
  EXPECT_EQ(target.pid, kOwnPid);
  EXPECT_NE(target.console.find("Tuvimo HWND found, wv2_child_pid=None, its_parent=None\n"), std::string::npos);
  EXPECT_EQ(target.diag, "Tuvimo PID=4242, EXCLUDE PID=4242, OurWV2=None");
}

TEST_F(Loopback, StopAndStartInQuickSuccessionNeverLeaveTwoLoops) {
  audio->endless = frames_of(2, 100);
  LoopbackAudio loopback(settings(), flags);
  std::atomic<bool> done{false};
  std::atomic<int> most_loops{0};
  std::thread watcher([&] {
    while (!done) {
      most_loops = std::max(most_loops.load(), loopback.live_loops());
      std::this_thread::yield();
    }
  });
  std::uint64_t stale_events = 0;
  for (int round = 0; round < 200; ++round) {
    loopback.stop();
    auto pending = loopback.start_include_pid(77);
    ASSERT_TRUE(pending) << round;
    ASSERT_TRUE(pending->wait()) << round;
  }
  loopback.stop();
  EXPECT_TRUE(eventually([&] { return loopback.live_loops() == 0; }, 600ms));
  const std::size_t after_stop = recorded->pcm_count();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorded->pcm_count(), after_stop);
  done = true;
  watcher.join();
  EXPECT_LE(most_loops.load(), 1);
  {
    // Events come in claim order: none from a claim after a later one has spoken.
    std::lock_guard lock(recorded->mutex);
    std::uint64_t latest = 0;
    for (const auto& [claim, payload] : recorded->pcm) {
      if (claim < latest) ++stale_events;
      latest = std::max(latest, claim);
    }
  }
  EXPECT_EQ(stale_events, 0u);
}

// --- the five commands ---

class LoopbackCommands : public Loopback {
 protected:
  app::commands::testing::QueueRuntime runtime;
  app::commands::CommandServices services;
  std::unique_ptr<LoopbackAudio> loopback;

  void SetUp() override {
    loopback = std::make_unique<LoopbackAudio>(settings(), flags);
    services.loopback = loopback.get();
    services.runtime = &runtime;
  }
  app::commands::testing::Call dispatch(std::string command, framework::Json body = framework::Json::object()) {
    auto call = app::commands::testing::make_call(std::move(command), std::move(body));
    EXPECT_TRUE(app::commands::dispatch_command(call.invocation, runtime, services));
    return call;
  }
};

TEST_F(LoopbackCommands, StartsAnswerFromTheBlockingPoolOnceTheSetupReports) {
  auto call = dispatch("start_loopback_include_capture_pid", {{"pid", 77}});
  // The claim is taken on the calling thread; the answer waits for the pool.
  EXPECT_TRUE(flags->running.load());
  EXPECT_FALSE(call.answer->has_value());
  ASSERT_EQ(runtime.blocking.size(), 1u);
  runtime.run_blocking();
  ASSERT_TRUE(call.answer->has_value());
  EXPECT_TRUE((*call.answer)->ok);
  EXPECT_TRUE((*call.answer)->value.is_null());

  auto busy = dispatch("start_loopback_exclude_capture");
  ASSERT_TRUE(busy.answer->has_value());
  EXPECT_EQ((*busy.answer)->value, kAlreadyActive);
  auto stop = dispatch("stop_loopback_exclude_capture");
  ASSERT_TRUE(stop.answer->has_value());
  EXPECT_TRUE((*stop.answer)->value.is_null());
  EXPECT_FALSE(flags->running.load());
  EXPECT_TRUE(flags->stop_requested.load());

  // pid 0 is exclude mode, with its diagnostics.
  auto exclude = dispatch("start_loopback_include_capture_pid", {{"pid", 0}});
  runtime.run_blocking();
  EXPECT_TRUE((*exclude.answer)->ok);
  EXPECT_EQ(audio->opened().back().mode, LoopbackMode::Exclude);
  EXPECT_EQ(recorded->diag.size(), 1u);
}

TEST_F(LoopbackCommands, RefusalsAnswerAtOnceAndArgumentErrorsChangeNothing) {
  auto host = dispatch("start_loopback_include_capture_pid", {{"pid", kOwnPid}});
  ASSERT_TRUE(host.answer->has_value());
  EXPECT_EQ((*host.answer)->value, kHostProcess);
  auto missing = dispatch("start_loopback_include_capture", {{"windowLabel", ""}});
  ASSERT_TRUE(missing.answer->has_value());
  EXPECT_EQ((*missing.answer)->value, "Window not found: \"\"");
  auto bad = dispatch("start_loopback_include_capture_pid", {{"pid", -1}});
  ASSERT_TRUE(bad.answer->has_value());
  EXPECT_FALSE((*bad.answer)->ok);
  EXPECT_NE((*bad.answer)->value.get<std::string>().find("`pid`"), std::string::npos);
  EXPECT_FALSE(flags->running.load());
  EXPECT_FALSE(flags->stop_requested.load());
  EXPECT_TRUE(runtime.blocking.empty());

  auto available = dispatch("is_loopback_exclude_available");
  EXPECT_FALSE(available.answer->has_value());
  runtime.run_blocking();
  EXPECT_EQ((*available.answer)->value, true);
  audio->available_flag = false;
  available = dispatch("is_loopback_exclude_available");
  runtime.run_blocking();
  EXPECT_EQ((*available.answer)->value, false);
}

}  // namespace
}  // namespace tuvimo::loopback_audio
