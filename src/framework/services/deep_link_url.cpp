#include "framework/services/deep_link_url.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tuvimo::framework::services {
namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    constexpr std::array<std::uint32_t, 5> kMin{0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

enum class EncodeSet { C0Control, Fragment, Query, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // the C0 control set: controls and everything above "~"
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

std::string encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool single_dot(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }
bool double_dot(std::string_view segment) {
  if (segment.size() < 2 || segment.size() > 6) return false;
  std::string lower;
  for (char c : segment) lower += ascii_lower(c);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The path after the authority (or after "scheme:" when it begins with "/"), "/" separated.
std::vector<std::string> parse_path(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  path.remove_prefix(1);  // the leading "/"
  while (true) {
    const auto slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(segment, EncodeSet::Path));
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Host of a scheme without special rules: an opaque host, or an IPv6 address in brackets.
std::optional<std::string> parse_opaque_host(std::string_view host) {
  if (host.starts_with('[')) {
    if (host.size() < 3 || !host.ends_with(']')) return std::nullopt;
    std::string out = "[";
    for (char c : host.substr(1, host.size() - 2)) {
      const char l = ascii_lower(c);
      if (!(ascii_digit(l) || (l >= 'a' && l <= 'f') || l == ':' || l == '.')) return std::nullopt;
      out += l;
    }
    return out + "]";
  }
  constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  for (char c : host) {
    if (kForbidden.find(c) != std::string_view::npos) return std::nullopt;
  }
  return encode(host, EncodeSet::C0Control);
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view input) {
  if (!valid_utf8(input)) return std::nullopt;
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  std::string_view rest = text;

  if (rest.empty() || !ascii_alpha(rest.front())) return std::nullopt;
  std::size_t colon = 1;
  while (colon < rest.size() &&
         (ascii_alpha(rest[colon]) || ascii_digit(rest[colon]) || rest[colon] == '+' || rest[colon] == '-' ||
          rest[colon] == '.')) {
    ++colon;
  }
  if (colon >= rest.size() || rest[colon] != ':') return std::nullopt;
  ParsedUrl url;
  for (char c : rest.substr(0, colon)) url.scheme += ascii_lower(c);
  rest.remove_prefix(colon + 1);
  if (special_scheme(url.scheme)) {
    url.serialized = url.scheme + ":" + std::string(rest);
    return url;
  }

  std::optional<std::string> fragment;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  std::optional<std::string> query;
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    query = encode(rest.substr(question + 1), EncodeSet::Query);
    rest = rest.substr(0, question);
  }

  std::string out = url.scheme + ":";
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

    std::string userinfo;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view credentials = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      if (authority.empty()) return std::nullopt;  // credentials without a host
      const auto split = credentials.find(':');
      const std::string user = encode(credentials.substr(0, split), EncodeSet::Userinfo);
      const std::string password =
          split == std::string_view::npos ? std::string() : encode(credentials.substr(split + 1), EncodeSet::Userinfo);
      if (!user.empty() || !password.empty()) userinfo = user + (password.empty() ? "" : ":" + password) + "@";
    }
    // The port follows the last ":" outside brackets.
    std::string_view host = authority;
    std::string port;
    const auto bracket = authority.rfind(']');
    const auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
      host = authority.substr(0, port_colon);
      std::string_view digits = authority.substr(port_colon + 1);
      if (host.empty()) return std::nullopt;
      std::uint32_t value = 0;
      for (char c : digits) {
        if (!ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
      }
      if (!digits.empty()) port = ":" + std::to_string(value);
    }
    auto parsed_host = parse_opaque_host(host);
    if (!parsed_host) return std::nullopt;
    out += "//" + userinfo + *parsed_host + port;
    for (const auto& segment : parse_path(rest)) out += "/" + segment;
  } else if (rest.starts_with('/')) {
    const auto segments = parse_path(rest);
    // Without a host, a path beginning with an empty segment would read back as an authority.
    if (segments.size() > 1 && segments.front().empty()) out += "/.";
    for (const auto& segment : segments) out += "/" + segment;
  } else {
    out += encode(rest, EncodeSet::C0Control);  // an opaque path
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  url.serialized = std::move(out);
  return url;
}

}  // namespace tuvimo::framework::services
