#include "framework/services/http_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "framework/services/data_folder.h"
#include "framework/services/service_args.h"

namespace tuvimo::framework::services {
namespace {

constexpr char kFetch[] = "plugin:http|fetch";

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// "scheme://host:port" of an absolute address, for telling a cross-origin redirect.
std::string origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return {};
  std::string out;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    out = std::string(scheme ? scheme : "") + "://" + (host ? host : "") + ":" + (port ? port : "");
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return out;
}

struct ClientConfig {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> data;
  std::optional<long> connect_timeout_ms;
};

std::expected<ClientConfig, std::string> read_client_config(const Json& args) {
  auto read = ArgReader(kFetch, args).required("clientConfig", [](const Json& v) { return record_object(v, "ClientConfig"); });
  if (!read) return std::unexpected(std::move(read.error()));
  const Json* config = *read;
  auto bad = [](std::string_view reason) { return std::unexpected(invalid_args(kFetch, "clientConfig", reason)); };
  ClientConfig out;
  auto url = config->find("url");
  if (url == config->end() || !url->is_string()) return bad("missing field `url`");
  out.url = *url;
  out.method = "GET";
  if (auto method = config->find("method"); method != config->end() && !method->is_null()) {
    if (!method->is_string() || !is_token(method->get_ref<const std::string&>())) return bad("invalid `method`");
    out.method = *method;
    for (auto& c : out.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (auto headers = config->find("headers"); headers != config->end() && !headers->is_null()) {
    if (headers->is_array()) {
      for (const auto& pair : *headers) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
          return bad("invalid `headers`: expected pairs of texts");
        }
        out.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    } else if (headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return bad("invalid `headers`: expected pairs of texts");
        out.headers.emplace_back(name, value.get<std::string>());
      }
    } else {
      return bad("invalid `headers`: expected pairs of texts");
    }
  }
  if (auto data = config->find("data"); data != config->end() && !data->is_null()) {
    std::vector<std::uint8_t> bytes;
    if (data->is_string()) {
      const auto& text = data->get_ref<const std::string&>();
      bytes.assign(text.begin(), text.end());
    } else if (data->is_array()) {
      bytes.reserve(data->size());
      for (const auto& b : *data) {
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
          return bad("invalid `data`: expected bytes");
        }
        bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
      }
    } else {
      return bad("invalid `data`: expected bytes");
    }
    out.data = std::move(bytes);
  }
  if (auto timeout = config->find("connectTimeout"); timeout != config->end() && !timeout->is_null()) {
    if (!timeout->is_number() || timeout->get<double>() < 0) return bad("invalid `connectTimeout`");
    out.connect_timeout_ms = static_cast<long>(std::min(timeout->get<double>(), 600'000.0));
  }
  // Headers the HTTP client writes itself.
  std::erase_if(out.headers, [](const auto& h) {
    const auto name = lower(h.first);
    return name == "host" || name == "content-length" || name == "transfer-encoding" || name == "connection";
  });
  return out;
}

Json headers_json(const HeaderList& headers) {
  Json out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
  return out;
}

// fetch_send's answer: the response head; the rid stays the handle of its body.
std::expected<Json, std::string> send_answer(std::uint64_t rid, const std::expected<TransferResponse, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return Json{{"status", r->status}, {"statusText", r->reason}, {"url", r->url},
              {"headers", headers_json(r->headers)}, {"rid", rid}};
}

}  // namespace

struct HttpFetcher::Request {
  ClientConfig config;
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  bool done = false;
  std::optional<std::expected<TransferResponse, std::string>> result;
  std::vector<std::shared_ptr<Responder>> waiters;
};

// Cookies shared by every request and kept in a file between runs.
struct HttpFetcher::Jar {
  CURLSH* share = nullptr;
  std::mutex lock;     // curl's share lock (cookies only)
  std::mutex file;     // one writer of the jar file at a time
  std::string path;

  static void on_lock(CURL*, curl_lock_data, curl_lock_access, void* user) { static_cast<Jar*>(user)->lock.lock(); }
  static void on_unlock(CURL*, curl_lock_data, void* user) { static_cast<Jar*>(user)->lock.unlock(); }

