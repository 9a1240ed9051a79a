#pragma once
// HTTP fetch for the web client ("plugin:http|…"): requests made by the shell through libcurl on
// the blocking pool, limited to the address allow-list, redirects included, with a cookie jar.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/application.h"
#include "framework/services/curl_transfer.h"

namespace tuvimo::framework::services {

struct HttpFetchConfig {
  // The allow-list; every address, each redirect target included, must pass it.
  std::function<bool(std::string_view url)> allowed;
  std::string cookie_jar_path;  // "" keeps cookies in memory only
  std::string protocols = "http,https";
  long connect_timeout_ms = 30'000;   // unless the page gives its own
  long total_timeout_ms = 120'000;
  std::size_t max_body_bytes = 16u << 20;
  int max_redirects = 10;
  std::size_t max_open_requests = 64;
};

class HttpFetcher : public std::enable_shared_from_this<HttpFetcher> {
 public:
  HttpFetcher(HttpFetchConfig config, Runtime& runtime);
  ~HttpFetcher();
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // The commands, by the names pages use; each answers through the invocation's responder.
  void fetch(Invocation& invocation, const Json& args);
  void fetch_send(Invocation& invocation, const Json& args);
  void fetch_read_body(Invocation& invocation, const Json& args);
  void fetch_cancel(Invocation& invocation, const Json& args);
  void fetch_cancel_body(Invocation& invocation, const Json& args);

  static std::string refusal(std::string_view url) {
    return "url not allowed on the configured scope: " + std::string(url);
  }

 private:
  struct Request;
  void run(std::uint64_t rid, std::shared_ptr<Request> request);
  void finish(std::uint64_t rid, const std::shared_ptr<Request>& request,
              std::expected<TransferResponse, std::string> result);
  std::shared_ptr<Request> find(std::uint64_t rid);
  void save_cookies();

  HttpFetchConfig config_;
  Runtime& runtime_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests_;
  std::uint64_t next_rid_ = 1;
  struct Jar;
  std::unique_ptr<Jar> jar_;
};

// The service: its commands on the application, the allow-list from the access policy, the
// cookie jar in the application's data folder.
PluginSetup make_http_fetch_service();

}  // namespace tuvimo::framework::services
