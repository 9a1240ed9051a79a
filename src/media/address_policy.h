#pragma once
// Which addresses the shell may download from: the written form of the URL (https, no
// credentials, port 443, a host) and, after resolution, every network address (public only).

#include <optional>
#include <string>
#include <string_view>

#include "platform/name_resolver.h"

namespace tuvimo::media {

inline constexpr char kUrlRefused[] = "Only HTTPS URLs to public hosts are allowed";
inline constexpr char kAddressRefused[] = "Only public download addresses are allowed";

struct ParsedUrl {
  std::string url;   // normalised form, as requested
  std::string host;  // lower-case, without the brackets of an IPv6 literal
};

// The URL parsed and normalised, when it passes the form policy.
std::optional<ParsedUrl> parse_download_url(std::string_view text);
bool is_allowed_download_url(std::string_view text);

bool is_public_ip(const platform::SocketAddress& address);

}  // namespace tuvimo::media
