#include "game_detection/media_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "game_detection/artwork_reply.h"
#include "game_detection/text.h"

namespace tuvimo::game_detection {
namespace {

constexpr std::array<std::string_view, 6> kPlaceholderTitles = {"unknown",  "unknown track", "unknown title",
                                                                "no title", "untitled",      "без названия"};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::optional<double> seconds(const std::optional<std::int64_t>& units) {
  if (!units) return std::nullopt;
  return static_cast<double>(*units) / 10'000'000.0;
}

}  // namespace

bool is_meaningful_title(const std::string& title) {
  const std::string text = to_lower(trim(title));
  if (text.empty()) return false;
  for (std::string_view placeholder : kPlaceholderTitles) {
    if (text == placeholder) return false;
    if (text.size() >= placeholder.size() + 2 && text.starts_with(placeholder) &&
        std::string_view(text).substr(placeholder.size(), 2) == " -") {
      return false;
    }
  }
  return true;
}

std::string player_name_for(const std::string& source_app_id) {
  const std::string id = to_lower(source_app_id);
  if (contains(id, "spotify")) return "Spotify";
  if (contains(id, "chrome")) return "Google Chrome";
  if (contains(id, "msedge") || contains(id, "microsoftedge")) return "Microsoft Edge";
  if (contains(id, "firefox")) return "Mozilla Firefox";
  if (contains(id, "opera")) return "Opera";
  if (contains(id, "brave")) return "Brave";
  if (contains(id, "vivaldi")) return "Vivaldi";
  if (contains(id, "yandex") && contains(id, "browser")) return "Yandex Browser";
  if (contains(id, "yandex") && contains(id, "music")) return "Яндекс Музыка";
  if (contains(id, "apple") && contains(id, "music")) return "Apple Music";
  if (contains(id, "vk")) return "VK Музыка";
  if (contains(id, "tidal")) return "TIDAL";
  if (contains(id, "deezer")) return "Deezer";
  if (contains(id, "soundcloud")) return "SoundCloud";
  if (contains(id, "voicy")) return "Voicy";
  const std::size_t bang = source_app_id.rfind('!');
  return bang == std::string::npos ? source_app_id : source_app_id.substr(bang + 1);
}

std::optional<std::string> optional_trimmed_text(const std::expected<std::string, platform::MediaError>& read) {
  if (!read) return std::nullopt;
  std::string text = trim(valid_utf8(*read));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string image_data_url(const std::vector<std::uint8_t>& bytes) {
  const bool png = bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47;
  return std::string("data:") + (png ? "image/png" : "image/jpeg") + ";base64," + base64(bytes);
}

std::string artwork_search_url(const std::string& base, const std::string& term) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/search?term=" + form_encode(term) + "&limit=1&entity=song";
}

std::optional<MediaSessionInfo> MediaReader::describe_media_session(
    const std::shared_ptr<platform::MediaSession>& session) {
  if (!session) return std::nullopt;
  auto code = session->playback_status();
  if (!code) return std::nullopt;
  MediaSessionInfo info;
  info.playback_status = *code == 4 ? "playing" : *code == 5 ? "paused" : *code == 3 ? "stopped" : "unknown";
  info.status_rank = *code == 4 ? 3 : *code == 5 ? 2 : *code == 3 ? 1 : 0;

  if (auto timeline = session->timeline()) {
    double elapsed = 0;
    if (info.playback_status == "playing" && timeline->last_updated && *timeline->last_updated > 0) {
      elapsed = std::max<double>(static_cast<double>(clock_.now_filetime() - *timeline->last_updated), 0) / 1e7;
    }
    if (timeline->end) {
      const std::int64_t start = timeline->start.value_or(0);
      info.duration = std::max(*seconds(*timeline->end - start), 0.0);
      if (timeline->position) {
        info.position = std::min(std::max(*seconds(*timeline->position - start), 0.0) + elapsed, *info.duration);
      }
    }
  }
  auto id = session->source_app_id();
  info.source_app_id = id ? valid_utf8(*id) : "Unknown";
  info.player_name = player_name_for(info.source_app_id);
  info.session = session;
  return info;
}

std::string MediaReader::track_key(const std::string& player, const std::optional<std::string>& title,
                                   const std::optional<std::string>& artist, double duration) {
  char buffer[64];
  const double tenths = std::round(duration * 10) / 10;
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, tenths);
  const std::string number = ec == std::errc() ? std::string(buffer, end) : std::string();
  return to_lower(trim(player)) + "|" + (title ? to_lower(trim(*title)) : "") + "|" +
         (artist ? to_lower(trim(*artist)) : "") + "|" + number;
}

std::optional<double> MediaReader::smooth_position(const std::string& player, const std::optional<std::string>& title,
                                                   const std::optional<std::string>& artist, double position,
                                                   double duration) {
  const double reported = std::max(position, 0.0);
  const double limit = std::max(duration, 0.0);
  const std::string key = track_key(player, title, artist, duration);
  const double now = clock_.now_seconds();
  std::lock_guard lock(history_mutex_);
  if (position_history_.size() > kMaxPositionHistory) position_history_.clear();
  double result = reported;
  if (auto it = position_history_.find(key); it != position_history_.end() && it->second.position - reported <= 3.0) {
    const double predicted = it->second.position + std::min(std::max(now - it->second.at, 0.0), 10.0);
    result = std::max(reported, std::min(predicted, limit));
  }
  result = std::min(result, limit);
  position_history_[key] = {result, now};
  return result;
}

std::size_t MediaReader::position_history_size() {
  std::lock_guard lock(history_mutex_);
  return position_history_.size();
}

