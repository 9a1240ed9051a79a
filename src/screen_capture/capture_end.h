#pragma once
// `screen-capture-ended`: a live session ended without the page asking (its source went away, or
// its frames keep failing).

#include <functional>
#include <optional>
#include <string>

namespace tuvimo::screen_capture {

inline constexpr const char* kCaptureEndedEvent = "screen-capture-ended";

struct ScreenCaptureEnded {
  std::string reason;  // "source-closed" or "error"
  std::optional<std::string> message;
};

// The payload text, `reason` first and `message` always written (null when absent).
std::string capture_ended_payload(const ScreenCaptureEnded& ended);

// Emits the event to every page; the session's owner provides it (failures are its own to drop).
using EmitCaptureEnded = std::function<void(const ScreenCaptureEnded&)>;

}  // namespace tuvimo::screen_capture
