// A 512 MiB download from the loopback HTTPS fixture through the shell's download pipeline
// (resolution, address check, pinned connection, streaming into the media folder) beside plain
// libcurl fetching the same address into nothing, in the same run. Prints throughput, their
// ratio (goal: at least 0.8) and the growth of the process's peak memory (goal: under 64 MiB).
//   build/bench/media_download_bench        (needs node and openssl)

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "media/media_files.h"
#include "platform/fake/fake_file_manager.h"
#include "platform/fake/fake_known_folders.h"

namespace {

using tuvimo::platform::SocketAddress;
namespace fs = std::filesystem;

constexpr std::uint64_t kSize = 512ull << 20;

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class FixedResolver final : public tuvimo::platform::NameResolver {
 public:
  explicit FixedResolver(SocketAddress a) : a_(a) {}
  std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string&, std::uint16_t) override {
    return std::vector<SocketAddress>{a_};
  }

 private:
  SocketAddress a_;
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return 1;
  const pid_t pid = fork();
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
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  auto info = nlohmann::json::parse(line, nullptr, false);
  if (!info.is_object()) {
    std::fprintf(stderr, "fixture did not start: %s\n", line.c_str());
    return 1;
  }
  const auto port = info["port"].get<std::uint16_t>();
  const std::string ca = info["ca"];
  const std::string url = "https://media.test/bytes/" + std::to_string(kSize);
  const auto home = fs::temp_directory_path() / ("tuvimo-download-bench-" + std::to_string(getpid()));
  fs::create_directories(home);

  auto folders = std::make_shared<tuvimo::platform::fake::FakeKnownFolders>(home.string());
  const SocketAddress fixture = SocketAddress::v4(127, 0, 0, 1, port);
  auto resolver = std::make_shared<FixedResolver>(fixture);
  tuvimo::media::MediaFiles files(folders, std::make_shared<tuvimo::platform::fake::FakeFileManager>(), resolver);
  files.downloader().set_seams({resolver, [&](const SocketAddress& a) { return a == fixture; }, ca,
                                std::chrono::seconds(10), std::chrono::seconds(120)});

  auto plain = [&] {
    CURL* h = curl_easy_init();
    curl_slist* pin = curl_slist_append(nullptr, "media.test:443:127.0.0.1");
    curl_slist* to = curl_slist_append(nullptr, ("::127.0.0.1:" + std::to_string(port)).c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_RESOLVE, pin);
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, to);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(h);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_slist_free_all(pin);
    curl_slist_free_all(to);
    curl_easy_cleanup(h);
    return code == CURLE_OK ? seconds : -1.0;
  };
  auto ours = [&](long& growth_kb) {
    reset_peak();
    const long before = status_kb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto saved = files.download_from_url(url, "big.bin");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    growth_kb = status_kb("VmHWM:") - before;
    if (!saved) {
      std::fprintf(stderr, "download failed: %s\n", saved.error().c_str());
      return -1.0;
    }
    fs::remove(*saved);
    return seconds;
  };

  const int rounds = std::getenv("BENCH_RUNS") ? std::atoi(std::getenv("BENCH_RUNS")) : 3;
  double best_plain = 1e9, best_ours = 1e9;
  long worst_growth = 0;
  for (int i = 0; i < rounds; ++i) {
    const double p = plain();
    std::fprintf(stderr, "plain libcurl: %.1f s\n", p);
    long growth = 0;
    const double o = ours(growth);
    if (p > 0) best_plain = std::min(best_plain, p);
    if (o > 0) best_ours = std::min(best_ours, o);
    worst_growth = std::max(worst_growth, growth);
  }
  const double mib = static_cast<double>(kSize) / (1 << 20);
  std::printf("512 MiB download: plain libcurl %.0f MiB/s, shell pipeline to disk %.0f MiB/s, ratio %.2f (goal >= 0.80)\n",
              mib / best_plain, mib / best_ours, best_plain / best_ours);
  std::printf("peak memory growth during the download: %.1f MiB (goal < 64 MiB)\n", worst_growth / 1024.0);

  std::fflush(stdout);
  close(in[1]);
  waitpid(pid, nullptr, 0);
  fs::remove_all(home);
  curl_global_cleanup();
  return 0;
}
