#include <curl/curl.h>

#include <string>

#include "platform/artwork_http.h"

namespace tuvimo::platform {
namespace {

constexpr std::size_t kMaxBody = 1024 * 1024;

struct Body {
  std::string bytes;
  bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body->bytes.size() + n > kMaxBody) {
    body->too_large = true;
    return 0;  // aborts the transfer
  }
  body->bytes.append(data, n);
  return n;
}

class CurlArtworkHttp final : public ArtworkHttp {
 public:
  explicit CurlArtworkHttp(bool allow_http) : allow_http_(allow_http) {}

  std::optional<std::string> get(const std::string& url, std::chrono::milliseconds limit) override {
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    Body body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allow_http_ ? "https,http" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tuvimo");
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || body.too_large) return std::nullopt;
    if (status >= 300 && status < 400) return std::nullopt;  // redirects are not followed
    return std::move(body.bytes);
  }

 private:
  bool allow_http_;
};

}  // namespace

std::unique_ptr<ArtworkHttp> make_system_artwork_http(bool allow_http) {
  return std::make_unique<CurlArtworkHttp>(allow_http);
}

}  // namespace tuvimo::platform
