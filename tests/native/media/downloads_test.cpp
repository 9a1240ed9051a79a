// Downloads and the cache's fetch against the loopback HTTPS fixture (tests/fixtures), with the
// resolver, the address policy and the trust anchors of the test build.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "media/media_files.h"
#include "platform/fake/fake_file_manager.h"
#include "platform/fake/fake_known_folders.h"
#include "framework/runtime/qt_runtime.h"

#include <QThread>

namespace tuvimo::media {
namespace {

namespace fs = std::filesystem;
using platform::SocketAddress;

class ScriptedResolver final : public platform::NameResolver {
 public:
  std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string& host, std::uint16_t) override {
    std::unique_lock lock(mutex);
    asked.push_back(host);
    if (delay.count() > 0) {
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
    }
    auto it = answers.find(host);
    if (it == answers.end()) return std::unexpected(std::string("Name or service not known"));
    return it->second;
  }
  std::mutex mutex;
  std::map<std::string, std::vector<SocketAddress>> answers;
  std::vector<std::string> asked;
  std::chrono::milliseconds delay{0};
};

// The fixture process: started once for the suite, ended by closing its input.
struct Fixture {
  pid_t pid = -1;
  int input = -1;
  std::uint16_t port = 0;
  std::string ca, log;

  void start() {
    int out[2], in[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(in), 0);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const std::string script = std::string(TUVIMO_SOURCE_DIR) + "/tests/fixtures/https-fixture.mjs";
      execlp("node", "node", script.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    auto info = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(info.is_object()) << "fixture said: " << line;
    port = info["port"].get<std::uint16_t>();
    ca = info["ca"];
    log = info["log"];
  }
  void stop() {
    if (input >= 0) close(input);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  std::string read_log() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

Fixture g_fixture;

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_fixture.start(); }
  static void TearDownTestSuite() { g_fixture.stop(); }

  void SetUp() override {
    ASSERT_NE(g_fixture.port, 0);
    home = fs::path(::testing::TempDir()) / ("downloads-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    folders->set_downloads(home.string());
    resolver->answers["media.test"] = {SocketAddress::v4(127, 0, 0, 1, g_fixture.port)};
    apply();
  }
  void TearDown() override { fs::remove_all(home); }

  // The fixture's loopback address counts as public; every other address is judged as usual.
  void apply(std::chrono::milliseconds dns = std::chrono::seconds(10), std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    files.downloader().set_seams({resolver,
                                  [](const SocketAddress& a) {
                                    return a == SocketAddress::v4(127, 0, 0, 1, g_fixture.port) || is_public_ip(a);
                                  },
                                  g_fixture.ca, dns, limit});
  }
  std::string url(const std::string& path) const { return "https://media.test" + path; }
  fs::path media() const { return home / "Tuvimo Desktop"; }
  std::size_t files_in_media() const {
    if (!fs::exists(media())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(media()), fs::directory_iterator()));
  }
  std::size_t connections_since(std::size_t mark) const {
    const std::string log = g_fixture.read_log().substr(mark);
    std::size_t n = 0;
    for (std::size_t at = log.find("connect\n"); at != std::string::npos; at = log.find("connect\n", at + 1)) ++n;
    return n;
  }
  Result<std::string> download(const std::string& path, const std::string& name) {
    return files.download_from_url(url(path), name);
  }
  Result<std::string> fetch(const std::string& path, const std::string& name) {
    return files.fetch_and_save(name, url(path));
  }

  fs::path home;
  std::shared_ptr<platform::fake::FakeKnownFolders> folders = std::make_shared<platform::fake::FakeKnownFolders>();
  std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
  MediaFiles files{folders, std::make_shared<platform::fake::FakeFileManager>(), resolver};
};

TEST_F(Downloads, SizeLimitsOnBothSidesOfTheEdge) {
  const std::string limit = std::to_string(kDownloadLimit);
  EXPECT_EQ(download("/lie/" + std::to_string(kDownloadLimit + 1) + "/0", "a.bin").error(), kRejected);
  EXPECT_EQ(files_in_media(), 0u);
  auto declared = download("/bytes/" + limit, "a.bin");
  ASSERT_TRUE(declared) << declared.error();
  EXPECT_EQ(fs::file_size(*declared), kDownloadLimit);
  fs::remove(*declared);
  auto streamed = download("/stream/" + limit, "b.bin");
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(fs::file_size(*streamed), kDownloadLimit);
  fs::remove(*streamed);
  EXPECT_EQ(download("/stream/" + std::to_string(kDownloadLimit + 1), "c.bin").error(), kTooLarge);
  EXPECT_EQ(files_in_media(), 0u);  // nothing partial left
}

TEST_F(Downloads, RedirectsAndPrivateAddressesAreRefusedWithoutFollowing) {
  for (const char* code : {"301", "302"}) {
    const std::size_t mark = g_fixture.read_log().size();
    EXPECT_EQ(download(std::string("/status/") + code, "r.txt").error(), kRejected);
    EXPECT_EQ(g_fixture.read_log().substr(mark).find("/target"), std::string::npos);
    EXPECT_EQ(fetch(std::string("/status/") + code, "r.txt").error(),
              std::string("HTTP error: ") + code + (code[2] == '1' ? " Moved Permanently" : " Found"));
  }
  EXPECT_EQ(fetch("/status/404", "n.txt").error(), "HTTP error: 404 Not Found");
  EXPECT_EQ(files_in_media(), 0u);

  const std::size_t mark = g_fixture.read_log().size();
  resolver->answers["mixed.test"] = {SocketAddress::v4(127, 0, 0, 1, g_fixture.port), SocketAddress::v4(10, 0, 0, 1, 443)};
  resolver->answers["loopback.test"] = {SocketAddress::v4(127, 0, 0, 2, g_fixture.port)};
  resolver->answers["nothing.test"] = {};
  for (const char* host : {"mixed.test", "loopback.test", "nothing.test"}) {
    const std::string u = std::string("https://") + host + "/bytes/5";
    EXPECT_EQ(files.download_from_url(u, "x").error(), kAddressRefused) << host;
    EXPECT_EQ(files.fetch_and_save("x", u).error(), kAddressRefused) << host;
  }
  EXPECT_EQ(files.download_from_url("https://unknown.test/x", "x").error(), "Name or service not known");
  for (const char* bad : {"http://media.test/bytes/1", "https://u:p@media.test/bytes/1", "https://media.test:8443/bytes/1"}) {
    EXPECT_EQ(files.download_from_url(bad, "x").error(), kUrlRefused) << bad;
    EXPECT_EQ(files.fetch_and_save("x", bad).error(), kUrlRefused) << bad;
  }
  EXPECT_EQ(connections_since(mark), 0u);
  EXPECT_EQ(files_in_media(), 0u);
}

TEST_F(Downloads, DeadlinesEndResolutionAndTransfer) {
  resolver->delay = std::chrono::milliseconds(600);
  apply(std::chrono::milliseconds(100));
  EXPECT_EQ(download("/bytes/5", "a.txt").error(), kDnsTimeout);
  EXPECT_EQ(fetch("/bytes/5", "a.txt").error(), kDnsTimeout);
  resolver->delay = {};
  apply(std::chrono::seconds(10), std::chrono::milliseconds(2000));
  auto head = download("/stall-head", "a.txt");
  EXPECT_NE(head.error().find("timed out"), std::string::npos) << head.error();
  auto body = download("/stall-body/1000", "a.txt");
  EXPECT_NE(body.error().find("timed out"), std::string::npos) << body.error();
  EXPECT_TRUE(fetch("/stall-body/1000", "a.txt").error().starts_with("Failed to read response: "));
  EXPECT_TRUE(fetch("/stall-head", "a.txt").error().starts_with("Failed to download: "));
  EXPECT_EQ(files_in_media(), 0u);
}

TEST_F(Downloads, MoreDownloadsThanPoolThreadsAllResolveTheirNames) {
  // The application's own pool for blocking work, given more downloads than it has threads, each
  // name taking a while to resolve: no download may wait for a resolution queued behind it.
  framework::QtRuntime runtime;
  resolver->delay = std::chrono::milliseconds(300);
  apply(std::chrono::seconds(8));
  const int jobs = std::max(4, 2 * QThread::idealThreadCount()) + 4;
  std::vector<std::promise<Result<std::string>>> answers(static_cast<std::size_t>(jobs));
  for (int i = 0; i < jobs; ++i) {
    runtime.spawn_blocking([this, &answers, i] { answers[static_cast<std::size_t>(i)].set_value(download("/bytes/10", "p" + std::to_string(i) + ".bin")); });
  }
  for (int i = 0; i < jobs; ++i) {
    auto answer = answers[static_cast<std::size_t>(i)].get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "download " << i;
    auto path = answer.get();
    ASSERT_TRUE(path) << "download " << i << ": " << path.error();
    EXPECT_EQ(fs::file_size(*path), 10u);
  }
  EXPECT_EQ(files_in_media(), static_cast<std::size_t>(jobs));
}

TEST_F(Downloads, ConcurrentDownloadsOfOneNameNeverOverwrite) {
  auto first = std::async(std::launch::async, [&] { return download("/bytes/300000", "a.txt"); });
  auto second = std::async(std::launch::async, [&] { return download("/stream/200000", "a.txt"); });
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  std::set<std::string> names{fs::path(*a).filename().string(), fs::path(*b).filename().string()};
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "a (1).txt"}));
  EXPECT_EQ(fs::file_size(*a) + fs::file_size(*b), 500000u);
  EXPECT_EQ(*download("/bytes/1", "notes"), (media() / "notes").string());
  EXPECT_EQ(*download("/bytes/1", "notes"), (media() / "notes (1)").string());
}

