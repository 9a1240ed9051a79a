#include "context/access/url_scopes.h"

#include <charconv>

namespace tuvimo::context::access {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A host name we can compare byte for byte with the patterns: plain ASCII without the characters
// a URL parser would decode, reject or read as structure.
bool plain_host(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view(" #%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

bool is_single_dot(std::string_view segment) { return segment == "." || lower(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  std::string s = lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Resolves "." and ".." segments as the URL standard does; `path` begins with "/" or is empty.
std::string normalize_path(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> segments;
  std::string_view rest = path.substr(1);
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> entry_pattern(const Json& entry, bool bare_text_allowed) {
  if (entry.is_object()) {
    auto it = entry.find("url");
    if (it != entry.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  if (bare_text_allowed && entry.is_string()) return entry.get<std::string>();
  return std::nullopt;
}

}  // namespace

FetchHosts default_fetch_hosts() {
  auto domain = [](std::string name) {
    return FetchHosts::Domain{name, "api." + name, "app." + name, "updates." + name, "media." + name};
  };
  return FetchHosts{domain("tuvimo.app"), domain("tuvimo.ru"), "s3.tuvimo-storage.net", "cdn.tuvimo-storage.net"};
}

std::vector<std::string> http_fetch_patterns(const FetchHosts& hosts) {
  auto https = [](const std::string& host, std::string_view path = {}) { return "https://" + host + std::string(path); };
  std::vector<std::string> out;
  for (int which = 0; which < 2; ++which) {
    const FetchHosts::Domain& d = which == 0 ? hosts.first : hosts.second;
    const std::string any_subdomain = "*." + d.domain;
    out.push_back(https(d.api));
    out.push_back(https(d.api, "/*"));
    out.push_back(https(any_subdomain));
    out.push_back(https(any_subdomain, "/*"));
    out.push_back(https(d.web_app));
    out.push_back(https(d.web_app, "/*"));
    out.push_back(https(d.updates));
    out.push_back(https(d.updates, "/*"));
    if (which == 0) out.push_back(https(d.domain, "/updates/*"));  // the update manifest
    out.push_back(https(d.media, "/*"));
  }
  out.push_back(https(hosts.object_store_1, "/*"));
  out.push_back(https(hosts.object_store_2, "/*"));
  return out;
}

std::vector<std::string> opener_patterns() { return {"mailto:*", "tel:*", "http://*", "https://*"}; }

std::vector<Json> url_entries(const std::vector<std::string>& patterns) {
  std::vector<Json> out;
  out.reserve(patterns.size());
  for (const std::string& pattern : patterns) out.push_back(Json{{"url", pattern}});
  return out;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<WebAddress> parse_web_address(std::string_view url) {
  for (unsigned char c : url) {
    if (is_control(c)) return std::nullopt;
  }
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  WebAddress out;
  out.scheme = lower(url.substr(0, colon));
  if (out.scheme != "https" && out.scheme != "http") return std::nullopt;

  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::size_t authority_end = rest.find_first_of("/?#\\");
  if (authority_end != std::string_view::npos && rest[authority_end] == '\\') return std::nullopt;
  std::string_view authority = rest.substr(0, authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    for (char c : host.substr(1, host.size() - 2)) {
      bool hex = (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f');
      if (!hex && c != ':' && c != '.') return std::nullopt;
    }
  } else {
    std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos) {
      host = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    if (!plain_host(host)) return std::nullopt;
  }
  out.host = lower(host);

  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
    unsigned default_port = out.scheme == "https" ? 443 : 80;
    if (value != default_port) out.port = std::to_string(value);
  }

  std::string_view after_authority =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  std::string path(after_authority.substr(0, after_authority.find_first_of("?#")));
  for (char& c : path) {
    if (c == '\\') c = '/';  // as browsers read web addresses
  }
  out.path = normalize_path(path);
  return out;
}

std::expected<FetchPattern, std::string> FetchPattern::compile(std::string_view pattern) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("bad fetch pattern \"" + std::string(pattern) + "\": " + std::string(why));
  };
  std::size_t sep = pattern.find("://");
  if (sep == std::string_view::npos || !valid_scheme(pattern.substr(0, sep))) return fail("no scheme");
  FetchPattern out;
  out.scheme_ = lower(pattern.substr(0, sep));
  std::string_view rest = pattern.substr(sep + 3);
  std::size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // Only literal text and "*": no ports, credentials, groups, modifiers, queries or fragments.
  constexpr std::string_view kSyntax = ":@?#()[]{}+\\ ";
  if (host.empty() || host.find_first_of(kSyntax) != std::string_view::npos) return fail("unsupported host");
  if (path.find_first_of(kSyntax) != std::string_view::npos) return fail("unsupported path");
  for (unsigned char c : rest) {
    if (c <= 0x20 || c >= 0x7F) return fail("not plain ASCII");
  }
  out.host_ = lower(host);
  out.path_ = (path.empty() || path == "/") ? "*" : std::string(path);
  return out;
}

bool FetchPattern::matches(const WebAddress& address) const {
  return address.scheme == scheme_ && address.port.empty() && wildcard_match(host_, address.host) &&
         wildcard_match(path_, address.path);
}

std::expected<FetchScope, std::string> FetchScope::compile(const UrlScope& scope) {
  FetchScope out;
  for (auto [entries, into] : {std::pair{&scope.allow, &out.allow_}, std::pair{&scope.deny, &out.deny_}}) {
    for (const Json& entry : *entries) {
      std::optional<std::string> text = entry_pattern(entry, true);
      if (!text) return std::unexpected("bad fetch scope entry " + entry.dump());
      auto pattern = FetchPattern::compile(*text);
      if (!pattern) return std::unexpected(pattern.error());
      into->push_back(std::move(*pattern));
    }
  }
  return out;
}

bool FetchScope::allows(std::string_view url) const {
  std::optional<WebAddress> address = parse_web_address(url);
  if (!address) return false;
  auto any = [&](const std::vector<FetchPattern>& patterns) {
    for (const FetchPattern& p : patterns) {
      if (p.matches(*address)) return true;
    }
    return false;
  };
  return any(allow_) && !any(deny_);
}

std::expected<OpenerScope, std::string> OpenerScope::compile(const UrlScope& scope) {
  OpenerScope out;
  for (auto [entries, into] : {std::pair{&scope.allow, &out.allow_}, std::pair{&scope.deny, &out.deny_}}) {
    for (const Json& entry : *entries) {
      std::optional<std::string> text = entry_pattern(entry, false);
      if (!text) return std::unexpected("bad opener scope entry " + entry.dump());
      into->push_back(std::move(*text));
    }
  }
  return out;
}

bool OpenerScope::allows(std::string_view url) const {
  auto any = [&](const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) {
      if (wildcard_match(p, url)) return true;
    }
    return false;
  };
  return any(allow_) && !any(deny_);
}

}  // namespace tuvimo::context::access
