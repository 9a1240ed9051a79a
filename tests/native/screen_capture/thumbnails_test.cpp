// Source thumbnails: the frame handler's one JPEG, and runs over the capture double (order of the
// events, the settings tries, unresolvable and silent sources, superseded runs).

#include <gtest/gtest.h>

#include <mutex>

#include "screen_capture/capture_fixtures.h"
#include "screen_capture/handler_fixtures.h"
#include "screen_capture/thumbnails.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

using platform::CaptureToggle;
using platform::fake::FakeCaptureBinding;
using platform::fake::FakeCaptureScript;
using platform::fake::solid_frame;
using namespace std::chrono_literals;

WorkerPool& pool() {
  static WorkerPool p(2);
  return p;
}

struct Handled {
  std::optional<std::vector<std::uint8_t>> jpeg;
  int stops = 0;
};

Handled handle(std::initializer_list<platform::fake::FakeFrame> frames) {
  auto channel = std::make_shared<ThumbnailResult>();
  ThumbnailFrameHandler handler(std::make_unique<ThumbnailResult::Sender>(channel), &pool());
  testing::CountingControl control;
  for (const auto& f : frames) handler.on_frame(testing::view(f), control);
  // Every sender is gone after the first frame: the wait ends at once either way.
  return {channel->receive_until(std::chrono::steady_clock::now() + 10s), control.stops};
}

TEST(ThumbnailFrameHandler, FirstFrameBecomesOneJpegAtMost480Wide) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  } cases[] = {{2560, 1440, 480, 270}, {1366, 768, 480, 270}, {481, 100, 480, 100}, {300, 201, 300, 200},
               {480, 1000, 480, 1000}, {1, 1, 2, 2}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    Handled h = handle({solid_frame(c.w, c.h, 0x204060FF), solid_frame(c.w, c.h, 0xFFFFFFFF)});
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(h.jpeg) << c.w;
    int w = 0, hh = 0;
    auto rgb = testing::decode_rgb(*h.jpeg, w, hh);
    EXPECT_EQ(w, static_cast<int>(c.out_w));
    EXPECT_EQ(hh, static_cast<int>(c.out_h));
    EXPECT_NEAR(rgb.at(0), 0x20, 3);
    EXPECT_EQ(h.stops, 2);  // the first frame and the one after it
    EXPECT_EQ(log, "[ScreenCapture] Превью: кадр " + std::to_string(c.w) + "x" + std::to_string(c.h) + ", формат Rgba8\n");
  }
}

TEST(ThumbnailFrameHandler, AnEmptyFrameClosesTheChannelWithoutAJpeg) {
  ::testing::internal::CaptureStdout();
  Handled h = handle({solid_frame(0, 10, 0)});
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(h.jpeg);
  EXPECT_EQ(h.stops, 1);
  EXPECT_NE(log.find("[ScreenCapture] Превью: ошибка кодирования кадра: Пустой кадр\n"), std::string::npos);
}

TEST(Thumbnails, DataUrlIsPaddedStandardBase64) {
  EXPECT_EQ(jpeg_data_url({0xFF, 0xD8, 0xFF}), "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(jpeg_data_url({0xFB, 0xEF}), "data:image/jpeg;base64,++8=");
  EXPECT_EQ(jpeg_data_url({0x00}), "data:image/jpeg;base64,AA==");
}

struct ThumbnailRunner {
  explicit ThumbnailRunner(FakeCaptureScript script) : binding(std::move(script)) {}
  std::string go(std::vector<std::string> ids, std::uint64_t generation = 1) {
    ThumbnailRun run;
    for (auto& id : ids) run.sources.push_back({id, "window", "t", "", 1, 200, 200, 0, false, std::nullopt});
    run.binding = &binding;
    run.pool = &pool();
    run.generation = generation;
    run.current = &current;
    run.emit = [this](const char* name, framework::Json payload) {
      std::lock_guard lock(mutex);
      events.push_back(std::string(name) + " " + (payload.is_null() ? "" : payload["id"].get<std::string>()));
      if (payload.is_object()) {
        EXPECT_TRUE(payload["thumbnail"].get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));
      }
    };
    ::testing::internal::CaptureStdout();
    render_capture_thumbnails(std::move(run));
    return ::testing::internal::GetCapturedStdout();
  }
  FakeCaptureBinding binding;
  std::atomic<std::uint64_t> current{1};
  std::mutex mutex;
  std::vector<std::string> events;
};