void MediaReader::remember_position(const std::string& key, double position, double at) {
  std::lock_guard lock(history_mutex_);
  position_history_[key] = {position, at};
}

std::optional<TrackSlot> MediaReader::track_slot() {
  std::lock_guard lock(track_mutex_);
  return track_slot_;
}

void MediaReader::set_track_slot(TrackSlot slot) {
  std::lock_guard lock(track_mutex_);
  track_slot_ = std::move(slot);
}

std::size_t MediaReader::artwork_cache_size() {
  std::lock_guard lock(artwork_mutex_);
  return artwork_cache_.size();
}

void MediaReader::remember_artwork(const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(artwork_mutex_);
  if (artwork_cache_.size() >= kArtworkCacheLimit) artwork_cache_.clear();
  artwork_cache_[key] = std::move(value);
}

std::optional<NowPlaying> MediaReader::read_now_playing(const MediaSessionInfo& info) {
  auto details = read_session_media(info);
  if (!details) return std::nullopt;
  const bool titled = details->title && !is_blank(*details->title);
  const bool by_artist = details->artist && !is_blank(*details->artist);
  if (!titled && !by_artist) return std::nullopt;
  NowPlaying record;
  record.position = info.position;
  record.duration = info.duration;
  if (info.playback_status == "playing" && info.position && info.duration && *info.duration > 0) {
    record.position = smooth_position(info.player_name, details->title, details->artist, *info.position, *info.duration);
  }
  record.player = info.player_name;
  record.status = info.playback_status;
  record.title = std::move(details->title);
  record.artist = std::move(details->artist);
  record.cover = std::move(details->cover);
  return record;
}

std::optional<TrackDetails> MediaReader::read_session_media(const MediaSessionInfo& info) {
  const std::optional<TrackSlot> slot = track_slot();
  const std::uint64_t now = clock_.now_ms();

  if (slot && slot->source_app_id == info.source_app_id) {
    const std::uint64_t age = now > slot->read_at ? now - slot->read_at : 0;
    const bool complete = slot->details.title && slot->details.cover;
    bool reuse = age <= 59'999 && (complete || age <= 14'999);
    // A comparison with NaN is false, so it does not prevent reuse.
    if (reuse && slot->duration && info.duration && std::abs(*slot->duration - *info.duration) > 1.0) reuse = false;
    if (reuse && slot->position && info.position && *info.position <= 10.0 && *slot->position - *info.position >= 15.0) {
      reuse = false;
    }
    if (reuse) {
      {
        std::lock_guard lock(track_mutex_);
        if (track_slot_) {
          track_slot_->position = info.position;
          track_slot_->duration = info.duration;
        }
      }
      return slot->details;
    }
  }

  if (!info.session) return std::nullopt;
  std::optional<platform::MediaProperties> properties = info.session->media_properties();
  if (!properties) return std::nullopt;
  const auto t = optional_trimmed_text(properties->title);
  const auto s = optional_trimmed_text(properties->subtitle);
  const auto a = optional_trimmed_text(properties->artist);
  const auto aa = optional_trimmed_text(properties->album_artist);

  std::optional<std::string> title;
  if (t && ascii_iequal(*t, trim(info.player_name))) {
    title = (s && is_meaningful_title(*s)) ? *s : info.player_name;
  } else if (t && is_meaningful_title(*t)) {
    title = t;
  } else if (s && is_meaningful_title(*s)) {
    title = s;
  } else if (a || aa) {
    title = info.player_name;
  }
  std::optional<std::string> artist = a ? a : aa ? aa : (s && (!title || *s != *title)) ? s : std::nullopt;

  const bool titled = title && !trim(*title).empty();
  const bool by_artist = artist && !trim(*artist).empty();
  if (!titled && !by_artist) {
    if (slot) return slot->details;
    return std::nullopt;
  }

  std::optional<std::string> cover = thumbnail_data_url(properties->thumbnail);
  if (!cover && title) cover = lookup_artwork(*title, artist);

  TrackDetails details{title, artist, cover};
  set_track_slot(TrackSlot{info.duration, info.position, clock_.now_ms(), info.source_app_id, details});
  return details;
}

std::optional<std::string> MediaReader::thumbnail_data_url(const std::shared_ptr<platform::MediaThumbnail>& thumbnail) {
  if (!thumbnail) return std::nullopt;
  const std::optional<std::uint64_t> size = thumbnail->size();
  if (!size || *size == 0 || *size > kMaxThumbnailBytes) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = thumbnail->read(*size);
  if (!bytes) return std::nullopt;
  return image_data_url(*bytes);
}

std::optional<std::string> MediaReader::lookup_artwork(const std::string& title,
                                                       const std::optional<std::string>& artist) {
  const std::string key = to_lower(trim(title)) + "|" + (artist ? to_lower(trim(*artist)) : "");
  {
    std::lock_guard lock(artwork_mutex_);
    if (auto it = artwork_cache_.find(key); it != artwork_cache_.end()) return it->second;
  }
  const std::string term = (artist && !artist->empty()) ? *artist + " " + title : title;
  std::optional<std::string> found;
  if (http_ && !artwork_base_.empty()) {
    if (auto body = http_->get(artwork_search_url(artwork_base_, term), std::chrono::milliseconds(1200))) {
      if (auto reply = read_artwork_reply(*body); reply && !reply->results.empty() && reply->results[0].artworkUrl100) {
        found = *reply->results[0].artworkUrl100;
        replace_all(*found, "100x100bb", "512x512bb");
      }
    }
  }
  remember_artwork(key, found);
  return found;
}

}  // namespace tuvimo::game_detection
