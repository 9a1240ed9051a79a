// The media folder's commands through the real dispatcher, on a temporary Downloads folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "platform/fake/fake_file_manager.h"
#include "platform/fake/fake_known_folders.h"

namespace tuvimo::app::commands::testing {
inline bool operator==(const Answer& a, const Answer& b) { return a.ok == b.ok && a.value == b.value; }
inline void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "ok " : "error ") << a.value.dump(); }
}  // namespace tuvimo::app::commands::testing

namespace tuvimo::app::commands {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using testing::Answer;
using testing::make_call;
using testing::QueueRuntime;

constexpr char kHex[] = "0123456789abcdef0123456789abcdef-";

class RecordingChannel final : public framework::Channel {
 public:
  std::uint32_t id() const override { return 7; }
  bool send_json(const Json&) override { return true; }
  bool send_bytes(std::span<const std::uint8_t> message) override {
    pieces.emplace_back(message.begin(), message.end());
    return true;
  }
  void close() override { closed = true; }
  std::vector<std::vector<std::uint8_t>> pieces;
  bool closed = false;
};

struct MediaCommands : ::testing::Test {
  void SetUp() override {
    home = fs::path(::testing::TempDir()) / ("media-home-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home / "Downloads");
    folders->set_downloads((home / "Downloads").string());
    services.launch_args = &launch_args;
    services.media_files = &files;
    services.runtime = &runtime;
  }
  void TearDown() override { fs::remove_all(home); }

  Answer call(const std::string& command, Json args, const std::string& window = "main",
              std::shared_ptr<RecordingChannel> channel = nullptr) {
    auto c = make_call(command, std::move(args), window);
    if (channel) c.invocation.open_channel = [channel](std::uint32_t) { return channel; };
    EXPECT_TRUE(dispatch_command(c.invocation, runtime, services)) << command;
    runtime.run_all();
    EXPECT_TRUE(c.answer->has_value()) << command << " gave no answer";
    return c.answer->value_or(Answer{});
  }
  fs::path media() const { return home / "Downloads" / "Tuvimo Desktop"; }
  void put(const fs::path& path, std::size_t size, char fill = 'x') {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
  }

  fs::path home;
  QueueRuntime runtime;
  launch::PendingLaunchArgs launch_args;
  std::shared_ptr<platform::fake::FakeKnownFolders> folders = std::make_shared<platform::fake::FakeKnownFolders>();
  std::shared_ptr<platform::fake::FakeFileManager> file_manager = std::make_shared<platform::fake::FakeFileManager>();
  media::MediaFiles files{folders, file_manager, nullptr};
  CommandServices services;
};

Answer ok(Json value) { return {true, std::move(value)}; }
Answer err(std::string text) { return {false, Json(std::move(text))}; }

TEST_F(MediaCommands, CacheEntriesAreWrittenOnceAndFoundByTheirSanitisedName) {
  const std::string entry = (media() / "b.mp3").string();
  EXPECT_EQ(call("media_cache_has", {{"fileId", 1}, {"fileName", "b.mp3"}}), ok(false));
  EXPECT_EQ(call("media_cache_get_path", {{"fileId", 1}, {"fileName", "b.mp3"}}), ok(nullptr));
  EXPECT_FALSE(fs::exists(media()));  // looking never creates the folder
  EXPECT_EQ(call("media_cache_set", {{"fileId", 1}, {"fileName", "a/b.mp3"}, {"mimeType", "audio/mpeg"}, {"data", {1, 2, 3}}}),
            ok(entry));
  // Another id and another path to the same name: the first bytes stay.
  EXPECT_EQ(call("media_cache_set", {{"fileId", 2}, {"fileName", "c\\b.mp3"}, {"mimeType", "x"}, {"data", {9}}}), ok(entry));
  EXPECT_EQ(fs::file_size(entry), 3u);
  EXPECT_EQ(call("media_cache_has", {{"fileId", 5}, {"fileName", "b.mp3"}}), ok(true));
  EXPECT_EQ(call("check_downloaded_file", {{"fileName", "x/b.mp3"}}), ok(entry));
  EXPECT_EQ(call("media_cache_delete", {{"fileId", 1}, {"fileName", "b.mp3"}}), ok(nullptr));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(call("media_cache_delete", {{"fileId", 1}, {"fileName", "b.mp3"}}), ok(nullptr));
  // An empty entry, and nothing partial left beside the entries.
  EXPECT_EQ(call("media_cache_set", {{"fileId", 1}, {"fileName", "empty"}, {"mimeType", ""}, {"data", Json::array()}}),
            ok((media() / "empty").string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(media()), fs::directory_iterator()), 1);
}

TEST_F(MediaCommands, EdgeCasesOfTheCacheStore) {
  fs::create_directories(media() / "song.mp3");  // a folder in an entry's place
  EXPECT_EQ(call("media_cache_has", {{"fileId", 1}, {"fileName", "song.mp3"}}), ok(false));
  EXPECT_EQ(call("media_cache_get_path", {{"fileId", 1}, {"fileName", "song.mp3"}}), ok(nullptr));
  EXPECT_EQ(call("media_cache_set", {{"fileId", 1}, {"fileName", "song.mp3"}, {"mimeType", ""}, {"data", {1}}}),
            ok((media() / "song.mp3").string()));
  EXPECT_EQ(call("media_cache_delete", {{"fileId", 1}, {"fileName", "song.mp3"}}), ok(nullptr));
  EXPECT_TRUE(fs::is_directory(media() / "song.mp3"));
  EXPECT_EQ(call("read_media_file", {{"fileName", "song.mp3"}}), ok(nullptr));

  // fileId as text or a fraction is refused before any file work.
  for (Json id : {Json("1"), Json(1.5), Json(1.0)}) {
    auto answer = call("media_cache_set", {{"fileId", id}, {"fileName", "z"}, {"mimeType", ""}, {"data", {1}}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args `fileId` for command `media_cache_set`: "))
        << answer.value;
  }
  EXPECT_FALSE(fs::exists(media() / "z"));
  EXPECT_EQ(call("media_cache_set", {{"fileId", 1}, {"fileName", "z"}, {"mimeType", ""}}),
            err("invalid args `data` for command `media_cache_set`: command media_cache_set missing required key data"));

  // An entry holds at most 100 MiB.
  auto big = make_call("media_cache_set", Json{{"fileId", 1}, {"fileName", "big"}, {"mimeType", ""}});
  big.invocation.byte_args["data"] = std::vector<std::uint8_t>(media::kEntryLimit + 1, 7);
  ASSERT_TRUE(dispatch_command(big.invocation, runtime, services));
  runtime.run_all();
  EXPECT_EQ(big.answer->value_or(Answer{}), err("File too large"));
  EXPECT_FALSE(fs::exists(media() / "big"));

  // A file in the media folder's place.
  fs::remove_all(media());
  put(media(), 3);
  auto blocked = call("media_cache_set", {{"fileId", 1}, {"fileName", "a"}, {"mimeType", ""}, {"data", {1}}});
  EXPECT_EQ(blocked.value, "Failed to write file: Not a directory");
  EXPECT_TRUE(call("media_cache_get_stats", Json::object()).value.get<std::string>().starts_with("Failed to read dir: "));

  folders->set_downloads(std::nullopt);
  for (const char* command : {"media_cache_get_stats", "media_cache_clear", "open_downloads_folder"}) {
    EXPECT_EQ(call(command, Json::object()), err("Could not determine downloads directory")) << command;
  }
  EXPECT_EQ(call("media_cache_has", {{"fileId", 1}, {"fileName", "a"}}), err("Could not determine downloads directory"));
}

TEST_F(MediaCommands, ByteArgumentsAndChannelsCarryWholeFiles) {
  std::vector<std::uint8_t> bytes(3 * media::kChannelChunk + 5);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::string name = std::string(kHex) + "voice.ogg";
  auto set = make_call("media_cache_set", Json{{"fileId", 1}, {"fileName", "a\\b\\" + name}, {"mimeType", "audio/ogg"}});
  set.invocation.byte_args["data"] = bytes;
  ASSERT_TRUE(dispatch_command(set.invocation, runtime, services));
  runtime.run_all();
  EXPECT_EQ(set.answer->value_or(Answer{}), ok((media() / name).string()));

  auto channel = std::make_shared<RecordingChannel>();
  EXPECT_EQ(call("read_media_file", {{"fileName", name}, {"channel", "__CHANNEL__:7"}}, "main", channel),
            ok({{"mime_type", "audio/ogg"}}));
  EXPECT_TRUE(channel->closed);
  ASSERT_EQ(channel->pieces.size(), 4u);
  std::vector<std::uint8_t> joined;
  for (const auto& piece : channel->pieces) {
    EXPECT_LE(piece.size(), media::kChannelChunk);
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(joined, bytes);

  // The JSON form stays.
  put(media() / "t.m4a", 2, 'A');
  EXPECT_EQ(call("read_media_file", {{"fileName", "t.m4a"}}), ok({{"data", {65, 65}}, {"mime_type", "audio/mp4"}}));
  // Above an entry's size a file is not read at all.
  { std::ofstream(media() / "huge.mp4", std::ios::binary); }
  fs::resize_file(media() / "huge.mp4", media::kEntryLimit + 1);
  EXPECT_EQ(call("read_media_file", {{"fileName", "huge.mp4"}}), ok(nullptr));
}

TEST_F(MediaCommands, ReadingAMediaFileNeverFollowsALinkOrOpensANonFile) {
  put(home / "victim.txt", 4, 'V');
  put(media() / "real.ogg", 2, 'R');
  fs::create_symlink(home / "victim.txt", media() / "planted.ogg");
  fs::create_symlink(media() / "real.ogg", media() / "inner.ogg");  // a link, even to an entry
  ASSERT_EQ(::mkfifo((media() / "pipe.ogg").c_str(), 0600), 0);
  for (const char* name : {"planted.ogg", "inner.ogg", "pipe.ogg", "missing.ogg"}) {
    EXPECT_EQ(call("read_media_file", {{"fileName", name}}), ok(nullptr)) << name;
    auto channel = std::make_shared<RecordingChannel>();
    EXPECT_EQ(call("read_media_file", {{"fileName", name}, {"channel", "__CHANNEL__:7"}}, "main", channel), ok(nullptr))
        << name;
    EXPECT_TRUE(channel->pieces.empty()) << name;
  }
  EXPECT_EQ(call("read_media_file", {{"fileName", "real.ogg"}}), ok({{"data", {82, 82}}, {"mime_type", "audio/ogg"}}));
}

TEST_F(MediaCommands, StatisticsCountTheCacheEntriesOnly) {
  EXPECT_EQ(call("media_cache_get_stats", Json::object()),
            ok({{"totalSize", 0}, {"fileCount", 0}, {"files", Json::array()}, {"path", media().string()}}));
  put(media() / (std::string(kHex) + "a.ogg"), 10);
  put(media() / (std::string(kHex) + "b.webm"), 32);
  put(media() / (std::string(kHex) + "sub") / (std::string(kHex) + "c"), 99);  // a subfolder counts nowhere
  put(media() / "report.pdf", 5);                                               // a saved file is no entry
  auto stats = call("media_cache_get_stats", Json::object());
  ASSERT_TRUE(stats.ok) << stats.value;
  EXPECT_EQ(stats.value["fileCount"], 2);
  EXPECT_EQ(stats.value["totalSize"], 42);
  EXPECT_EQ(stats.value["files"].size(), 2u);
  put(media() / (std::string(kHex) + "\xff.bin"), 3);  // not valid UTF-8
  stats = call("media_cache_get_stats", Json::object());
  EXPECT_EQ(stats.value["totalSize"], 45);
  bool unknown = false;
  for (const auto& f : stats.value["files"]) unknown |= f["fileName"] == "unknown" && f["size"] == 3;
  EXPECT_TRUE(unknown) << stats.value;
}

TEST_F(MediaCommands, ClearRemovesTheEntriesAndLeavesTheUsersFiles) {
  EXPECT_EQ(call("media_cache_clear", Json::object()), ok(nullptr));  // no folder: nothing to do
  const auto outside = home / "outside.txt";
  put(outside, 4);
  put(media() / (std::string(kHex) + "a.ogg"), 10);
  put(media() / (std::string(kHex) + "b.ogg"), 32);
  fs::create_symlink(outside, media() / (std::string(kHex) + "link"));
  put(media() / "report.pdf", 5);
  put(media() / "sub" / (std::string(kHex) + "deep.ogg"), 1);
  EXPECT_EQ(call("media_cache_clear", Json::object()), ok(nullptr));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(media())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"report.pdf", "sub"}));
  EXPECT_TRUE(fs::exists(media() / "sub" / (std::string(kHex) + "deep.ogg")));
  EXPECT_TRUE(fs::exists(outside));  // the link went, never its target
  // With nothing else in it the folder goes too.
  fs::remove_all(media());
  put(media() / (std::string(kHex) + "a.ogg"), 1);
  EXPECT_EQ(call("media_cache_clear", Json::object()), ok(nullptr));
  EXPECT_FALSE(fs::exists(media()));
}

TEST_F(MediaCommands, PartialFilesOfACrashedRunGoAtStartAndNothingElse) {
  const std::vector<std::string> crashed = {".tuvimo-0123456789abcdef-0.part", ".tuvimo-ffffffffffffffff-4711.part"};
  const std::vector<std::string> kept = {"notes.part", ".tuvimo-notes.part", ".tuvimo-0123456789ABCDEF-1.part",
                                         ".tuvimo-0123456789abcdef-.part", ".tuvimo-0123456789abcdef-1.part.txt", "report.pdf"};
  for (const auto& name : crashed) put(media() / name, 7);
  for (const auto& name : kept) put(media() / name, 3);
  put(media() / "sub" / crashed[0], 1);  // only the folder itself is cleaned
  const auto outside = home / "outside.part";
  put(outside, 2);
  fs::create_symlink(outside, media() / ".tuvimo-aaaaaaaaaaaaaaaa-9.part");  // a link is left alone

  media::MediaFiles started{folders, file_manager, nullptr};
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(media())) left.insert(e.path().filename().string());
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"sub", ".tuvimo-aaaaaaaaaaaaaaaa-9.part"});
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(media() / "sub" / crashed[0]));
  EXPECT_TRUE(fs::exists(outside));
  // A run's own partial files are never touched by it: writing still works and leaves none.
  EXPECT_EQ(call("media_cache_set", {{"fileId", 1}, {"fileName", "c.ogg"}, {"mimeType", "audio/ogg"}, {"data", {1}}}),
            ok((media() / "c.ogg").string()));
  // No folder at all: nothing to clean, nothing made.
  fs::remove_all(media());
  media::MediaFiles again{folders, file_manager, nullptr};
  EXPECT_FALSE(fs::exists(media()));
}

