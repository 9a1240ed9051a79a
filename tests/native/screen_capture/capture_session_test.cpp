// Capture sessions over the capture double: source ids, the build check, fallbacks, one session
// at a time, the end of a closed source, and stops that never hold up acknowledgements.

#include <gtest/gtest.h>

#include <thread>

#include "screen_capture/capture_session.h"
#include "screen_capture/handler_fixtures.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

using namespace testing;
using platform::fake::FakeCaptureBinding;
using platform::fake::FakeCaptureScript;
using platform::fake::solid_frame;

WorkerPool& test_pool() {
  static WorkerPool pool(2);
  return pool;
}

FakeCaptureScript system_script() {
  FakeCaptureScript s;
  s.windows = {42, 18446744073709551615ull};
  s.monitors = std::vector<platform::CaptureBinding::Monitor>{{7, "\\\\.\\DISPLAY1"}, {9, "\\\\.\\DISPLAY2"}};
  return s;
}

CaptureRequest request(std::string session = "s1", std::string id = "w:42") {
  CaptureRequest r;
  r.session_id = std::move(session);
  r.id = std::move(id);
  return r;
}

struct Sessions {
  explicit Sessions(FakeCaptureScript script = system_script()) : binding(std::move(script)), sessions(binding) {
    sessions.adjust_handler = [](HandlerSettings& s) {
      s.pool = &test_pool();
      s.processors = 16;
    };
  }
  std::expected<void, std::string> start(CaptureRequest r = request()) {
    return sessions.start(r, channel, [this](const ScreenCaptureEnded& e) {
      std::lock_guard lock(mutex);
      ended.push_back(e);
    });
  }
  std::size_t ended_count() {
    std::lock_guard lock(mutex);
    return ended.size();
  }
  FakeCaptureBinding binding;
  CaptureSessions sessions;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::mutex mutex;
  std::vector<ScreenCaptureEnded> ended;
};

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(CaptureSource, Ids) {
  FakeCaptureBinding binding(system_script());
  struct Case {
    const char* id;
    const char* error;  // null: resolves
  };
  const Case cases[] = {
      {"", "Неизвестный источник захвата"},          {"w", "Неизвестный источник захвата"},
      {"W:42", "Неизвестный источник захвата"},      {"x:42", "Неизвестный источник захвата"},
      {"w:", "Некорректный идентификатор окна"},    {"w:+", "Некорректный идентификатор окна"},
      {"w:-42", "Некорректный идентификатор окна"}, {"w: 42", "Некорректный идентификатор окна"},
      {"w:2a", "Некорректный идентификатор окна"},  {"w:18446744073709551616", "Некорректный идентификатор окна"},
      {"w:+42", nullptr},                            {"w:00042", nullptr},
      {"w:18446744073709551615", nullptr},           {"w:43", "Окно больше не существует"},
      {"m:\\\\.\\DISPLAY2", nullptr},                {"m:1", "Монитор не найден"},
      {"m:\\\\.\\display2", "Монитор не найден"},    {"m:\\\\.\\DISPLAY2 ", "Монитор не найден"},
  };
  for (const auto& c : cases) {
    auto target = resolve_capture_source(binding, c.id);
    if (c.error) {
      EXPECT_EQ(target ? std::string("resolved") : target.error(), c.error) << c.id;
    } else {
      EXPECT_TRUE(target) << c.id;
    }
  }
  EXPECT_EQ(*resolve_capture_source(binding, "w:+42"), (platform::CaptureTarget{platform::CaptureTargetKind::Window, 42}));
  EXPECT_EQ(*resolve_capture_source(binding, "m:\\\\.\\DISPLAY2"),
            (platform::CaptureTarget{platform::CaptureTargetKind::Monitor, 9}));
  binding.edit([](FakeCaptureScript& s) { s.monitors.reset(); });
  EXPECT_EQ(resolve_capture_source(binding, "m:\\\\.\\DISPLAY1").error(), "Монитор не найден");
}

