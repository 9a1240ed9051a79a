// Addresses the page asks the HTTP fetch service for, against the build's allow-list; the input's
// first line may also be a pattern of its own.
#include "context/access/url_scopes.h"
#include "fuzz_support.h"

using namespace tuvimo::context::access;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FetchScope scope = *FetchScope::compile({url_entries(http_fetch_patterns(default_fetch_hosts())), {}});
  const std::string_view text = tuvimo::fuzz::text_of(data, size);
  (void)scope.allows(text);
  if (auto address = parse_web_address(text)) FUZZ_CHECK(!address->path.empty() && address->path[0] == '/');
  const std::size_t line = text.find('\n');
  if (line != std::string_view::npos) {
    if (auto pattern = FetchPattern::compile(text.substr(0, line))) {
      if (auto address = parse_web_address(text.substr(line + 1))) (void)pattern->matches(*address);
    }
    (void)wildcard_match(text.substr(0, line), text.substr(line + 1));
  }
  return 0;
}