TEST_F(MediaCommands, SavesNeverOverwrite) {
  for (const char* expected : {"song.mp3", "song (1).mp3", "song (2).mp3"}) {
    EXPECT_EQ(call("save_file_to_downloads", {{"fileName", "../x/song.mp3"}, {"fileData", {1, 2}}}),
              ok((media() / expected).string()));
  }
  EXPECT_EQ(call("save_file_to_downloads", {{"fileName", ""}, {"fileData", Json::array()}}),
            ok((media() / "unnamed").string()));
  EXPECT_EQ(fs::file_size(media() / "unnamed"), 0u);
  fs::create_directories(media() / "photo.jpg");
  EXPECT_EQ(call("save_file_to_downloads", {{"fileName", "photo.jpg"}, {"fileData", {1}}}),
            ok((media() / "photo (1).jpg").string()));
  auto big = make_call("save_file_to_downloads", Json{{"fileName", "big.bin"}});
  big.invocation.byte_args["fileData"] = std::vector<std::uint8_t>(media::kFileLimit + 1);
  ASSERT_TRUE(dispatch_command(big.invocation, runtime, services));
  runtime.run_all();
  EXPECT_EQ(big.answer->value_or(Answer{}), err("File too large"));
  EXPECT_FALSE(fs::exists(media() / "big.bin"));
}

