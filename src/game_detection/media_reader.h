#pragma once
// Reading one media session: who plays, in which state and where in the track; then the track's
// title, artist and cover, with a one-entry reuse cache, a per-track memory of cover look-ups and
// a per-track memory of positions that smooths the players' coarse position reports.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "game_detection/activity.h"
#include "game_detection/clock.h"
#include "platform/artwork_http.h"
#include "platform/media_session.h"

namespace tuvimo::game_detection {

struct TrackDetails {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> cover;
};

struct TrackSlot {
  std::optional<double> duration;
  std::optional<double> position;
  std::uint64_t read_at = 0;
  std::string source_app_id;
  TrackDetails details;
};

bool is_meaningful_title(const std::string& title);
// The player name the source application id stands for.
std::string player_name_for(const std::string& source_app_id);
// Nothing for a failed read or a text blank after trimming; else the trimmed text.
std::optional<std::string> optional_trimmed_text(const std::expected<std::string, platform::MediaError>& read);
// "data:image/png;base64,…" for PNG bytes, otherwise image/jpeg.
std::string image_data_url(const std::vector<std::uint8_t>& bytes);

// The search address: base + "/search?term=…&limit=1&entity=song", form-encoded.
std::string artwork_search_url(const std::string& base, const std::string& term);

inline constexpr std::uint64_t kMaxThumbnailBytes = 1'200'000;
inline constexpr std::size_t kMaxPositionHistory = 500;
inline constexpr std::size_t kArtworkCacheLimit = 301;

class MediaReader {
 public:
  MediaReader(Clock& clock, platform::ArtworkHttp* http, std::string artwork_base)
      : clock_(clock), http_(http), artwork_base_(std::move(artwork_base)) {}

  std::optional<MediaSessionInfo> describe_media_session(const std::shared_ptr<platform::MediaSession>& session);
  std::optional<NowPlaying> read_now_playing(const MediaSessionInfo& info);
  std::optional<TrackDetails> read_session_media(const MediaSessionInfo& info);
  std::optional<std::string> lookup_artwork(const std::string& title, const std::optional<std::string>& artist);

  // Seen by tests.
  std::optional<double> smooth_position(const std::string& player, const std::optional<std::string>& title,
                                        const std::optional<std::string>& artist, double position, double duration);
  static std::string track_key(const std::string& player, const std::optional<std::string>& title,
                               const std::optional<std::string>& artist, double duration);
  std::size_t position_history_size();
  void remember_position(const std::string& key, double position, double at);
  std::optional<TrackSlot> track_slot();
  void set_track_slot(TrackSlot slot);
  std::size_t artwork_cache_size();
  void remember_artwork(const std::string& key, std::optional<std::string> value);

 private:
  std::optional<std::string> thumbnail_data_url(const std::shared_ptr<platform::MediaThumbnail>& thumbnail);

  Clock& clock_;
  platform::ArtworkHttp* http_;
  std::string artwork_base_;

  struct Reading {
    double position;
    double at;
  };
  std::mutex history_mutex_;
  std::unordered_map<std::string, Reading> position_history_;
  std::mutex track_mutex_;
  std::optional<TrackSlot> track_slot_;
  std::mutex artwork_mutex_;
  std::unordered_map<std::string, std::optional<std::string>> artwork_cache_;
};

}  // namespace tuvimo::game_detection