  explicit Jar(std::string jar_path) : path(std::move(jar_path)) {
    share = curl_share_init();
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, on_lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, on_unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    if (path.empty()) return;
    // The jar holds sign-in cookies: only its owner may read it. curl keeps the mode on rewrite.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      (void)::fchmod(fd, 0600);
      ::close(fd);
    }
    with_handle([&](CURL* h) {
      curl_easy_setopt(h, CURLOPT_COOKIEFILE, path.c_str());
      curl_easy_setopt(h, CURLOPT_COOKIELIST, "RELOAD");
    });
  }
  ~Jar() {
    if (share) curl_share_cleanup(share);
  }
  template <class F>
  void with_handle(F&& f) {
    CURL* h = curl_easy_init();
    if (!h) return;
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    f(h);
    curl_easy_setopt(h, CURLOPT_SHARE, nullptr);
    curl_easy_cleanup(h);
  }
  void save() {
    if (!share || path.empty()) return;
    std::lock_guard guard(file);
    with_handle([&](CURL* h) {
      curl_easy_setopt(h, CURLOPT_COOKIEJAR, path.c_str());
      curl_easy_setopt(h, CURLOPT_COOKIELIST, "FLUSH");
      curl_easy_setopt(h, CURLOPT_COOKIEJAR, nullptr);
    });
  }
};

HttpFetcher::HttpFetcher(HttpFetchConfig config, Runtime& runtime)
    : config_(std::move(config)), runtime_(runtime), jar_(std::make_unique<Jar>(config_.cookie_jar_path)) {}

HttpFetcher::~HttpFetcher() = default;

std::shared_ptr<HttpFetcher::Request> HttpFetcher::find(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(rid);
  return it == requests_.end() ? nullptr : it->second;
}

void HttpFetcher::fetch(Invocation& invocation, const Json& args) {
  auto config = read_client_config(args);
  if (!config) {
    (void)invocation.responder->reject(config.error());
    return;
  }
  if (!config_.allowed || !config_.allowed(config->url)) {
    (void)invocation.responder->reject(refusal(config->url));
    return;
  }
  auto request = std::make_shared<Request>();
  request->config = std::move(*config);
  std::uint64_t rid = 0;
  {
    std::lock_guard lock(mutex_);
    if (requests_.size() >= config_.max_open_requests) {
      (void)invocation.responder->reject(std::string("too many open requests"));
      return;
    }
    rid = next_rid_++;
    requests_[rid] = request;
  }
  runtime_.spawn_blocking([self = shared_from_this(), rid, request] { self->run(rid, request); });
  (void)invocation.responder->resolve(rid);
}

void HttpFetcher::run(std::uint64_t rid, std::shared_ptr<Request> request) {
  std::string method = request->config.method;
  std::string url = request->config.url;
  HeaderList headers = request->config.headers;
  auto body = request->config.data;
  for (int redirects = 0;; ++redirects) {
    TransferRequest transfer;
    transfer.method = method;
    transfer.url = url;
    transfer.headers = headers;
    transfer.body = body;
    transfer.protocols = config_.protocols;
    transfer.connect_timeout_ms = request->config.connect_timeout_ms.value_or(config_.connect_timeout_ms);
    transfer.total_timeout_ms = config_.total_timeout_ms;
    transfer.max_body_bytes = config_.max_body_bytes;
    transfer.cancelled = &request->cancelled;
    transfer.share = jar_->share;
    auto result = perform_transfer(transfer);
    if (result && is_redirect(result->status) && !result->redirect_to.empty()) {
      if (redirects >= config_.max_redirects) {
        finish(rid, request, std::unexpected(std::string("too many redirects")));
        return;
      }
      const std::string target = result->redirect_to;
      if (!config_.allowed || !config_.allowed(target)) {
        finish(rid, request, std::unexpected(refusal(target)));
        return;
      }
      const long status = result->status;
      if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        body.reset();
        std::erase_if(headers, [](const auto& h) { return lower(h.first) == "content-type"; });
      }
      if (origin_of(target) != origin_of(url)) {
        // Credentials of one origin never travel to another.
        std::erase_if(headers, [](const auto& h) {
          const auto name = lower(h.first);
          return name == "authorization" || name == "cookie" || name == "proxy-authorization";
        });
      }
      url = target;
      continue;
    }
    finish(rid, request, std::move(result));
    return;
  }
}

void HttpFetcher::finish(std::uint64_t rid, const std::shared_ptr<Request>& request,
                         std::expected<TransferResponse, std::string> result) {
  save_cookies();
  std::vector<std::shared_ptr<Responder>> waiters;
  std::expected<Json, std::string> answer = std::unexpected(std::string());
  {
    std::lock_guard lock(request->mutex);
    request->done = true;
    request->result = std::move(result);
    waiters.swap(request->waiters);
    answer = send_answer(rid, *request->result);
  }
  if (!answer && !waiters.empty()) {
    // The failure has been told; nothing is left to read.
    std::lock_guard lock(mutex_);
    requests_.erase(rid);
  }
  for (auto& waiter : waiters) (void)waiter->reply(answer);
}