TEST_F(MediaCommands, DroppedFilesAreReadOnlyByTheWindowTheyWereDroppedOn) {
  const auto clip = home / "Videos" / "clip.webm";
  put(clip, 5, 'v');
  const auto folder = home / "Videos";
  const auto empty = home / "empty.txt";
  put(empty, 0);
  EXPECT_EQ(call("read_dropped_file", {{"filePath", clip.string()}}), err("File not found: " + clip.string()));
  files.dropped().record("main", {clip.string(), folder.string(), empty.string(), (home / "gone.png").string()});
  EXPECT_EQ(call("read_dropped_file", {{"filePath", clip.string()}}),
            ok({{"name", "clip.webm"}, {"data", {118, 118, 118, 118, 118}}, {"mime_type", "video/webm"}}));
  EXPECT_EQ(call("read_dropped_file", {{"filePath", clip.string()}}, "message-menu-1"),
            err("File not found: " + clip.string()));
  EXPECT_EQ(call("read_dropped_file", {{"filePath", folder.string()}}), err("Not a file: " + folder.string()));
  EXPECT_EQ(call("read_dropped_file", {{"filePath", (home / "gone.png").string()}}),
            err("File not found: " + (home / "gone.png").string()));
  EXPECT_EQ(call("read_dropped_file", {{"filePath", empty.string()}}),
            ok({{"name", "empty.txt"}, {"data", Json::array()}, {"mime_type", "text/plain"}}));
  const auto sparse = home / "big.mp4";
  { std::ofstream(sparse, std::ios::binary); }
  fs::resize_file(sparse, 600'000'000);
  files.dropped().record("main", {sparse.string()});
  EXPECT_EQ(call("read_dropped_file", {{"filePath", sparse.string()}}), err("File too large: " + sparse.string()));
  // Ten minutes after the drop the path is forgotten.
  media::DroppedFiles registry;
  const auto t0 = media::DroppedFiles::Clock::now();
  registry.record("main", {"/a"}, t0);
  EXPECT_TRUE(registry.was_dropped("main", "/a", t0 + std::chrono::minutes(10)));
  EXPECT_FALSE(registry.was_dropped("main", "/a", t0 + std::chrono::minutes(10) + std::chrono::seconds(1)));
  EXPECT_FALSE(registry.was_dropped("other", "/a", t0));
}

TEST_F(MediaCommands, TheFileManagerShowsFilesAndFolders) {
  EXPECT_EQ(call("reveal_in_folder", {{"path", (home / "nothing").string()}}), err("Файл не найден"));
  EXPECT_TRUE(file_manager->revealed().empty());
  EXPECT_EQ(call("open_downloads_folder", Json::object()), ok(nullptr));
  EXPECT_EQ(file_manager->opened_folders().back(), (home / "Downloads").string());
  EXPECT_FALSE(fs::exists(media()));
  put(media() / "a.txt", 1);
  EXPECT_EQ(call("open_downloads_folder", Json::object()), ok(nullptr));
  EXPECT_EQ(file_manager->opened_folders().back(), media().string());
  EXPECT_EQ(call("reveal_in_folder", {{"path", (media() / "a.txt").string()}}), ok(nullptr));
  EXPECT_EQ(file_manager->revealed().back(), std::vector<std::string>{(media() / "a.txt").string()});
}

TEST_F(MediaCommands, WithoutTheFeatureTheCommandsSaySo) {
  services.media_files = nullptr;
  EXPECT_EQ(call("media_cache_clear", Json::object()), err("media_cache_clear is not available in this build"));
}

}  // namespace
}  // namespace tuvimo::app::commands
