#pragma once
// Text rules of activity detection: full Unicode case mapping and White_Space trimming (ICU),
// and the byte-wise comparisons the detection's orders use.

#include <string>
#include <string_view>

namespace tuvimo::game_detection {

// Invalid UTF-8 becomes U+FFFD.
std::string valid_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);
// Full lower-case mapping of the whole text, context rules included (final sigma).
std::string to_lower(std::string_view text);
// Trims characters with the Unicode White_Space property at both ends.
std::string trim(std::string_view text);
bool is_blank(std::string_view text);
// Same length and equal after folding ASCII A-Z only.
bool ascii_iequal(std::string_view a, std::string_view b);
// Each white-space separated piece: its first character upper-cased (full mapping, one may become
// several), every further one lower-cased on its own.
std::string capitalise_words(std::string_view text);

}  // namespace tuvimo::game_detection

namespace tuvimo::game_detection {
// At most `units` UTF-16 code units of the text; a surrogate pair cut in half becomes U+FFFD.
std::string truncate_utf16(std::string_view text, int units);
}  // namespace tuvimo::game_detection