void HttpFetcher::save_cookies() { jar_->save(); }

void HttpFetcher::fetch_send(Invocation& invocation, const Json& args) {
  auto rid = id_arg(args, invocation.command, "rid");
  if (!rid) {
    (void)invocation.responder->reject(rid.error());
    return;
  }
  auto request = find(*rid);
  if (!request) {
    (void)invocation.responder->reject("unknown request id " + std::to_string(*rid));
    return;
  }
  std::unique_lock lock(request->mutex);
  if (!request->done) {
    // Answered when the transfer ends; the rid is the body's handle too.
    request->waiters.push_back(invocation.responder);
    return;
  }
  auto reply = send_answer(*rid, *request->result);
  lock.unlock();
  if (!reply) {
    std::lock_guard guard(mutex_);
    requests_.erase(*rid);
  }
  (void)invocation.responder->reply(std::move(reply));
}

void HttpFetcher::fetch_read_body(Invocation& invocation, const Json& args) {
  auto rid = id_arg(args, invocation.command, "rid");
  if (!rid) {
    (void)invocation.responder->reject(rid.error());
    return;
  }
  std::shared_ptr<Request> request;
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(*rid);
    if (it != requests_.end() && it->second->done) {
      request = it->second;
      requests_.erase(it);
    }
  }
  if (!request) {
    (void)invocation.responder->reject("unknown response id " + std::to_string(*rid));
    return;
  }
  std::lock_guard lock(request->mutex);
  const auto& r = *request->result;
  if (!r) {
    (void)invocation.responder->reject(r.error());
    return;
  }
  Json bytes = Json::array();
  bytes.get_ref<Json::array_t&>().reserve(r->body.size());
  for (auto b : r->body) bytes.push_back(b);
  (void)invocation.responder->resolve(std::move(bytes));
}

void HttpFetcher::fetch_cancel(Invocation& invocation, const Json& args) {
  auto rid = id_arg(args, invocation.command, "rid");
  if (!rid) {
    (void)invocation.responder->reject(rid.error());
    return;
  }
  std::shared_ptr<Request> request;
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(*rid);
    if (it != requests_.end()) {
      request = it->second;
      requests_.erase(it);
    }
  }
  if (request) {
    request->cancelled.store(true);
    std::vector<std::shared_ptr<Responder>> waiters;
    {
      std::lock_guard lock(request->mutex);
      waiters.swap(request->waiters);
    }
    for (auto& waiter : waiters) (void)waiter->reject(std::string(kCancelled));
  }
  (void)invocation.responder->resolve(nullptr);
}

void HttpFetcher::fetch_cancel_body(Invocation& invocation, const Json& args) {
  auto rid = id_arg(args, invocation.command, "rid");
  if (!rid) {
    (void)invocation.responder->reject(rid.error());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.erase(*rid);
  }
  (void)invocation.responder->resolve(nullptr);
}

PluginSetup make_http_fetch_service() {
  return [](Application& app) -> std::expected<void, std::string> {
    HttpFetchConfig config;
    auto access = app.context().access;
    config.allowed = [access](std::string_view url) { return access && access->fetch_url_allowed(url); };
    if (auto folder = app_data_folder()) {
      config.cookie_jar_path = *folder + "/http-cookies.txt";
    } else {
      std::fprintf(stderr, "[Http] cookies are kept in memory only: %s\n", folder.error().c_str());
    }
    auto fetcher = std::make_shared<HttpFetcher>(std::move(config), app.runtime());
    using Method = void (HttpFetcher::*)(Invocation&, const Json&);
    const std::pair<const char*, Method> commands[] = {
        {"plugin:http|fetch", &HttpFetcher::fetch},
        {"plugin:http|fetch_send", &HttpFetcher::fetch_send},
        {"plugin:http|fetch_read_body", &HttpFetcher::fetch_read_body},
        {"plugin:http|fetch_cancel", &HttpFetcher::fetch_cancel},
        {"plugin:http|fetch_cancel_body", &HttpFetcher::fetch_cancel_body},
    };
    for (const auto& [key, method] : commands) {
      app.add_service_command(key, [fetcher, method](Invocation& invocation, const Json& args) {
        ((*fetcher).*method)(invocation, args);
      });
    }
    return {};
  };
}

}  // namespace tuvimo::framework::services
