#pragma once
// The one reader for JSON that comes from outside the process: a page's messages, update hosts,
// crash-report files, answers of other programs and web services. The text is checked against a
// size and a nesting limit before anything is built of it, so nothing recursive (copies,
// serialisation, destruction) ever meets a tree deeper than the limit.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/ipc/message_limits.h"

namespace tuvimo::framework {

struct OutsideJsonLimits {
  std::size_t max_chars = kMaxMessageChars;
  int max_depth = kMaxMessageDepth;
};

// Why `text` may not be parsed ("larger than N characters", "nested deeper than N levels"), or
// nothing when it may. For readers that walk the text themselves (SAX).
std::optional<std::string> outside_json_refusal(std::string_view text, const OutsideJsonLimits& limits = {});

// The text with every escaped UTF-16 surrogate that has no partner (`\ud800` alone) written as
// U+FFFD, the way an unpaired surrogate in the page's own strings reaches the shell; nothing when
// the text has none. JSON.stringify writes lone surrogates as such escapes, which a strict parser
// refuses.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

// Parses `text` within the limits; lone escaped surrogates read as U+FFFD. The error says why:
// one of the refusals above, or "not valid JSON".
std::expected<nlohmann::json, std::string> read_outside_json(std::string_view text, const OutsideJsonLimits& limits = {},
                                                             const nlohmann::json::parser_callback_t& callback = nullptr);

}  // namespace tuvimo::framework
