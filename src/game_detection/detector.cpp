#include "game_detection/detector.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "game_detection/game_names.h"
#include "game_detection/text.h"
#include "platform/thread_with_stack.h"

namespace tuvimo::game_detection {
namespace {

constexpr std::uint32_t kChangedMode = 0x80010106;
constexpr std::size_t kWorkerStackBytes = 2 * 1024 * 1024;

std::uint64_t age(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// A cached playing track answers where it has got to since it was read: the page compares each
// position with the one it published last, and would take a position held still for a seek.
NowPlaying played_on(NowPlaying record, std::uint64_t age_ms) {
  if (record.status != "playing" || !record.position) return record;
  double at = *record.position + static_cast<double>(age_ms) / 1000.0;
  if (record.duration) at = std::min(at, *record.duration);
  record.position = at;
  return record;
}

WorkerOutcome failure(std::string text) { return {WorkerOutcome::Kind::Failure, std::nullopt, std::move(text)}; }

bool usable(const std::optional<NowPlaying>& record) {
  return record && ((record->title && !is_blank(*record->title)) || (record->artist && !is_blank(*record->artist)));
}

bool is_web_browser(const std::string& player) {
  const std::string lowered = to_lower(player);
  for (const char* browser : {"chrome", "edge", "firefox", "opera", "brave", "vivaldi"}) {
    if (lowered.find(browser) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string describe_error(const platform::MediaError& error) {
  char code[11];
  std::snprintf(code, sizeof code, "0x%08X", error.code);
  std::string message = error.message;
  if (message.empty() && error.code == 0) message = "The operation completed successfully.";
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\t')) {
    message.pop_back();
  }
  return std::string("Error { code: HRESULT(") + code + "), message: \"" + message + "\" }";
}

// Written key by key: the answer's key order is part of it, and a JSON object would sort them.
std::string smtc_health_json(const SmtcHealth& health) {
  const auto text = [](const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  std::string out = "{\"disabled\":" + text(health.disabled);
  out += ",\"disabled_until_ms\":" + (health.disabled_until_ms ? text(*health.disabled_until_ms) : std::string("null"));
  out += ",\"consecutive_failures\":" + text(health.consecutive_failures);
  out += ",\"last_error\":" + (health.last_error ? text(*health.last_error) : std::string("null"));
  return out + "}";
}

std::string pretty_exe_name(const std::string& lowered) {
  std::string stem = trim(strip_exe_suffix(lowered));
  if (stem.empty()) return lowered;
  std::replace(stem.begin(), stem.end(), '_', ' ');
  std::replace(stem.begin(), stem.end(), '-', ' ');
  std::string pretty = capitalise_words(stem);
  return pretty.empty() ? lowered : pretty;
}

ActivityDetector::ActivityDetector(DetectionPlatform platform)
    : platform_(std::move(platform)),
      clock_(*platform_.clock),
      reader_(*platform_.clock, platform_.artwork_http, platform_.artwork_search_base) {}

std::optional<std::string> ActivityDetector::process_icon_data_url(const platform::ProcessEntry& process,
                                                                   bool has_window) {
  const std::optional<std::string>& path = process.exe_path;
  if (!path || path->empty() || !is_valid_utf8(*path)) return std::nullopt;
  const ProcessKey key{process.pid, process.start_time};
  {
    std::lock_guard lock(icon_mutex_);
    if (auto it = icon_cache_.find(key); it != icon_cache_.end()) return it->second;
  }
  std::optional<std::string> icon;
  if (platform_.windows) {
    if (auto png = platform_.windows->icon_png_base64(*path, process.pid)) icon = "data:image/png;base64," + *png;
  }
  if (!icon && !has_window) return icon;
  std::lock_guard lock(icon_mutex_);
  if (icon_cache_.size() < kIconCacheLimit || icon_cache_.contains(key)) icon_cache_[key] = icon;
  return icon;
}

void ActivityDetector::forget_icons_except(const std::vector<platform::ProcessEntry>& running) {
  std::set<ProcessKey> alive;
  for (const platform::ProcessEntry& process : running) alive.insert({process.pid, process.start_time});
  std::lock_guard lock(icon_mutex_);
  std::erase_if(icon_cache_, [&](const auto& entry) { return !alive.contains(entry.first); });
}

bool ActivityDetector::keeps_now_playing(const NowPlaying& record) {
  const std::string t = trim(record.title.value_or(""));
  const std::string a = trim(record.artist.value_or(""));
  const std::string& p = record.player;
  if (t.empty()) return false;
  if (record.position && record.duration) return true;
  if (ascii_iequal(t, p)) {
    if (a.empty() || ascii_iequal(a, p)) return is_web_browser(p);
    return true;
  }
  return !(!a.empty() && ascii_iequal(a, p));
}

std::vector<Activity> ActivityDetector::detect_activities(const std::optional<CustomNames>& custom) {
  std::vector<platform::ProcessEntry> processes;
  if (platform_.processes) processes = platform_.processes->snapshot();
  forget_icons_except(processes);
  const NameTable& games = game_names();
  const NameTable& players = media_player_names();

  std::vector<Activity> playing;
  std::vector<Activity> listening;
  std::unordered_set<std::string> seen_games;
  std::unordered_set<std::string> seen_players;
  for (const platform::ProcessEntry& process : processes) {
    const std::string lowered = to_lower(valid_utf8(process.name));
    std::optional<std::string> game = find_display_name(games, lowered);
    if (!game && custom && !custom->empty()) game = find_display_name(*custom, lowered);
    if (game && seen_games.insert(*game).second) {
      playing.push_back(Activity::of("playing", *game, process.start_time, process_icon_data_url(process, false)));
    }
    if (auto player = find_display_name(players, lowered); player && seen_players.insert(*player).second) {
      listening.push_back(
          Activity::of("listening", *player, process.start_time, process_icon_data_url(process, false)));
    }
  }

  if (std::optional<NowPlaying> record = now_playing_through_gate(); record && keeps_now_playing(*record)) {
    Activity entry = Activity::of("listening", record->player);
    auto same = std::find_if(listening.begin(), listening.end(),
                             [&](const Activity& a) { return a.activity_name == record->player; });
    if (same != listening.end()) entry.icon = same->icon;
    std::erase_if(listening, [&](const Activity& a) { return a.activity_name == record->player; });
    entry.track_title = record->title;
    entry.artist = record->artist;
    entry.position_sec = record->position;
    entry.duration_sec = record->duration;
    entry.cover = record->cover;
    entry.playback_status = record->status;
    listening.insert(listening.begin(), std::move(entry));
  }

  std::vector<Activity> result = std::move(playing);
  result.insert(result.end(), std::make_move_iterator(listening.begin()), std::make_move_iterator(listening.end()));
  std::stable_sort(result.begin(), result.end(), compare_activities);
  return result;
}

std::optional<NowPlaying> ActivityDetector::now_playing_through_gate() {
  std::optional<NowPlaying> cached;
  {
    std::lock_guard lock(state_mutex_);
    const std::uint64_t now = clock_.now_ms();
    if (state_.worker_running && age(now, state_.worker_started_ms) > kWorkerStale) state_.worker_running = false;
    if (usable(state_.cached_now_playing) && age(now, state_.last_success_ms) <= kCachedRecordLife) {
      cached = played_on(*state_.cached_now_playing, age(now, state_.last_success_ms));
    }
    const bool due = now >= state_.disabled_until_ms && age(now, state_.last_attempt_ms) >= kWorkerInterval &&
                     !state_.worker_running;
    if (!due) return cached;
    state_.worker_running = true;
    state_.worker_started_ms = now;
    state_.last_attempt_ms = now;
  }

  std::optional<WorkerOutcome> outcome;
  auto ran = platform::run_on_thread_with_stack(kWorkerStackBytes, "tuvimo-smtc", [&] { outcome = smtc_worker(); });
  if (!ran && ran.error() == platform::ThreadFailure::CannotCreate) return cached;  // the 8 s rule clears the mark
  if (!ran || !outcome) outcome = failure("SMTC worker thread panicked");

  std::lock_guard lock(state_mutex_);
  const std::uint64_t now2 = clock_.now_ms();
  state_.worker_running = false;
  switch (outcome->kind) {
    case WorkerOutcome::Kind::Record:
      state_.cached_now_playing = outcome->record;
      state_.last_success_ms = now2;
      state_.consecutive_failures = 0;
      state_.disabled_until_ms = 0;
      state_.last_error.reset();
      return outcome->record;
    case WorkerOutcome::Kind::NoSession:
      state_.consecutive_failures = 0;
      state_.disabled_until_ms = 0;
      state_.last_error.reset();
      if (usable(state_.cached_now_playing) && age(now2, state_.last_success_ms) <= kNoSessionGrace) return cached;
      state_.cached_now_playing.reset();
      return std::nullopt;
    case WorkerOutcome::Kind::Failure:
      if (state_.consecutive_failures < UINT32_MAX) ++state_.consecutive_failures;
      state_.last_error = outcome->error;
      if (state_.consecutive_failures >= 3) state_.disabled_until_ms = now2 + kBackOff;
      return cached;
  }
  return cached;
}

SmtcHealth ActivityDetector::health() {
  std::lock_guard lock(state_mutex_);
  SmtcHealth health;
  health.disabled = state_.disabled_until_ms > clock_.now_ms();
  // The back-off time is told only while it holds.
  if (health.disabled) health.disabled_until_ms = state_.disabled_until_ms;
  health.consecutive_failures = state_.consecutive_failures;
  health.last_error = state_.last_error;
  return health;
}

WorkerOutcome ActivityDetector::smtc_worker() {
  platform::MediaSessions* media = platform_.media;
  if (!media) return {};
  if (auto init = media->init_thread(); !init && init.error().code != kChangedMode) {
    return failure("RoInitialize failed: " + describe_error(init.error()));
  }
  std::shared_ptr<platform::MediaSessionManager> manager;
  {
    std::lock_guard lock(manager_mutex_);
    manager = manager_;
  }
  if (!manager) {
    auto request = media->request_manager();
    if (!request) return failure("RequestAsync() failed: " + describe_error(request.error()));
    auto signal = std::make_shared<OneShot>();
    if (auto set = (*request)->on_completed([signal] { signal->fire(); }); !set) {
      return failure("SetCompleted failed: " + describe_error(set.error()));
    }
    if (!clock_.wait(*signal, std::chrono::milliseconds(5000))) return failure("RequestAsync timed out after 5000ms");
    const std::optional<int> status = (*request)->status();
    if (!status) return failure("RequestAsync returned no Status");
    if (*status != 1) {
      return failure("RequestAsync finished with non-Completed status: AsyncStatus(" + std::to_string(*status) + ")");
    }
    auto result = (*request)->results();
    if (!result) return failure("GetResults() failed: " + describe_error(result.error()));
    if (!*result) return failure("GetResults() failed: " + describe_error({}));
    manager = *result;
    std::lock_guard lock(manager_mutex_);
    manager_ = manager;
  }
  manager->begin_run();

  if (auto current = manager->current_session(); current && *current) {
    if (auto info = reader_.describe_media_session(*current)) {
      if (auto record = reader_.read_now_playing(*info)) return {WorkerOutcome::Kind::Record, std::move(record), {}};
    }
  }
  auto sessions = manager->sessions();
  if (!sessions) return failure("GetSessions() failed: " + describe_error(sessions.error()));

  std::string current_id;
  if (auto current = manager->current_session(); current && *current) {
    if (auto id = (*current)->source_app_id()) current_id = valid_utf8(*id);
  }
  std::vector<MediaSessionInfo> candidates;
  for (const auto& session : *sessions) {
    if (!session) continue;
    auto id = session->source_app_id();
    if ((id ? valid_utf8(*id) : std::string()) == current_id) continue;
    if (auto info = reader_.describe_media_session(session)) candidates.push_back(std::move(*info));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const MediaSessionInfo& a, const MediaSessionInfo& b) {
    if (a.status_rank != b.status_rank) return a.status_rank > b.status_rank;
    if (a.duration.has_value() != b.duration.has_value()) return a.duration.has_value();
    return a.player_name < b.player_name;  // unsigned bytes, a prefix first
  });
  for (const MediaSessionInfo& candidate : candidates) {
    if (auto record = reader_.read_now_playing(candidate)) return {WorkerOutcome::Kind::Record, std::move(record), {}};
  }
  return {};
}

std::vector<RunningApp> ActivityDetector::list_running_apps() {
  std::vector<platform::ProcessEntry> processes;
  if (platform_.processes) processes = platform_.processes->snapshot();
  forget_icons_except(processes);
  std::vector<platform::TopWindow> windows;
  if (platform_.windows) windows = platform_.windows->visible_windows();

  std::unordered_set<std::uint32_t> window_pids;
  std::unordered_map<std::uint32_t, std::string> window_titles;
  for (const platform::TopWindow& window : windows) {
    if (window.pid == 0) continue;
    window_pids.insert(window.pid);
    if (window_titles.contains(window.pid) || window.title.empty()) continue;
    std::string title = trim(truncate_utf16(window.title, 255));
    if (!title.empty()) window_titles.emplace(window.pid, std::move(title));
  }

  const NameTable& games = game_names();
  const NameTable& players = media_player_names();
  std::vector<RunningApp> apps;
  for (const platform::ProcessEntry& process : processes) {
    if (!window_pids.contains(process.pid)) continue;
    std::string lowered = to_lower(valid_utf8(process.name));
    if (!lowered.ends_with(".exe") && lowered.find('.') != std::string::npos) continue;
    std::string display;
    if (auto title = window_titles.find(process.pid); title != window_titles.end()) {
      display = title->second;
    } else if (auto game = games.find(lowered); game != games.end()) {
      display = game->second;
    } else if (auto player = players.find(lowered); player != players.end()) {
      display = player->second;
    } else {
      display = pretty_exe_name(lowered);
    }
    std::optional<std::string> icon = process_icon_data_url(process, true);
    apps.push_back({std::move(lowered), std::move(display), std::move(icon)});
  }
  std::stable_sort(apps.begin(), apps.end(),
                   [](const RunningApp& a, const RunningApp& b) { return a.display_name < b.display_name; });
  std::vector<RunningApp> kept;
  for (RunningApp& app : apps) {
    if (!kept.empty() && kept.back().exe_name == app.exe_name) continue;
    kept.push_back(std::move(app));
    if (kept.size() == kMaxRunningApps) break;
  }
  return kept;
}

}  // namespace tuvimo::game_detection
