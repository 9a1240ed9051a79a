#include "media/downloader.h"

#include <curl/curl.h>

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <thread>
#include <optional>

namespace tuvimo::media {
namespace {

using Failure = TransferOutcome::Failure;

struct Resolution {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::expected<std::vector<platform::SocketAddress>, std::string>> result;
};

struct Exchange {
  std::uint64_t limit = 0;
  const BodySink* sink = nullptr;
  long status = 0;
  std::optional<std::uint64_t> declared;
  bool head_done = false;
  bool began = false;
  std::uint64_t total = 0;
  TransferOutcome outcome;  // set by a callback that stops the transfer
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Judges the head once it is complete; false stops the transfer with the outcome set.
bool head_complete(Exchange& ex) {
  ex.head_done = true;
  if (ex.status < 200 || ex.status > 299) {
    ex.outcome = {Failure::Status, kRejected, ex.status};
    return false;
  }
  if (ex.declared && *ex.declared > ex.limit) {
    ex.outcome = {Failure::Declared, kRejected, ex.status};
    return false;
  }
  ex.began = true;
  if (auto began = ex.sink->begin(); !began) {
    ex.outcome = {Failure::Begin, began.error(), ex.status};
    return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new response head (after an interim 1xx one): only the last counts.
    ex.declared.reset();
    ex.status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), ex.status);
    }
    return length;
  }
  if (trimmed(line).empty()) {
    if (ex.status >= 100 && ex.status < 200) return length;  // interim head
    return head_complete(ex) ? length : 0;
  }
  if (auto colon = line.find(':'); colon != std::string_view::npos && iequals(trimmed(line.substr(0, colon)), "content-length")) {
    std::string_view value = trimmed(line.substr(colon + 1));
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec == std::errc() && end == value.data() + value.size()) {
      ex.declared = n;
    } else if (ec == std::errc::result_out_of_range) {
      ex.declared = UINT64_MAX;
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!ex.began) return 0;
  if (length > ex.limit - ex.total) {
    ex.outcome = {Failure::Oversize, kTooLarge, ex.status};
    return 0;
  }
  ex.total += length;
  if (auto written = ex.sink->write({reinterpret_cast<const std::uint8_t*>(data), length}); !written) {
    ex.outcome = {Failure::Write, written.error(), ex.status};
    return 0;
  }
  return length;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Downloader::Downloader(std::shared_ptr<platform::NameResolver> resolver) : resolver_(std::move(resolver)) {}

#ifdef TUVIMO_TEST_BUILD
void Downloader::set_seams(Seams seams) {
  if (seams.resolver) resolver_ = std::move(seams.resolver);
  if (seams.address_allowed) address_allowed_ = std::move(seams.address_allowed);
  ca_file_ = std::move(seams.ca_file);
  dns_deadline_ = seams.dns_deadline;
  time_limit_ = seams.time_limit;
}
#endif

Result<DownloadTarget> Downloader::prepare(std::string_view url) const {
  auto parsed = parse_download_url(url);
  if (!parsed) return std::unexpected(std::string(kUrlRefused));

  // A resolution runs on a thread of its own, never on the blocking pool the downloads run on:
  // with every pool thread in a download waiting for its name, one queued there would never
  // start. The system resolver cannot be interrupted: past the deadline its answer is left to no
  // one, and its thread ends by itself. A bounded number run at once; others wait their turn
  // within the same deadline.
  static std::counting_semaphore<kResolverThreads> slots(kResolverThreads);
  const auto deadline = std::chrono::steady_clock::now() + dns_deadline_;
  if (!slots.try_acquire_until(deadline)) return std::unexpected(std::string(kDnsTimeout));
  auto resolution = std::make_shared<Resolution>();
  try {
    std::thread([resolution, resolver = resolver_, host = parsed->host] {
      auto result = resolver->resolve(host, 443);
      {
        std::lock_guard lock(resolution->mutex);
        resolution->result = std::move(result);
      }
      resolution->done.notify_all();
      slots.release();
    }).detach();
  } catch (const std::system_error& error) {
    slots.release();
    return std::unexpected(std::string(error.what()));
  }
  std::unique_lock lock(resolution->mutex);
  if (!resolution->done.wait_until(lock, deadline, [&] { return resolution->result.has_value(); })) {
    return std::unexpected(std::string(kDnsTimeout));
  }
  auto addresses = std::move(*resolution->result);
  lock.unlock();
  if (!addresses) return std::unexpected(std::move(addresses.error()));
  if (addresses->empty()) return std::unexpected(std::string(kAddressRefused));
  for (const auto& address : *addresses) {
    if (!address_allowed_(address)) return std::unexpected(std::string(kAddressRefused));
  }
  return DownloadTarget{std::move(*parsed), addresses->front()};
}

TransferOutcome Downloader::transfer(const DownloadTarget& target, std::uint64_t limit, const BodySink& sink) const {
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return {Failure::Transport, "failed to create the HTTP client", 0};
  CURL* h = handle.get();
  Exchange ex;
  ex.limit = limit;
  ex.sink = &sink;

  // Every connection goes to the checked address, whatever host or port the URL names.
  const std::string host = target.address.host_text();
  const std::string pin = "::" + (target.address.family == platform::SocketAddress::Family::V6 ? "[" + host + "]" : host) +
                          ":" + std::to_string(target.address.port);
  std::unique_ptr<curl_slist, CurlDeleter> connect_to(curl_slist_append(nullptr, pin.c_str()));
  char error[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, target.url.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());

  const CURLcode code = curl_easy_perform(h);
  if (ex.outcome.failure != Failure::None) return ex.outcome;
  if (code != CURLE_OK) {
    std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    return {ex.head_done ? Failure::Body : Failure::Transport, std::move(text), ex.status};
  }
  if (!ex.head_done && !head_complete(ex)) return ex.outcome;
  return {Failure::None, {}, ex.status};
}

}  // namespace tuvimo::media