TEST_F(Downloads, TheFetchFillsOneEntryAndReusesIt) {
  const std::size_t mark = g_fixture.read_log().size();
  auto path = fetch("/bytes/1234", "0123456789abcdef0123456789abcdef-a.bin");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::file_size(*path), 1234u);
  // An entry that exists answers without the network, whatever the address.
  EXPECT_EQ(*files.fetch_and_save("0123456789abcdef0123456789abcdef-a.bin", "http://bad"), *path);
  EXPECT_EQ(connections_since(mark), 1u);
  auto empty = fetch("/status/204", "e.bin");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(fs::file_size(*empty), 0u);
  // An entry holds at most 100 MiB: declared or streamed, nothing partial stays.
  EXPECT_EQ(fetch("/bytes/" + std::to_string(kEntryLimit + 1), "big").error(), kRejected);
  EXPECT_EQ(fetch("/stream/" + std::to_string(kEntryLimit + 1), "big").error(), kTooLarge);
  auto exact = fetch("/stream/" + std::to_string(kEntryLimit), "big");
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(fs::file_size(*exact), kEntryLimit);
  EXPECT_EQ(files_in_media(), 3u);
  // A server that sends less than it declared: an error, and no entry.
  EXPECT_TRUE(fetch("/lie/100/10", "short").error().starts_with("Failed to read response: "));
  EXPECT_FALSE(fs::exists(media() / "short"));
}

}  // namespace
}  // namespace tuvimo::media
