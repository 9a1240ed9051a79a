#pragma once
// URL parsing for deep links, after the WHATWG URL standard for schemes without special rules
// (such as "tuvimo:"): the scheme in lower case, the text percent-encoded where the standard
// encodes it, dot segments of the path resolved. Host names of such schemes keep their case.

#include <optional>
#include <string>
#include <string_view>

namespace tuvimo::framework::services {

struct ParsedUrl {
  std::string scheme;      // lower case, without ":"
  std::string serialized;  // the normalised form
};

// Nothing when the text is not an absolute URL. Special schemes (http, https, ws, wss, ftp,
// file) parse to their scheme; their serialized form is only the text with the scheme lowered.
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace tuvimo::framework::services
