#pragma once
// How long ago the user's desktop session saw its last keyboard or pointer input.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvimo::platform {

class IdleTime {
 public:
  virtual ~IdleTime() = default;
  // Milliseconds since the last input anywhere in the session (not only in our windows), or
  // nullopt when the system cannot tell.
  virtual std::optional<std::uint32_t> idle_ms() = 0;
};

// One way of asking the session for its idle time in milliseconds; nullopt when it cannot
// answer, and it is then not asked again in this process.
struct IdleSource {
  std::string name;
  std::function<std::optional<std::uint64_t>()> ask;
};

// Asks the sources in order and answers the first answer (at most 2^32 - 1); nullopt when none
// answers. Not safe for concurrent use.
std::unique_ptr<IdleTime> make_idle_time_chain(std::vector<IdleSource> sources);

// Whether the X server sees the session's input: an X11 session, or one that names no type and
// has no Wayland display. Under Wayland the X idle clock only sees input to X clients.
bool is_x11_session(const char* session_type, const char* wayland_display);

// The session's own idle clock: the compositor's idle monitor (GNOME's Mutter), then the
// desktop's screen saver service, then, in an X11 session only, the X screen-saver extension.
std::unique_ptr<IdleTime> make_system_idle_time();

}  // namespace tuvimo::platform
