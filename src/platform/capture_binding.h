#pragma once
// Capturing one window or monitor on a thread of its own. The feature hands a start its options and
// a way to build the frame handler; the binding builds the handler on the capture thread, starts
// capturing, and only then reports success. Frames arrive in memory, one call at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::platform {

enum class CaptureTargetKind : std::uint8_t { Window, Monitor };

// A resolved source: no rectangle, only what to capture.
struct CaptureTarget {
  CaptureTargetKind kind = CaptureTargetKind::Window;
  std::uint64_t handle = 0;
  bool operator==(const CaptureTarget&) const = default;
};

enum class CaptureToggle : std::uint8_t { SystemDefault, On, Off };
enum class SecondaryWindows : std::uint8_t { SystemDefault, Include, Exclude };
enum class DirtyRegionMode : std::uint8_t { SystemDefault, ReportOnly, ReportAndRender };

// Four 8-bit channels, red first.
inline constexpr std::uint32_t kPixelFormatRgba8 = 28;

struct CaptureOptions {
  CaptureTarget item;
  CaptureToggle cursor = CaptureToggle::On;
  CaptureToggle border = CaptureToggle::Off;
  SecondaryWindows secondary_windows = SecondaryWindows::SystemDefault;
  std::optional<std::chrono::microseconds> min_update_interval;  // absent: the system's own pacing
  DirtyRegionMode dirty_region = DirtyRegionMode::SystemDefault;
  std::uint32_t pixel_format = kPixelFormatRgba8;
};

// Failures a binding reports before capturing; the session start falls back on the first three.
inline constexpr std::string_view kGraphicsCaptureError = "Graphics capture error: ";
inline constexpr std::string_view kApiUnsupported = "The Graphics Capture API is not supported on this platform.";
inline constexpr std::string_view kCursorUnsupported =
    "Toggling cursor capture is not supported by the Graphics Capture API on this platform.";
inline constexpr std::string_view kBorderUnsupported =
    "Toggling the capture border is not supported by the Graphics Capture API on this platform.";
inline constexpr std::string_view kIntervalUnsupported =
    "Setting a minimum update interval is not supported by the Graphics Capture API on this platform.";
inline constexpr std::string_view kThreadNotInitialized = "Failed to initialize the capture thread";
inline constexpr std::string_view kThreadTornDown = "Failed to join thread";

enum class PixelLayout : std::uint8_t { Rgba, Bgrx };

// `count` pixels of B, G, R, X in memory to R, G, B and an opaque alpha; `out` may be `in`.
void bgrx_to_rgba(const std::uint8_t* in, std::uint8_t* out, std::size_t count);

// One captured frame, valid for the duration of the handler call.
struct CaptureFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // bytes from one row to the next
  PixelLayout layout = PixelLayout::Rgba;
  std::span<const std::uint8_t> pixels;
  std::string_view read_error;  // not empty: the frame could not be read back, and why
  std::chrono::nanoseconds read_time{};  // reading and packing this frame, where the binding knows (0: not read anew)
};

// What a frame handler may ask of the binding.
class CaptureControl {
 public:
  virtual ~CaptureControl() = default;
  // Halts the capture after the current frame and ends the capture thread.
  virtual void request_stop() = 0;
  // The handler passed this frame by only because its consumer has not caught up (a packet awaits
  // acknowledgement): a binding that can offers the next frame as soon as RunningCapture::ready()
  // comes, rather than a whole update interval later.
  virtual void frame_declined() {}
};

class CaptureFrameHandler {
 public:
  virtual ~CaptureFrameHandler() = default;
  virtual void on_frame(const CaptureFrame& frame, CaptureControl& control) = 0;
  // The captured item went away; called once, after any frame in progress, before the thread ends.
  virtual void on_item_closed() = 0;
};

using CaptureHandlerFactory = std::function<std::unique_ptr<CaptureFrameHandler>()>;

// A capture that has begun. Destroying it without stop() leaves the thread to end by itself.
class RunningCapture {
 public:
  virtual ~RunningCapture() = default;
  // No frame reaches the handler once this returns (a frame in progress finishes).
  virtual void halt() = 0;
  // Tells the capture thread to quit and waits for it; at once when it has ended.
  virtual void stop() = 0;
  virtual bool ended() const = 0;
  // The handler's consumer caught up (any thread): a frame declined since is offered again now.
  virtual void ready() {}
};

// What the system reports for the source list, before the feature's own filter and sort.
struct SourceWindow {
  std::uint64_t handle = 0;
  std::uint32_t pid = 0;   // 0: unknown
  std::string title;       // UTF-8 as read, untrimmed; empty when unreadable
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string app_name;    // file name of the process's program; empty when unreadable
};
struct SourceMonitor {
  std::uint64_t handle = 0;
  std::string device_name;                 // empty: unreadable (the monitor is left out)
  std::optional<std::string> friendly_name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
};
struct SourceListing {
  std::vector<SourceWindow> windows;    // the system's candidates, in its order
  std::vector<SourceMonitor> monitors;  // in the system's order
};

class CaptureBinding {
 public:
  virtual ~CaptureBinding() = default;
  // The system's build value as the capture compares it (flag bits may sit above the low 16).
  virtual std::uint32_t build_value() const = 0;
  // Why capture is unsupported, where the system has its own reason (empty: the build check's text).
  virtual std::string unsupported_text() const { return {}; }
  virtual std::uint32_t own_process_id() const = 0;
  // Enumerates afresh; a list the system cannot give is empty.
  virtual SourceListing list_sources() = 0;
  virtual bool window_exists(std::uint64_t handle) = 0;
  struct Monitor {
    std::uint64_t handle = 0;
    std::string device_name;  // UTF-8
  };
  // In the system's order; nullopt when they cannot be enumerated.
  virtual std::optional<std::vector<Monitor>> monitors() = 0;
  // Blocks until the capture has begun or failed, without a time limit.
  virtual std::expected<std::unique_ptr<RunningCapture>, std::string> start(const CaptureOptions& options,
                                                                           CaptureHandlerFactory make_handler) = 0;
};

// The desktop's capture: the X display (a Wayland session or a display without Composite reports
// a build value below every capture threshold, so the commands say capture is unsupported).
std::unique_ptr<CaptureBinding> make_system_capture_binding();

}  // namespace tuvimo::platform
