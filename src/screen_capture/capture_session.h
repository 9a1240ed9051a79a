#pragma once
// The live capture session: the process's one slot, its start (build check, stop of the running
// session, source resolution, capture attempts with their fallbacks), its stop, and the
// acknowledgement of frame packets.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/ipc/invocation.h"
#include "platform/capture_binding.h"
#include "screen_capture/capture_end.h"
#include "screen_capture/frame_handler.h"

namespace tuvimo::screen_capture {

// The request of start_native_screen_capture, as its reader leaves it (not yet brought into range).
struct CaptureRequest {
  std::string session_id;
  std::string id;
  std::uint32_t fps = 30;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  std::uint8_t quality = 90;
  bool include_cursor = true;
  bool optimize_motion = false;
};

inline constexpr std::uint32_t kCaptureBuildThreshold = 19041;
inline constexpr const char* kBuildRefusal = "Нативный захват экрана требует Windows 10 2004 или новее";

// The build number is the build value's low 16 bits; flag bits above them are ignored.
constexpr std::uint32_t build_number(std::uint32_t build_value) { return build_value & 0xFFFF; }
bool capture_supported(const platform::CaptureBinding& binding);
// The refusal when the system cannot capture: its own reason, else the build check's text.
std::string capture_refusal(const platform::CaptureBinding& binding);

// "w:" and a window handle in unsigned decimal, or "m:" and a monitor's device name.
std::expected<platform::CaptureTarget, std::string> resolve_capture_source(platform::CaptureBinding& binding,
                                                                           std::string_view id);

class CaptureSessions {
 public:
  explicit CaptureSessions(platform::CaptureBinding& binding) : binding_(binding) {}
  ~CaptureSessions() { stop(); }
  CaptureSessions(const CaptureSessions&) = delete;
  CaptureSessions& operator=(const CaptureSessions&) = delete;

  bool supported() const { return capture_supported(binding_); }
  platform::CaptureBinding& binding() { return binding_; }

  // Blocks until the capture has begun or failed. Starts and stops run one at a time, so a capture
  // thread never outlives the session that can stop it.
  std::expected<void, std::string> start(const CaptureRequest& request, std::shared_ptr<framework::Channel> on_frame,
                                         EmitCaptureEnded emit);
  // Takes the session out of the slot and waits for its capture thread; nothing when none runs.
  void stop();
  // Clears the pending sequence of the named session; nothing else.
  void acknowledge(std::string_view session_id, std::uint32_t sequence);

  bool has_session() const;
  // The session's unacknowledged sequence (0: none pending, or no session).
  std::uint32_t pending_sequence() const;
  // Tests adjust what the frame handler gets (clock, processors, pool).
  std::function<void(HandlerSettings&)> adjust_handler;

 private:
  struct Session {
    std::string session_id;
    std::unique_ptr<platform::RunningCapture> control;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<std::uint32_t>> ack;
  };
  void stop_locked();

  platform::CaptureBinding& binding_;
  std::mutex start_stop_;  // held across each whole start and stop
  mutable std::mutex slot_mutex_;  // held only to put a session in, take it out, or acknowledge
  std::optional<Session> slot_;
};

// The process's sessions, over the binding start-up installed (the system's by default).
CaptureSessions& capture_sessions();
// Start-up only, before the first command: the binding every later session uses.
void install_capture_binding(std::unique_ptr<platform::CaptureBinding> binding);

}  // namespace tuvimo::screen_capture
