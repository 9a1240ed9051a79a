#include "game_detection/activity.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "game_detection/text.h"

namespace tuvimo::game_detection {
namespace {

bool has_title(const Activity& a) { return a.track_title && !is_blank(*a.track_title); }

std::string quote(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string number(double value) {
  if (!std::isfinite(value)) return "null";
  return nlohmann::json(value).dump();
}

}  // namespace

bool compare_activities(const Activity& a, const Activity& b) {
  const bool a_listening = a.activity_type == "listening";
  const bool b_listening = b.activity_type == "listening";
  if (a_listening != b_listening) return a_listening;
  if (a_listening) {
    const bool a_titled = has_title(a);
    const bool b_titled = has_title(b);
    if (a_titled != b_titled) return a_titled;
    // The title as stored, untrimmed.
    const std::string a_text = to_lower(a_titled ? *a.track_title : a.activity_name);
    const std::string b_text = to_lower(b_titled ? *b.track_title : b.activity_name);
    if (a_text != b_text) return a_text < b_text;
    return to_lower(a.activity_name) < to_lower(b.activity_name);
  }
  if (a.started_at != b.started_at) {
    if (!a.started_at) return false;
    if (!b.started_at) return true;
    return *a.started_at < *b.started_at;
  }
  return to_lower(a.activity_name) < to_lower(b.activity_name);
}

std::string activities_json(const std::vector<Activity>& activities) {
  std::string out = "[";
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const Activity& a = activities[i];
    if (i) out += ',';
    out += "{\"activity_type\":" + quote(a.activity_type);
    out += ",\"activity_name\":" + quote(a.activity_name);
    out += ",\"started_at\":" + (a.started_at ? std::to_string(*a.started_at) : std::string("null"));
    if (a.icon) out += ",\"icon\":" + quote(*a.icon);
    if (a.track_title) out += ",\"track_title\":" + quote(*a.track_title);
    if (a.artist) out += ",\"artist\":" + quote(*a.artist);
    if (a.position_sec) out += ",\"position_sec\":" + number(*a.position_sec);
    if (a.duration_sec) out += ",\"duration_sec\":" + number(*a.duration_sec);
    if (a.cover) out += ",\"cover\":" + quote(*a.cover);
    if (a.playback_status) out += ",\"playback_status\":" + quote(*a.playback_status);
    out += '}';
  }
  return out + "]";
}

std::string running_apps_json(const std::vector<RunningApp>& apps) {
  std::string out = "[";
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (i) out += ',';
    out += "{\"exe_name\":" + quote(apps[i].exe_name) + ",\"display_name\":" + quote(apps[i].display_name);
    if (apps[i].icon) out += ",\"icon\":" + quote(*apps[i].icon);
    out += '}';
  }
  return out + "]";
}

}  // namespace tuvimo::game_detection