TEST(CaptureSession, BuildThreshold) {
  for (auto [value, supported] : {std::pair{0xF0004A61u, true}, {0xF0004A60u, false}, {19040u, false},
                                  {19045u, true}, {22631u, true}, {0u, false}}) {
    FakeCaptureScript script = system_script();
    script.build_value = value;
    FakeCaptureBinding binding(script);
    EXPECT_EQ(capture_supported(binding), supported) << std::hex << value;
  }
}

TEST(CaptureSession, StartSettingsAndARefusedBuildLeavesTheRunningSession) {
  Sessions s;
  CaptureRequest r = request();
  r.fps = 0;
  r.include_cursor = false;
  ASSERT_TRUE(s.start(r));
  auto attempts = s.binding.attempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].cursor, platform::CaptureToggle::Off);
  EXPECT_EQ(attempts[0].border, platform::CaptureToggle::Off);
  EXPECT_EQ(attempts[0].min_update_interval, std::chrono::microseconds(1'000'000));
  EXPECT_EQ(attempts[0].pixel_format, 28u);
  EXPECT_EQ(attempts[0].item.handle, 42u);

  s.binding.edit([](FakeCaptureScript& script) { script.build_value = 19040; });
  auto refused = s.start(request("s2"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Нативный захват экрана требует Windows 10 2004 или новее");
  EXPECT_TRUE(s.sessions.has_session());
  EXPECT_EQ(s.binding.live_threads(), 1);

  // A start that fails at the source still ended the running session.
  s.binding.edit([](FakeCaptureScript& script) { script.build_value = 19041; });
  EXPECT_EQ(s.start(request("s3", "w:43")).error(), "Окно больше не существует");
  EXPECT_FALSE(s.sessions.has_session());
  EXPECT_EQ(s.binding.live_threads(), 0);
}

TEST(CaptureSession, FallbacksSucceedOnTheSecondToFourthAttempt) {
  struct Case {
    bool cursor, border, interval;
    std::size_t attempts;
  };
  for (Case c : {Case{false, true, true, 2}, Case{true, false, false, 3}, Case{false, false, false, 4}}) {
    FakeCaptureScript script = system_script();
    script.can_toggle_cursor = c.cursor;
    script.can_toggle_border = c.border;
    script.can_set_interval = c.interval;
    Sessions s(script);
    ASSERT_TRUE(s.start());
    const auto attempts = s.binding.attempts();
    ASSERT_EQ(attempts.size(), c.attempts);
    const auto& last = attempts.back();
    EXPECT_EQ(last.cursor == platform::CaptureToggle::SystemDefault, !c.cursor);
    EXPECT_EQ(last.border == platform::CaptureToggle::SystemDefault, !c.border);
    EXPECT_EQ(last.min_update_interval.has_value(), c.interval);
  }
}

TEST(CaptureSession, CaptureFailuresAreAnsweredAndNoSessionIsKept) {
  struct Case {
    void (*script)(FakeCaptureScript&);
    const char* text;
  };
  const Case cases[] = {
      {[](FakeCaptureScript& s) { s.begin_failure = "DirectX error: no device"; }, "DirectX error: no device"},
      {[](FakeCaptureScript& s) { s.throw_before_report = true; }, "Failed to join thread"},
      {[](FakeCaptureScript& s) { s.end_without_report = true; }, "Failed to initialize the capture thread"},
  };
  for (const auto& c : cases) {
    FakeCaptureScript script = system_script();
    c.script(script);
    Sessions s(script);
    auto started = s.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text);
    EXPECT_FALSE(s.sessions.has_session());
    EXPECT_EQ(s.binding.live_threads(), 0);
  }
}

