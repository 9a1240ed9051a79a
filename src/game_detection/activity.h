#pragma once
// The records of activity detection and their JSON forms.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_session.h"

namespace tuvimo::game_detection {

struct Activity {
  std::string activity_type;  // "playing" or "listening"
  std::string activity_name;
  std::optional<std::uint64_t> started_at;
  std::optional<std::string> icon;
  std::optional<std::string> track_title;
  std::optional<std::string> artist;
  std::optional<double> position_sec;
  std::optional<double> duration_sec;
  std::optional<std::string> cover;
  std::optional<std::string> playback_status;
  bool operator==(const Activity&) const = default;

  static Activity of(std::string type, std::string name, std::optional<std::uint64_t> started = std::nullopt,
                     std::optional<std::string> icon = std::nullopt) {
    Activity a;
    a.activity_type = std::move(type);
    a.activity_name = std::move(name);
    a.started_at = started;
    a.icon = std::move(icon);
    return a;
  }
};

struct RunningApp {
  std::string exe_name;
  std::string display_name;
  std::optional<std::string> icon;
  bool operator==(const RunningApp&) const = default;
};

// One described media session.
struct MediaSessionInfo {
  std::optional<double> position;
  std::optional<double> duration;
  std::string source_app_id;
  std::string player_name;
  std::string playback_status;
  std::uint32_t status_rank = 0;
  std::shared_ptr<platform::MediaSession> session;
};

struct NowPlaying {
  std::optional<double> position;
  std::optional<double> duration;
  std::string player;
  std::string status;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> cover;
  bool operator==(const NowPlaying&) const = default;
};

// The activity order: "listening" first (titled before untitled, then by lower-cased title or
// name); the others by start time, an absent one last, then by lower-cased name.
bool compare_activities(const Activity& a, const Activity& b);

// Compact JSON, keys in record order, unset optional keys left out, `started_at` always present.
std::string activities_json(const std::vector<Activity>& activities);
std::string running_apps_json(const std::vector<RunningApp>& apps);

}  // namespace tuvimo::game_detection
