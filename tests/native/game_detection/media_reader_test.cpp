#include <gtest/gtest.h>

#include <cmath>

#include "game_detection/media_reader.h"
#include "game_detection/detection_fixtures.h"

namespace tuvimo::game_detection {
namespace {

using platform::fake::FakeMediaSession;
using platform::fake::FakeThumbnail;
using testing::FakeClock;
using testing::properties;

constexpr std::int64_t kSecond = 10'000'000;

struct Reader : ::testing::Test {
  FakeClock clock;
  platform::fake::FakeArtworkHttp http;
  MediaReader reader{clock, &http, "https://search.test"};

  MediaSessionInfo info_of(std::shared_ptr<FakeMediaSession> session) {
    auto info = reader.describe_media_session(session);
    EXPECT_TRUE(info);
    return info.value_or(MediaSessionInfo{});
  }
};

TEST_F(Reader, DescribesStatusAndTimeline) {
  auto session = std::make_shared<FakeMediaSession>();
  session->id = "App!Player";
  session->timeline_value = platform::MediaTimeline{0, 0, 200 * kSecond, clock.now_filetime() - 5 * kSecond};
  MediaSessionInfo info = info_of(session);
  EXPECT_EQ(info.playback_status, "playing");
  EXPECT_EQ(info.status_rank, 3u);
  EXPECT_DOUBLE_EQ(*info.position, 5.0);
  EXPECT_DOUBLE_EQ(*info.duration, 200.0);
  EXPECT_EQ(info.player_name, "Player");

  session->status = 5;
  info = info_of(session);
  EXPECT_EQ(info.playback_status, "paused");
  EXPECT_DOUBLE_EQ(*info.position, 0.0);

  session->timeline_value = platform::MediaTimeline{3 * kSecond, 10 * kSecond, 5 * kSecond, std::nullopt};
  info = info_of(session);
  EXPECT_DOUBLE_EQ(*info.duration, 0.0);
  EXPECT_DOUBLE_EQ(*info.position, 0.0);

  session->timeline_value = platform::MediaTimeline{3 * kSecond, 0, std::nullopt, std::nullopt};
  info = info_of(session);
  EXPECT_FALSE(info.duration);
  EXPECT_FALSE(info.position);

  session->timeline_value.reset();
  session->id.reset();
  info = info_of(session);
  EXPECT_FALSE(info.duration);
  EXPECT_EQ(info.source_app_id, "Unknown");
  EXPECT_EQ(info.player_name, "Unknown");

  for (int code : {0, 1, 2}) {
    session->status = code;
    info = info_of(session);
    EXPECT_EQ(info.playback_status, "unknown");
    EXPECT_EQ(info.status_rank, 0u);
  }
  session->status.reset();
  EXPECT_FALSE(reader.describe_media_session(session));
}

TEST_F(Reader, SmoothsPositionsAgainstTheLastReading) {
  struct Case {
    double reported;
    double stored_age;
    double limit;
    double expected;
  };
  const Case cases[] = {
      {98.0, 4, 300, 104.0}, {106.0, 4, 300, 106.0}, {96.5, 4, 300, 96.5}, {98.0, 25, 300, 110.0}, {98.0, 4, 102, 102.0},
  };
  for (const Case& c : cases) {
    const std::string key = MediaReader::track_key("P", "T", "A", c.limit);
    reader.remember_position(key, 100.0, clock.now_seconds() - c.stored_age);
    EXPECT_DOUBLE_EQ(*reader.smooth_position("P", "T", "A", c.reported, c.limit), c.expected) << c.reported;
  }
  EXPECT_TRUE(MediaReader::track_key(" Spotify ", " Song ", std::nullopt, 215.34).ends_with("spotify|song||215.3"));
  EXPECT_TRUE(MediaReader::track_key("p", "t", "a", 215.26).ends_with("|215.3"));
  EXPECT_TRUE(MediaReader::track_key("p", "t", "a", 215.0).ends_with("|215"));
}

TEST_F(Reader, TheHistoryIsEmptiedPastItsBound) {
  for (int i = 0; i < 501; ++i) reader.remember_position("k" + std::to_string(i), 1, 0);
  reader.smooth_position("P", "T", "A", 1, 10);
  EXPECT_EQ(reader.position_history_size(), 1u);
}

TEST_F(Reader, PausedOrUntimedSessionsLeaveTheHistoryAlone) {
  auto session = testing::playing_session("a!P", "Song", "Band");
  session->status = 5;
  ASSERT_TRUE(reader.read_now_playing(info_of(session)));
  session->status = 4;
  session->timeline_value = platform::MediaTimeline{};
  reader.set_track_slot({});  // read afresh
  ASSERT_TRUE(reader.read_now_playing(info_of(session)));
  EXPECT_EQ(reader.position_history_size(), 0u);
}

TEST_F(Reader, ReusesTheSlotWhileTheSameTrackPlaysOn) {
  struct Case {
    std::uint64_t age_ms;
    bool with_cover;
    std::optional<double> stored_duration, new_duration, stored_position, new_position;
    bool reused;
  };
  const Case cases[] = {
      {59'999, true, {}, {}, {}, {}, true},       {60'000, true, {}, {}, {}, {}, false},
      {14'999, false, {}, {}, {}, {}, true},      {15'000, false, {}, {}, {}, {}, false},
      {1000, true, 200.0, 201.0, {}, {}, true},   {1000, true, 200.0, 201.5, {}, {}, false},
      {1000, true, 200.0, {}, {}, {}, true},      {1000, true, {}, {}, 30.0, 10.0, false},
      {1000, true, {}, {}, 30.0, 10.5, true},     {1000, true, {}, {}, 24.0, 9.0, false},
      {1000, true, {}, {}, 24.0, 9.5, true},      {1000, true, std::nan(""), 5.0, {}, {}, true},
  };
  auto session = testing::playing_session("app!Player", "Fresh", "Band");
  for (const Case& c : cases) {
    TrackSlot slot{c.stored_duration, c.stored_position, clock.now_ms() - c.age_ms, "app!Player",
                   {"Old", "Band", c.with_cover ? std::optional<std::string>("cover") : std::nullopt}};
    reader.set_track_slot(slot);
    MediaSessionInfo info = info_of(session);
    info.duration = c.new_duration;
    info.position = c.new_position;
    auto details = reader.read_session_media(info);
    ASSERT_TRUE(details);
    EXPECT_EQ(*details->title, c.reused ? "Old" : "Fresh") << c.age_ms;
    if (c.reused) {
      EXPECT_EQ(reader.track_slot()->read_at, slot.read_at);  // a reuse keeps the time of the read
      EXPECT_EQ(reader.track_slot()->position, c.new_position);
    }
  }
  // Another application's slot is never reused.
  reader.set_track_slot({{}, {}, clock.now_ms(), "other!X", {"Old", "Band", "cover"}});
  EXPECT_EQ(*reader.read_session_media(info_of(session))->title, "Fresh");
}

TEST_F(Reader, ChoosesTitleAndArtistFromTheFourProperties) {
  struct Case {
    std::optional<std::string> t, a, s, aa;
    std::optional<std::string> title, artist;
  };
  const Case cases[] = {
      {"  spotify ", {}, "Real Song", {}, "Real Song", std::nullopt},
      {"  spotify ", {}, {}, {}, "Spotify", std::nullopt},
      {"unknown", "Band", {}, {}, "Spotify", "Band"},
      {"Song", {}, "Song", {}, "Song", std::nullopt},
      {"Song", {}, "Other", {}, "Song", "Other"},
      {"Song", {}, {}, "Album Band", "Song", "Album Band"},
      {"untitled", {}, "no title", {}, std::nullopt, "no title"},
      {" Song ", " Band ", {}, {}, "Song", "Band"},
  };
  for (const Case& c : cases) {
    auto session = std::make_shared<FakeMediaSession>();
    session->id = "Spotify.exe";
    session->properties = properties(c.t, c.a, c.s, c.aa);
    reader.set_track_slot({});
    http.answer = nullptr;
    auto details = reader.read_session_media(info_of(session));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->title, c.title) << c.t.value_or("-");
    EXPECT_EQ(details->artist, c.artist) << c.t.value_or("-");
  }
}

TEST_F(Reader, NothingUsableAnswersThePreviousSlotWhateverItsApplication) {
  auto session = std::make_shared<FakeMediaSession>();
  session->id = "a!A";
  session->properties = properties({}, {});
  EXPECT_FALSE(reader.read_session_media(info_of(session)));
  reader.set_track_slot({{}, {}, 0, "other!B", {"Old", "Band", {}}});
  EXPECT_EQ(*reader.read_session_media(info_of(session))->title, "Old");
  EXPECT_EQ(*reader.read_now_playing(info_of(session))->title, "Old");
  session->properties.reset();  // the properties never came
  EXPECT_FALSE(reader.read_session_media(info_of(session)));
}

TEST_F(Reader, ThumbnailsUpToTheLimitBecomeDataUrlsLargerOnesAskTheService) {
  http.answer = [](const std::string&) { return std::string(R"({"results":[{"artworkUrl100":"https://c.test/100x100bb.jpg"}]})"); };
  auto session = testing::playing_session("a!P", "Song", "Band");
  std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 1, 2, 3, 4};
  session->properties->thumbnail = std::make_shared<FakeThumbnail>(png, 1'200'000);
  auto details = reader.read_session_media(info_of(session));
  EXPECT_TRUE(details->cover->starts_with("data:image/png;base64,"));
  EXPECT_TRUE(http.urls.empty());

  auto large = std::make_shared<FakeThumbnail>(png, 1'200'001);
  session->properties->thumbnail = large;
  reader.set_track_slot({});
  details = reader.read_session_media(info_of(session));
  EXPECT_EQ(large->reads, 0);
  EXPECT_EQ(details->cover, "https://c.test/512x512bb.jpg");
  ASSERT_EQ(http.urls.size(), 1u);
  EXPECT_EQ(http.urls[0], "https://search.test/search?term=Band+Song&limit=1&entity=song");
}

TEST_F(Reader, CoverLookupsAreRememberedHitOrMiss) {
  int requests = 0;
  http.answer = [&](const std::string& url) -> std::optional<std::string> {
    ++requests;
    if (url.find("Miss") != std::string::npos) return std::string(R"({"results":[]})");
    if (url.find("Broken") != std::string::npos) return std::nullopt;
    return std::string(R"({"results":[{"artworkUrl100":"u/100x100bb/100x100bb.png"}]})");
  };
  EXPECT_EQ(reader.lookup_artwork("Song", std::nullopt), "u/512x512bb/512x512bb.png");
  EXPECT_EQ(http.urls.back(), "https://search.test/search?term=Song&limit=1&entity=song");
  EXPECT_EQ(reader.lookup_artwork(" SONG ", std::string("")), "u/512x512bb/512x512bb.png");  // key "song|"
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(reader.lookup_artwork("Miss", std::string("Band")), std::nullopt);
  EXPECT_EQ(reader.lookup_artwork("miss ", std::string(" band")), std::nullopt);
  EXPECT_EQ(reader.lookup_artwork("Broken", std::nullopt), std::nullopt);
  EXPECT_EQ(reader.lookup_artwork("Broken", std::nullopt), std::nullopt);
  EXPECT_EQ(requests, 3);

  for (int i = 0; reader.artwork_cache_size() < 301; ++i) reader.remember_artwork("k" + std::to_string(i), {});
  reader.lookup_artwork("New", std::nullopt);
  EXPECT_EQ(reader.artwork_cache_size(), 1u);
}

}  // namespace
}  // namespace tuvimo::game_detection
