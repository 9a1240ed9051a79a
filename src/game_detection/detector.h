#pragma once
// Activity detection: games and players among the running processes, the track the media
// sessions report (read by a worker thread behind a gate that limits, caches and backs off), and
// the list of running applications with a window. One detector lives for the process.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game_detection/activity.h"
#include "game_detection/clock.h"
#include "game_detection/media_reader.h"
#include "platform/app_windows.h"
#include "platform/artwork_http.h"
#include "platform/media_session.h"
#include "platform/process_list.h"

namespace tuvimo::game_detection {

using CustomNames = std::map<std::string, std::string>;

struct DetectionPlatform {
  platform::ProcessList* processes = nullptr;
  platform::AppWindows* windows = nullptr;
  platform::MediaSessions* media = nullptr;
  platform::ArtworkHttp* artwork_http = nullptr;
  Clock* clock = nullptr;
  std::string artwork_search_base;  // scheme and host of the music-search service
};

struct WorkerOutcome {
  enum class Kind { Record, NoSession, Failure } kind = Kind::NoSession;
  std::optional<NowPlaying> record;
  std::string error;
};

struct SmtcHealth {
  bool disabled = false;
  std::optional<std::uint64_t> disabled_until_ms;
  std::uint32_t consecutive_failures = 0;
  std::optional<std::string> last_error;
};
std::string smtc_health_json(const SmtcHealth& health);

inline constexpr std::uint64_t kWorkerInterval = 5000;
inline constexpr std::uint64_t kWorkerStale = 8000;
inline constexpr std::uint64_t kCachedRecordLife = 60000;
inline constexpr std::uint64_t kNoSessionGrace = 12000;
inline constexpr std::uint64_t kBackOff = 300000;
inline constexpr std::size_t kMaxRunningApps = 300;
inline constexpr std::size_t kIconCacheLimit = 160;

// The "Error { code: HRESULT(0x…), message: "…" }" rendering of a failed call.
std::string describe_error(const platform::MediaError& error);

// "my_cool-game.exe" gives "My Cool Game".
std::string pretty_exe_name(const std::string& lowered);

class ActivityDetector {
 public:
  explicit ActivityDetector(DetectionPlatform platform);

  std::vector<Activity> detect_activities(const std::optional<CustomNames>& custom);
  std::vector<RunningApp> list_running_apps();
  SmtcHealth health();

  // One run of the media-session worker on the calling thread.
  WorkerOutcome smtc_worker();
  // The icon of a process's windows as a PNG data URL. A miss is kept only for a process known to
  // have a window: one read before its window maps asks again next time.
  std::optional<std::string> process_icon_data_url(const platform::ProcessEntry& process, bool has_window);
  MediaReader& reader() { return reader_; }
  // Whether a merged now-playing record becomes an entry.
  static bool keeps_now_playing(const NowPlaying& record);

 private:
  std::optional<NowPlaying> now_playing_through_gate();

  DetectionPlatform platform_;
  Clock& clock_;
  MediaReader reader_;

  std::mutex manager_mutex_;
  std::shared_ptr<platform::MediaSessionManager> manager_;

  // Icons by process (id and start time, so a reused id starts afresh): Wine and Proton games
  // all run one preloader executable, each with its own window icon.
  using ProcessKey = std::pair<std::uint32_t, std::uint64_t>;
  void forget_icons_except(const std::vector<platform::ProcessEntry>& running);
  std::mutex icon_mutex_;
  std::map<ProcessKey, std::optional<std::string>> icon_cache_;

  struct SmtcState {
    bool worker_running = false;
    std::uint64_t worker_started_ms = 0;
    std::uint64_t last_attempt_ms = 0;
    std::uint64_t last_success_ms = 0;
    std::uint64_t disabled_until_ms = 0;
    std::optional<NowPlaying> cached_now_playing;
    std::optional<std::string> last_error;
    std::uint32_t consecutive_failures = 0;
  };
  std::mutex state_mutex_;
  SmtcState state_;
};

}  // namespace tuvimo::game_detection
