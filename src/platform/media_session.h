#pragma once
// The system's now-playing media sessions: the players that publish their playback to the
// desktop. Shaped after the global media transport controls: a manager obtained once through an
// asynchronous request, a current session, and the list of all sessions.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvimo::platform {

// A failed platform call: a 32-bit result code and the system's message for it.
struct MediaError {
  std::uint32_t code = 0;
  std::string message;
};

// Playback status codes: 0 closed, 1 opened, 2 changing, 3 stopped, 4 playing, 5 paused.
// Timeline values in 100-ns units; `last_updated` counts from 1601-01-01 UTC.
struct MediaTimeline {
  std::optional<std::int64_t> position;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
  std::optional<std::int64_t> last_updated;
};

class MediaThumbnail {
 public:
  virtual ~MediaThumbnail() = default;
  // Size in bytes of the opened stream; none when it cannot be opened in time.
  virtual std::optional<std::uint64_t> size() = 0;
  // Loads `size` bytes; none on failure.
  virtual std::optional<std::vector<std::uint8_t>> read(std::uint64_t size) = 0;
};

// Text properties as read; a failed read is an error, trimming is the caller's.
struct MediaProperties {
  std::expected<std::string, MediaError> title = std::unexpected(MediaError{});
  std::expected<std::string, MediaError> subtitle = std::unexpected(MediaError{});
  std::expected<std::string, MediaError> artist = std::unexpected(MediaError{});
  std::expected<std::string, MediaError> album_artist = std::unexpected(MediaError{});
  std::shared_ptr<MediaThumbnail> thumbnail;
};

class MediaSession {
 public:
  virtual ~MediaSession() = default;
  virtual std::expected<std::string, MediaError> source_app_id() = 0;
  virtual std::expected<int, MediaError> playback_status() = 0;
  // Error when the timeline cannot be read at all.
  virtual std::expected<MediaTimeline, MediaError> timeline() = 0;
  // None when the properties do not arrive within about 3 s.
  virtual std::optional<MediaProperties> media_properties() = 0;
};

class MediaSessionManager {
 public:
  virtual ~MediaSessionManager() = default;
  // Called once at the start of every worker run.
  virtual void begin_run() {}
  // None (no error) when there is no current session.
  virtual std::expected<std::shared_ptr<MediaSession>, MediaError> current_session() = 0;
  // All sessions; entries may be null (a session that cannot be fetched).
  virtual std::expected<std::vector<std::shared_ptr<MediaSession>>, MediaError> sessions() = 0;
};

// The asynchronous request for the manager. Status: 0 started, 1 completed, 2 canceled, 3 error.
class ManagerRequest {
 public:
  virtual ~ManagerRequest() = default;
  // `done` may be called on any thread, at most once, possibly before this returns.
  virtual std::expected<void, MediaError> on_completed(std::function<void()> done) = 0;
  virtual std::optional<int> status() = 0;
  virtual std::expected<std::shared_ptr<MediaSessionManager>, MediaError> results() = 0;
};

class MediaSessions {
 public:
  virtual ~MediaSessions() = default;
  // Prepares the calling thread; 0x80010106 (already prepared another way) counts as success.
  virtual std::expected<void, MediaError> init_thread() = 0;
  virtual std::expected<std::unique_ptr<ManagerRequest>, MediaError> request_manager() = 0;
};

// MPRIS players on the session bus.
std::unique_ptr<MediaSessions> make_system_media_sessions();

}  // namespace tuvimo::platform
