#pragma once
// The music-search service's reply: the hits and, of each, only its cover address.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::game_detection {

struct ItunesTrack {
  std::optional<std::string> artworkUrl100;
};

struct ItunesResponse {
  std::vector<ItunesTrack> results;
};

// None for any reply that is not such JSON. Skipped values are read without recursion; nesting
// deeper than kMaxReplyDepth makes the reply unreadable.
inline constexpr std::size_t kMaxReplyDepth = 512;
std::optional<ItunesResponse> read_artwork_reply(std::string_view body);

}  // namespace tuvimo::game_detection
