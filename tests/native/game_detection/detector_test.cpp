#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "game_detection/detection_fixtures.h"
#include "game_detection/detector.h"

namespace tuvimo::game_detection {
namespace {

using platform::MediaError;
using platform::ProcessEntry;
using platform::fake::FakeMediaSession;
using testing::playing_session;

struct Detection : ::testing::Test {
  testing::Sources sources;
  std::unique_ptr<ActivityDetector> detector = sources.detector();
  std::vector<Activity> detect(const std::optional<CustomNames>& custom = std::nullopt) {
    return detector->detect_activities(custom);
  }
};

// --- the worker ---

TEST_F(Detection, WorkerRequestsTheManagerOncePerProcess) {
  sources.media.manager->all = {playing_session("a!Player", "Song", "Band")};
  EXPECT_EQ(detector->smtc_worker().kind, WorkerOutcome::Kind::Record);
  EXPECT_EQ(detector->smtc_worker().kind, WorkerOutcome::Kind::Record);
  EXPECT_EQ(sources.media.requests, 1);
}

TEST_F(Detection, WorkerFailuresCarryTheirStepsTexts) {
  sources.media.completes = false;
  WorkerOutcome outcome = detector->smtc_worker();
  EXPECT_EQ(outcome.error, "RequestAsync timed out after 5000ms");
  EXPECT_EQ(sources.media.requests, 1);
  detector->smtc_worker();  // the slot stayed empty
  EXPECT_EQ(sources.media.requests, 2);

  sources.media.completes = true;
  for (int status : {2, 3}) {
    sources.media.final_status = status;
    EXPECT_EQ(detector->smtc_worker().error,
              "RequestAsync finished with non-Completed status: AsyncStatus(" + std::to_string(status) + ")");
  }
  sources.media.request_error = MediaError{0x80004005, "no bus "};
  EXPECT_EQ(detector->smtc_worker().error, "RequestAsync() failed: Error { code: HRESULT(0x80004005), message: \"no bus\" }");
  sources.media.init_error = MediaError{0x80010106, "changed mode"};
  EXPECT_EQ(detector->smtc_worker().error.substr(0, 14), "RequestAsync()");  // counts as success
  sources.media.init_error = MediaError{0x8000FFFF, "x"};
  EXPECT_EQ(detector->smtc_worker().error, "RoInitialize failed: Error { code: HRESULT(0x8000FFFF), message: \"x\" }");

  sources.media.init_error.reset();
  sources.media.request_error.reset();
  sources.media.final_status = 1;
  sources.media.manager->sessions_error = MediaError{0x80004005, "list"};
  EXPECT_EQ(detector->smtc_worker().error, "GetSessions() failed: Error { code: HRESULT(0x80004005), message: \"list\" }");
}

TEST_F(Detection, WorkerTriesTheCurrentSessionThenTheOthersInOrder) {
  auto& manager = *sources.media.manager;
  // Each run reads afresh: the reuse slot would otherwise answer the previous track.
  auto run = [&] {
    detector->reader().set_track_slot({});
    return detector->smtc_worker();
  };
  auto current = playing_session("cur!Current", "Now", {});
  manager.current = current;
  manager.sessions_error = MediaError{1, "never listed"};
  EXPECT_EQ(run().record->title, "Now");

  // Without title or artist the others are tried; a second session of the current app is not.
  current->properties = testing::properties({}, {});
  auto same_app = playing_session("cur!Current", "Same", {});
  auto paused = playing_session("p!Paused", "P", {});
  paused->status = 5;
  auto untimed = playing_session("u!Untimed", "U", {});
  untimed->timeline_value = platform::MediaTimeline{};
  auto chrome = playing_session("chrome", "C", {});
  auto spotify = playing_session("spotify", "S", {});
  manager.sessions_error.reset();
  manager.all = {same_app, nullptr, paused, untimed, spotify, chrome};

  // Order: rank, then a duration, then the player name ("Google Chrome" before "Spotify").
  for (const char* expected : {"C", "S", "U", "P"}) {
    EXPECT_EQ(run().record->title, expected);
    for (auto s : {chrome, spotify, untimed, paused}) {
      if (s->properties->title && *s->properties->title == expected) s->properties = testing::properties({}, {});
    }
  }
  EXPECT_EQ(run().kind, WorkerOutcome::Kind::NoSession);
  EXPECT_EQ(same_app->property_reads, 0);
}

TEST_F(Detection, WorkerSkipsSessionsMatchingAnEmptyCurrentId) {
  auto unreadable = playing_session("x", "Song", {});
  unreadable->id.reset();
  auto empty = playing_session("", "Song", {});
  sources.media.manager->all = {unreadable, empty};
  EXPECT_EQ(detector->smtc_worker().kind, WorkerOutcome::Kind::NoSession);
}

// --- the gate ---

TEST_F(Detection, GateRunsTheWorkerAtMostEveryFiveSeconds) {
  sources.media.manager->all = {playing_session("a!Player", "Song", "Band")};
  auto& lists = sources.media.manager->session_lists;
  detect();
  EXPECT_EQ(lists, 1);
  sources.clock.advance_ms(4999);
  EXPECT_EQ(detect().size(), 1u);  // the cached record
  EXPECT_EQ(lists, 1);
  sources.clock.advance_ms(1);
  detect();
  EXPECT_EQ(lists, 2);
}

TEST_F(Detection, GateAnswersACachedPlayingTrackWhereItHasGotTo) {
  auto session = playing_session("a!Player", "Song", "Band", 4);
  sources.media.manager->all = {session};
  auto position = [&] { return detect().at(0).position_sec; };
  EXPECT_EQ(position(), 0.0);
  sources.clock.advance_ms(2500);
  EXPECT_EQ(position(), 2.5);  // from the cache
  sources.clock.advance_ms(1000);
  EXPECT_EQ(position(), 3.5);
  sources.clock.advance_ms(1000);
  EXPECT_EQ(position(), 4.0);  // not past the end
  // Paused: the cached position holds still.
  sources.clock.advance_ms(500);
  session->status = 5;
  detector->reader().set_track_slot({});
  EXPECT_EQ(position(), 0.0);
  sources.clock.advance_ms(3000);
  EXPECT_EQ(position(), 0.0);
}

TEST_F(Detection, GateBacksOffFromTheThirdFailureInARow) {
  sources.media.manager->sessions_error = MediaError{5, "down"};
  auto& lists = sources.media.manager->session_lists;
  for (int i = 0; i < 3; ++i) {
    detect();
    sources.clock.advance_ms(5000);
  }
  EXPECT_EQ(lists, 3);
  SmtcHealth health = detector->health();
  EXPECT_TRUE(health.disabled);
  EXPECT_EQ(health.consecutive_failures, 3u);
  EXPECT_EQ(*health.last_error, "GetSessions() failed: Error { code: HRESULT(0x00000005), message: \"down\" }");
  EXPECT_EQ(smtc_health_json(health),
            "{\"disabled\":true,\"disabled_until_ms\":" + std::to_string(*health.disabled_until_ms) +
                ",\"consecutive_failures\":3,\"last_error\":\"GetSessions() failed: Error { code: HRESULT(0x00000005), "
                "message: \\\"down\\\" }\"}");
  sources.clock.advance_ms(300000 - 5000 - 1);
  detect();
  EXPECT_EQ(lists, 3);
  sources.clock.advance_ms(1);
  EXPECT_FALSE(detector->health().disabled_until_ms);  // the back-off has ended
  detect();  // the fourth failure pauses again
  EXPECT_EQ(lists, 4);
  sources.clock.advance_ms(299999);
  detect();
  EXPECT_EQ(lists, 4);
  sources.clock.advance_ms(1);
  sources.media.manager->sessions_error.reset();
  detect();  // no session: counters reset
  health = detector->health();
  EXPECT_FALSE(health.disabled);
  EXPECT_EQ(health.consecutive_failures, 0u);
  EXPECT_FALSE(health.last_error);
  EXPECT_FALSE(health.disabled_until_ms);
}

TEST_F(Detection, CachedRecordLivesSixtySecondsAndTwelveAfterTheSessionEnds) {
  auto session = playing_session("a!Player", "Song", "Band");
  sources.media.manager->all = {session};
  detect();
  // While no run is due (a failing worker backs off), the record lasts 60000 ms.
  sources.media.manager->sessions_error = MediaError{1, "x"};
  for (int i = 0; i < 3; ++i) {
    sources.clock.advance_ms(5000);
    EXPECT_EQ(detect().size(), 1u);
  }
  sources.clock.advance_ms(60000 - 15000);
  EXPECT_EQ(detect().size(), 1u);
  sources.clock.advance_ms(1);
  EXPECT_EQ(detect().size(), 0u);

  // A run that finds no session keeps the record up to 12000 ms after the last success.
  auto fresh = sources.detector();
  sources.media.manager->sessions_error.reset();
  sources.media.manager->all = {session};
  EXPECT_EQ(fresh->detect_activities({}).size(), 1u);
  sources.media.manager->all.clear();
  sources.clock.advance_ms(12000);
  EXPECT_EQ(fresh->detect_activities({}).size(), 1u);
  sources.clock.advance_ms(1);  // no run due, the record still usable
  EXPECT_EQ(fresh->detect_activities({}).size(), 1u);

  auto third = sources.detector();
  sources.media.manager->all = {session};
  third->detect_activities({});
  sources.media.manager->all.clear();
  sources.clock.advance_ms(12001);
  EXPECT_EQ(third->detect_activities({}).size(), 0u);
  sources.clock.advance_ms(1);
  EXPECT_EQ(third->detect_activities({}).size(), 0u);
}

TEST_F(Detection, AWorkerThatThrowsIsReportedAsPanicked) {
  struct Throwing final : platform::MediaSessions {
    std::expected<void, MediaError> init_thread() override { throw std::runtime_error("boom"); }
    std::expected<std::unique_ptr<platform::ManagerRequest>, MediaError> request_manager() override { return nullptr; }
  } throwing;
  ActivityDetector d({&sources.processes, &sources.windows, &throwing, &sources.http, &sources.clock, ""});
  d.detect_activities({});
  EXPECT_EQ(*d.health().last_error, "SMTC worker thread panicked");
}

// --- processes, merge and order ---

TEST_F(Detection, ProcessesBecomePlayingAndListeningEntries) {
  sources.processes.processes = {
      {1, "dota2", "/g/dota2", 500},       {2, "DOTA2.EXE", "/g/dota2.exe", 400}, {3, "mygame", "/g/mygame", 50},
      {4, "Upper", "/g/Upper", 10},        {5, "spotify", "/s/spotify", 70},      {6, "steam", std::nullopt, 100},
      {7, "cs2.exe", "/g/cs2.exe", 900},   {8, "vlc", "/v/vlc", 1},
  };
  sources.windows.icons["/g/dota2"] = "ICON";
  const CustomNames custom = {{"mygame", "My Game"}, {"Upper", "Upper Game"}, {"cs2.exe", "Not This"}};
  std::vector<Activity> result = detect(custom);
  std::vector<std::string> names;
  for (const Activity& a : result) names.push_back(a.activity_type + ":" + a.activity_name);
  EXPECT_EQ(names, (std::vector<std::string>{"listening:Spotify", "listening:VLC Media Player", "playing:My Game",
                                             "playing:Steam", "playing:Dota 2", "playing:Counter-Strike 2"}));
  EXPECT_EQ(result[4].started_at, 500u);  // the first process of a name
  EXPECT_EQ(result[4].icon, "data:image/png;base64,ICON");
  EXPECT_FALSE(result[3].icon);  // no known path
}

TEST_F(Detection, NowPlayingReplacesItsPlayersProcessEntries) {
  sources.processes.processes = {{5, "spotify.exe", "/s/spotify.exe", 70}};
  sources.windows.icons["/s/spotify.exe"] = "SP";
  auto session = playing_session("Spotify.exe", "Song", "Band");
  session->timeline_value->last_updated = sources.clock.now_filetime();
  session->timeline_value->position = 10 * 10'000'000;
  session->properties->thumbnail = nullptr;
  sources.media.manager->all = {session};
  sources.http.answer = [](const std::string&) { return std::string(R"({"results":[{"artworkUrl100":"https://c/100x100bb.jpg"}]})"); };
  std::vector<Activity> result = detect();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(activities_json(result),
            R"([{"activity_type":"listening","activity_name":"Spotify","started_at":null,"icon":"data:image/png;base64,SP",)"
            R"("track_title":"Song","artist":"Band","position_sec":10.0,"duration_sec":200.0,"cover":"https://c/512x512bb.jpg",)"
            R"("playback_status":"playing"}])");
}

TEST(NowPlayingMerge, KeepsTracksThatSayMoreThanThePlayerName) {
  struct Case {
    std::optional<std::string> title, artist;
    std::string player;
    bool timed;
    bool kept;
  };
  const Case cases[] = {
      {"Google Chrome", {}, "Google Chrome", false, true}, {"Spotify", {}, "Spotify", false, false},
      {"Spotify", {}, "Spotify", true, true},              {"  ", "Band", "Spotify", false, false},
      {{}, "Band", "Spotify", true, false},                {"spotify", "Band", "Spotify", false, true},
      {"Song", "SPOTIFY", "Spotify", false, false},        {"Song", "Band", "Spotify", false, true},
      {"Spotify", "spotify", "Spotify", false, false},     {"Firefox", "Firefox", "Mozilla Firefox", false, true},
  };
  for (const Case& c : cases) {
    NowPlaying record;
    record.title = c.title;
    record.artist = c.artist;
    record.player = c.player;
    if (c.timed) record.position = record.duration = 1.0;
    EXPECT_EQ(ActivityDetector::keeps_now_playing(record), c.kept) << c.title.value_or("-") << " " << c.player;
  }
}

TEST(ActivityOrder, ListeningFirstThenTitlesThenStartTimes) {
  auto listening = [](std::string name, std::optional<std::string> title) {
    Activity a = Activity::of("listening", std::move(name));
    a.track_title = std::move(title);
    return a;
  };
  auto playing = [](std::string name, std::optional<std::uint64_t> started) {
    return Activity::of("playing", std::move(name), started);
  };
  std::vector<Activity> list = {playing("none", std::nullopt), playing("b", 100), playing("a", 50),
                                listening("Z", std::nullopt),  listening("X", "b"), listening("Y", "A"),
                                listening("W", " "),           playing("B", 50),    listening("V", " a")};
  std::stable_sort(list.begin(), list.end(), compare_activities);
  std::vector<std::string> names;
  for (const Activity& a : list) names.push_back(a.activity_name);
  // " a" sorts before "a" (the untrimmed title), the blank title counts as none.
  EXPECT_EQ(names, (std::vector<std::string>{"V", "Y", "X", "W", "Z", "a", "B", "b", "none"}));
}

TEST(ActivityJson, CompactWithOptionalKeysLeftOut) {
  Activity game = Activity::of("playing", "Quote \" back\\slash \x01 Игра", 42);
  Activity track = Activity::of("listening", "P");
  track.position_sec = std::numeric_limits<double>::infinity();
  track.duration_sec = 200.5;
  track.playback_status = "paused";
  EXPECT_EQ(activities_json({}), "[]");
  EXPECT_EQ(activities_json({game, track}),
            "[{\"activity_type\":\"playing\",\"activity_name\":\"Quote \\\" back\\\\slash \\u0001 Игра\",\"started_at\":42},"
            "{\"activity_type\":\"listening\",\"activity_name\":\"P\",\"started_at\":null,\"position_sec\":null,"
            "\"duration_sec\":200.5,\"playback_status\":\"paused\"}]");
  EXPECT_EQ(running_apps_json({{"a.exe", "A", std::nullopt}, {"b", "B", "data:x"}}),
            R"([{"exe_name":"a.exe","display_name":"A"},{"exe_name":"b","display_name":"B","icon":"data:x"}])");
}

// --- running applications ---

TEST_F(Detection, RunningAppsAreTheProcessesWithWindows) {
  sources.processes.processes = {
      {1, "my_cool-game", "/a/my_cool-game", 0}, {2, "titled", "/a/titled", 0},     {3, "update.bin", "/a/u", 0},
      {4, "System", std::nullopt, 0},            {5, "yandex.music.exe", "/y", 0},   {6, "cs2.exe", "/c", 0},
      {7, "nowindow", "/n", 0},                  {8, "dup", "/d", 0},                {9, "dup", "/d", 0},
      {10, "Äpp", "/ä", 0},
  };
  sources.windows.windows = {{1, "  "}, {2, " The Title "}, {2, "Second"}, {3, "U"}, {4, ""}, {5, ""},
                             {6, ""},   {0, "nobody"},      {8, "Same"},   {9, "Same"}, {10, ""}};
  sources.windows.icons["/a/my_cool-game"] = "PNG";
  std::vector<RunningApp> apps = detector->list_running_apps();
  std::vector<std::string> names;
  for (const RunningApp& a : apps) names.push_back(a.exe_name + "=" + a.display_name);
  EXPECT_EQ(names, (std::vector<std::string>{"cs2.exe=Counter-Strike 2", "my_cool-game=My Cool Game", "dup=Same",
                                             "system=System", "titled=The Title", "äpp=Äpp",
                                             "yandex.music.exe=Яндекс Музыка"}));
  EXPECT_EQ(apps[1].icon, "data:image/png;base64,PNG");
  EXPECT_FALSE(apps[3].icon);  // no known path
  sources.windows.windows.clear();
  EXPECT_TRUE(detector->list_running_apps().empty());
}

TEST_F(Detection, GamesSharingOneExecutableShowEachTheirOwnIcon) {
  // Two Wine games: one preloader path, each process with its own window icon.
  sources.processes.processes = {{1, "dota2.exe", "/usr/bin/wine64-preloader", 100},
                                 {2, "cs2.exe", "/usr/bin/wine64-preloader", 200}};
  sources.windows.process_icons = {{1, "DOTA"}, {2, "CS"}};
  std::vector<Activity> result = detect(std::nullopt);
  ASSERT_EQ(result.size(), 2u);
  std::map<std::string, std::optional<std::string>> icons;
  for (const Activity& a : result) icons[a.activity_name] = a.icon;
  EXPECT_EQ(icons["Dota 2"], "data:image/png;base64,DOTA");
  EXPECT_EQ(icons["Counter-Strike 2"], "data:image/png;base64,CS");
}

TEST_F(Detection, AGameReadBeforeItsWindowMapsGetsTheIconOnceItDoes) {
  sources.processes.processes = {{1, "dota2.exe", "/g/dota2.exe", 100}};
  ASSERT_EQ(detect(std::nullopt).size(), 1u);
  EXPECT_FALSE(detect(std::nullopt)[0].icon);
  sources.windows.process_icons[1] = "LATE";
  EXPECT_EQ(detect(std::nullopt)[0].icon, "data:image/png;base64,LATE");
  const int reads = sources.windows.icon_reads;
  detect(std::nullopt);
  EXPECT_EQ(sources.windows.icon_reads, reads);  // found once, kept
  // The same id reused by a new process starts afresh.
  sources.processes.processes = {{1, "dota2.exe", "/g/dota2.exe", 900}};
  sources.windows.process_icons[1] = "NEW";
  EXPECT_EQ(detect(std::nullopt)[0].icon, "data:image/png;base64,NEW");
}

TEST_F(Detection, RunningAppsStopAtThreeHundredAndIconsAreCachedPerProcess) {
  for (std::uint32_t pid = 1; pid <= 350; ++pid) {
    sources.processes.processes.push_back({pid, "app" + std::to_string(1000 + pid), "/p/" + std::to_string(pid), 0});
    sources.windows.windows.push_back({pid, ""});
  }
  EXPECT_EQ(detector->list_running_apps().size(), 300u);
  EXPECT_EQ(sources.windows.icon_reads, 350);
  detector->list_running_apps();
  EXPECT_EQ(sources.windows.icon_reads, 350 + 190);  // 160 processes cached, the rest asked again
}

}  // namespace
}  // namespace tuvimo::game_detection
