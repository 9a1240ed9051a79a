#pragma once
// How long ago the user's desktop session saw its last keyboard or pointer input.

#include <cstdint>
#include <memory>
#include <optional>

namespace tuvimo::platform {

class IdleTime {
 public:
  virtual ~IdleTime() = default;
  // Milliseconds since the last input anywhere in the session (not only in our windows), or
  // nullopt when the system cannot tell.
  virtual std::optional<std::uint32_t> idle_ms() = 0;
};

// The session's own idle clock. Connects to the display on the first query and keeps that one
// connection; without a display or its idle extension every answer is nullopt.
std::unique_ptr<IdleTime> make_system_idle_time();

}  // namespace tuvimo::platform
