#pragma once
// Limits on what a page may send the bridge, checked on the text before anything is built of it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tuvimo::framework {

// The most a single message from a page may hold, checked before it is parsed: above the largest
// argument the commands take (byte arguments travel as base64 text).
inline constexpr std::size_t kMaxMessageChars = 256u * 1024 * 1024;
// The largest byte argument a page may send ahead of its call over its document's lane: what a
// message reaches with it inline, as base64. What one document's uploads not yet claimed by their
// calls may hold in all, and how long one waits for its call (which follows it at once: the time
// only has to outlast a busy main thread).
inline constexpr std::size_t kMaxUploadBytes = kMaxMessageChars / 4 * 3;
inline constexpr std::size_t kMaxHeldUploadBytes = 2 * kMaxUploadBytes;
inline constexpr std::chrono::seconds kUploadLifetime{30};
// The deepest nesting a message may have; no real command comes near it, and nothing recursive
// (copies, serialisation) ever meets more.
inline constexpr int kMaxMessageDepth = 256;

// The most listeners one page may hold for one event, and in all: far above what the client
// registers, and a bound on what a page that registers in a loop can make the shell keep.
inline constexpr std::size_t kMaxListenersPerEvent = 1000;
inline constexpr std::size_t kMaxListenersPerPage = 10000;
// The longest event name a listener may keep.
inline constexpr std::size_t kMaxEventNameChars = 256;

// Whether a JSON text nests arrays and objects deeper than `limit`; a scan of the text that
// builds nothing.
bool nested_deeper_than(std::string_view text, int limit);

// The numeric `id` and the `cmd` of a message's top level, read without building a tree; what
// precedes a nesting beyond `limit` or the end of the text is read. For refusing a message that
// will not be parsed.
struct MessageHead {
  std::optional<std::int64_t> id;
  std::string cmd;
};
MessageHead read_message_head(std::string_view text, int limit);

}  // namespace tuvimo::framework