FakeCaptureScript one_frame_script() {
  FakeCaptureScript s;
  s.windows = {5, 6};
  s.frames = {solid_frame(640, 360, 0x808080FF)};
  return s;
}

TEST(Thumbnails, EventsComeInListOrderAndBadSourcesOnlyLog) {
  ThumbnailRunner run(one_frame_script());
  const std::string log = run.go({"w:6", "w:9", "x", "w:5"});
  EXPECT_EQ(run.events, (std::vector<std::string>{"screen-capture-thumbnail w:6", "screen-capture-thumbnail w:5",
                                                  "screen-capture-thumbnails-done "}));
  EXPECT_NE(log.find("[ScreenCapture] Источник w:9 не разрешён: Окно больше не существует\n"), std::string::npos);
  EXPECT_NE(log.find("[ScreenCapture] Источник x не разрешён: Неизвестный источник захвата\n"), std::string::npos);
  // Every capture is stopped and joined before the next source starts.
  EXPECT_EQ(run.binding.max_live_threads(), 1);
  EXPECT_EQ(run.binding.live_threads(), 0);
  const auto attempts = run.binding.attempts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].cursor, CaptureToggle::Off);
  EXPECT_EQ(attempts[0].border, CaptureToggle::Off);
  EXPECT_FALSE(attempts[0].min_update_interval);
}

TEST(Thumbnails, RefusedTriesFallBackAndAllRefusedLogsTheLastError) {
  FakeCaptureScript s = one_frame_script();
  s.can_toggle_border = false;
  ThumbnailRunner fallback(s);
  const std::string log = fallback.go({"w:5"});
  EXPECT_EQ(fallback.events.size(), 2u);
  EXPECT_NE(log.find("[ScreenCapture] Вариант настроек не принят: Graphics capture error: Toggling the capture border"),
            std::string::npos);
  EXPECT_EQ(fallback.binding.attempts().at(1).border, CaptureToggle::SystemDefault);

  s.can_toggle_border = true;
  s.begin_failure = "X11 error: the window no longer exists";
  ThumbnailRunner refused(s);
  const std::string refused_log = refused.go({"w:5"});
  EXPECT_EQ(refused.events, (std::vector<std::string>{"screen-capture-thumbnails-done "}));
  EXPECT_EQ(refused.binding.attempts().size(), 3u);
  EXPECT_NE(refused_log.find("[ScreenCapture] Превью w:5 не запустилось: X11 error: the window no longer exists\n"),
            std::string::npos);
}

TEST(Thumbnails, ASilentSourceTimesOutAfter900ms) {
  FakeCaptureScript s = one_frame_script();
  s.frames.clear();
  ThumbnailRunner run(s);
  const auto begin = std::chrono::steady_clock::now();
  const std::string log = run.go({"w:5"});
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 900ms);
  EXPECT_NE(log.find("[ScreenCapture] Превью w:5: кадр не пришёл за 900ms\n"), std::string::npos);
  EXPECT_EQ(run.events, (std::vector<std::string>{"screen-capture-thumbnails-done "}));
  EXPECT_EQ(run.binding.live_threads(), 0);
}

TEST(Thumbnails, ASupersededRunStopsBeforeItsNextSourceWithoutDone) {
  ThumbnailRunner run(one_frame_script());
  run.current = 2;
  run.go({"w:5", "w:6"}, 1);
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(run.binding.attempts().empty());
  ThumbnailRunner empty(one_frame_script());
  empty.go({});
  EXPECT_EQ(empty.events, (std::vector<std::string>{"screen-capture-thumbnails-done "}));
}

}  // namespace
}  // namespace tuvimo::screen_capture
