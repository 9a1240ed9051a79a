#pragma once
// The address allow-lists of the HTTP fetch service and the opener, and the matching rules of
// their patterns.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tuvimo::context::access {

using Json = nlohmann::json;

// An allow list and a deny list of scope entries: {"url": pattern} (the fetch service also takes
// the bare pattern text).
struct UrlScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// The hosts the HTTP fetch list is made of: settings of the build.
struct FetchHosts {
  struct Domain {
    std::string domain;  // the domain itself
    std::string api;
    std::string web_app;
    std::string updates;
    std::string media;
  };
  Domain first;
  Domain second;
  std::string object_store_1;
  std::string object_store_2;
};

// The product's public hosts.
FetchHosts default_fetch_hosts();

// The 21 patterns of the HTTP fetch list, in their fixed order.
std::vector<std::string> http_fetch_patterns(const FetchHosts& hosts);

// The opener list: "mailto:*", "tel:*", "http://*", "https://*".
std::vector<std::string> opener_patterns();

// Scope entries {"url": pattern} for a list of patterns.
std::vector<Json> url_entries(const std::vector<std::string>& patterns);

// "*" matches any run of characters (none included); every other character matches itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

// The parts of an http(s) address that the fetch patterns look at, normalised the way a browser's
// URL parser does (lower-case scheme and host, default port dropped, dot segments resolved).
// Addresses this parser cannot read with certainty (credentials, control characters, spaces,
// percent signs or other characters outside plain ASCII in the host, a backslash before the path)
// are not read at all, so no pattern can allow them.
struct WebAddress {
  std::string scheme;
  std::string host;
  std::string port;  // empty for the scheme's default port
  std::string path;  // never empty: "/" at least
};
std::optional<WebAddress> parse_web_address(std::string_view url);

// A fetch pattern: "https://" host [path], in the URL pattern constructor-string form with only
// literal characters and "*". A missing, empty or "/" path means any path; query and fragment are
// always any.
class FetchPattern {
 public:
  static std::expected<FetchPattern, std::string> compile(std::string_view pattern);
  bool matches(const WebAddress& address) const;

 private:
  std::string scheme_;
  std::string host_;
  std::string path_;
};

// A compiled UrlScope of the fetch service.
class FetchScope {
 public:
  static std::expected<FetchScope, std::string> compile(const UrlScope& scope);
  bool allows(std::string_view url) const;

 private:
  std::vector<FetchPattern> allow_;
  std::vector<FetchPattern> deny_;
};

// A compiled UrlScope of the opener: wildcard patterns over the whole address text.
class OpenerScope {
 public:
  static std::expected<OpenerScope, std::string> compile(const UrlScope& scope);
  bool allows(std::string_view url) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

}  // namespace tuvimo::context::access
