#pragma once
// A clock moved by hand and a detector over the fake sources.

#include <memory>

#include "game_detection/detector.h"
#include "platform/fake/fake_activity_sources.h"

namespace tuvimo::game_detection::testing {

// Starts at 2026-01-01; waits that would time out move the clock by their whole limit.
class FakeClock final : public Clock {
 public:
  std::chrono::nanoseconds now{std::chrono::seconds(1767225600)};
  std::chrono::nanoseconds wall() override { return now; }
  bool wait(OneShot& signal, std::chrono::milliseconds limit) override {
    if (signal.fired()) return true;
    now += limit;
    return false;
  }
  void advance_ms(std::int64_t ms) { now += std::chrono::milliseconds(ms); }
};

struct Sources {
  platform::fake::FakeProcessList processes;
  platform::fake::FakeAppWindows windows;
  platform::fake::FakeMediaSessions media;
  platform::fake::FakeArtworkHttp http;
  FakeClock clock;

  std::unique_ptr<ActivityDetector> detector() {
    return std::make_unique<ActivityDetector>(
        DetectionPlatform{&processes, &windows, &media, &http, &clock, "https://search.test"});
  }
};

inline platform::MediaProperties properties(std::optional<std::string> title, std::optional<std::string> artist = {},
                                            std::optional<std::string> subtitle = {},
                                            std::optional<std::string> album_artist = {}) {
  platform::MediaProperties p;
  auto set = [](auto& field, const std::optional<std::string>& value) {
    if (value) field = *value;
  };
  set(p.title, title);
  set(p.artist, artist);
  set(p.subtitle, subtitle);
  set(p.album_artist, album_artist);
  return p;
}

// A playing session of `id` with a track of `seconds` length at its start.
inline std::shared_ptr<platform::fake::FakeMediaSession> playing_session(std::string id, std::optional<std::string> title,
                                                                         std::optional<std::string> artist,
                                                                         std::int64_t seconds = 200) {
  auto session = std::make_shared<platform::fake::FakeMediaSession>();
  session->id = std::move(id);
  session->timeline_value = platform::MediaTimeline{0, 0, seconds * 10'000'000, std::nullopt};
  session->properties = properties(std::move(title), std::move(artist));
  return session;
}

}  // namespace tuvimo::game_detection::testing