TEST(CaptureSession, AClosedSourceAnnouncesItselfOnceAfterTheFrameInProgress) {
  FakeCaptureScript script = system_script();
  for (int i = 0; i < 3; ++i) {
    auto f = solid_frame(320, 180, 0x10203000u + i);
    f.delay = 5ms;
    script.frames.push_back(std::move(f));
  }
  script.close_after_frames = true;
  Sessions s(script);
  ASSERT_TRUE(s.start());
  // The first frame's packet is never acknowledged, so only it is sent before the close.
  ASSERT_TRUE(eventually([&] { return s.ended_count() == 1 && s.binding.live_threads() == 0; }));
  EXPECT_EQ(s.ended[0].reason, "source-closed");
  EXPECT_EQ(capture_ended_payload(s.ended[0]), R"({"reason":"source-closed","message":null})");
  EXPECT_EQ(s.channel->count(), 1u);
  // The session stays in the slot until the page stops it; acknowledging still works.
  EXPECT_TRUE(s.sessions.has_session());
  s.sessions.acknowledge("s1", 1);
  s.sessions.stop();
  s.sessions.stop();
  EXPECT_FALSE(s.sessions.has_session());
  EXPECT_EQ(s.ended_count(), 1u);
}

TEST(CaptureSession, AcknowledgementOnlyClearsThePendingSequenceOfItsSession) {
  FakeCaptureScript script = system_script();
  script.frames.push_back(solid_frame(64, 64, 0xFF0000FF));
  Sessions s(script);
  ASSERT_TRUE(s.start(request("Session-A")));
  ASSERT_TRUE(eventually([&] { return s.channel->count() == 1; }));
  ASSERT_EQ(s.sessions.pending_sequence(), 1u);
  for (auto [id, sequence] : {std::pair<const char*, std::uint32_t>{"Session-A", 0}, {"session-a", 1}, {"B", 1},
                              {"Session-A", 2}, {"Session-A ", 1}}) {
    s.sessions.acknowledge(id, sequence);
    EXPECT_EQ(s.sessions.pending_sequence(), 1u) << id << " " << sequence;
  }
  EXPECT_EQ(s.binding.ready_calls(), 0);
  s.sessions.acknowledge("Session-A", 1);
  EXPECT_EQ(s.sessions.pending_sequence(), 0u);
  // Only the acknowledgement that cleared the cell tells the capture the page caught up.
  EXPECT_EQ(s.binding.ready_calls(), 1);
  s.sessions.acknowledge("Session-A", 1);
  EXPECT_EQ(s.binding.ready_calls(), 1);
  s.sessions.stop();
}

TEST(CaptureSession, OverlappingStartsAndStopsLeaveAtMostTheSlotsCaptureThread) {
  Sessions s;
  std::atomic<bool> too_many{false};
  auto worker = [&](int which) {
    for (int i = 0; i < 1000; ++i) {
      if ((i + which) % 2 == 0) {
        (void)s.start(request("s" + std::to_string(which)));
      } else {
        s.sessions.stop();
      }
      if (s.binding.live_threads() > 1) too_many = true;
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_FALSE(too_many.load());
  EXPECT_LE(s.binding.max_live_threads(), 1);
  EXPECT_EQ(s.binding.live_threads(), s.sessions.has_session() ? 1 : 0);
  s.sessions.stop();
  EXPECT_EQ(s.binding.live_threads(), 0);
}

TEST(CaptureSession, AnAcknowledgementDuringATwoSecondJoinAnswersAtOnce) {
  FakeCaptureScript script = system_script();
  script.quit_delay = 2s;
  Sessions s(script);
  ASSERT_TRUE(s.start());
  std::thread stopper([&] { s.sessions.stop(); });
  ASSERT_TRUE(eventually([&] { return !s.sessions.has_session(); }));
  // Blocked behind the join, each would take two seconds; the fastest shows the real cost.
  auto fastest = std::chrono::steady_clock::duration::max(), slowest = fastest.zero();
  for (int i = 0; i < 50; ++i) {
    const auto before = std::chrono::steady_clock::now();
    s.sessions.acknowledge("s1", 1);
    const auto took = std::chrono::steady_clock::now() - before;
    fastest = std::min(fastest, took);
    slowest = std::max(slowest, took);
  }
  EXPECT_LT(fastest, 1ms);
  EXPECT_LT(slowest, 500ms);
  EXPECT_EQ(s.binding.live_threads(), 1);  // still joining
  stopper.join();
  EXPECT_EQ(s.binding.live_threads(), 0);
}

}  // namespace
}  // namespace tuvimo::screen_capture
