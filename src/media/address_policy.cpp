#include "media/address_policy.h"

#include <curl/curl.h>

#include <memory>

namespace tuvimo::media {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool is_public_v4(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
  if (a == 100 && b >= 64 && b <= 127) return false;
  if (a == 169 && b == 254) return false;
  if (a == 172 && b >= 16 && b <= 31) return false;
  if (a == 192 && (b == 0 || b == 168)) return false;
  if (a == 198 && (b == 18 || b == 19 || b == 51)) return false;
  if (a == 203 && b == 0 && c == 113) return false;
  return true;
}

}  // namespace

std::optional<ParsedUrl> parse_download_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string input(text);
  // Whitespace and control characters never reach the parser's lenient paths.
  for (unsigned char c : input) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme || *scheme != "https") return std::nullopt;
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) || part(url.get(), CURLUPART_OPTIONS)) {
    return std::nullopt;
  }
  if (auto port = part(url.get(), CURLUPART_PORT); port && *port != "443") return std::nullopt;
  auto host = part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  for (char& c : *host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  curl_url_set(url.get(), CURLUPART_HOST, host->c_str(), 0);
  curl_url_set(url.get(), CURLUPART_PORT, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto full = part(url.get(), CURLUPART_URL);
  if (!full) return std::nullopt;
  std::string bare = *host;
  while (!bare.empty() && (bare.front() == '[' || bare.front() == ']')) bare.erase(bare.begin());
  while (!bare.empty() && (bare.back() == '[' || bare.back() == ']')) bare.pop_back();
  if (auto zone = bare.find('%'); zone != std::string::npos && host->starts_with('[')) return std::nullopt;
  if (bare.empty()) return std::nullopt;
  return ParsedUrl{std::move(*full), std::move(bare)};
}

bool is_allowed_download_url(std::string_view text) { return parse_download_url(text).has_value(); }

bool is_public_ip(const platform::SocketAddress& address) {
  const auto& b = address.bytes;
  if (address.family == platform::SocketAddress::Family::V4) return is_public_v4(b[0], b[1], b[2]);
  auto group = [&](int i) { return static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]); };
  if (group(0) == 0 && group(1) == 0 && group(2) == 0 && group(3) == 0 && group(4) == 0 && group(5) == 0xFFFF) {
    return is_public_v4(b[12], b[13], b[14]);
  }
  if ((b[0] & 0xE0) != 0x20) return false;
  if (group(0) == 0x2002) return false;
  if (group(0) == 0x2001 && (group(1) == 0 || group(1) == 0x0db8)) return false;
  return true;
}

}  // namespace tuvimo::media
