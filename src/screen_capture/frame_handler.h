#pragma once
// The live frame handler: decides per frame whether to work at all (stopped, paced out, a packet
// ready already), packs the frame, hashes its bands, scales and encodes the changed ones, adapts
// the JPEG quality to the time the work took, and sends one frame packet on the session's channel,
// or holds it until the page acknowledges the one in flight.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/invocation.h"
#include "platform/capture_binding.h"
#include "platform/frame_schedule.h"
#include "screen_capture/capture_end.h"
#include "screen_capture/strip_scaler.h"
#include "screen_capture/strips.h"

namespace tuvimo::screen_capture {

class WorkerPool;

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// What the session start hands to the handler (already brought into range: fps 1..60, quality 78..95).
struct HandlerSettings {
  EmitCaptureEnded emit;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  std::uint32_t fps = 30;
  bool optimize_motion = false;
  std::uint8_t quality = 90;
  std::shared_ptr<framework::Channel> on_frame;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<std::uint32_t>> ack;
  // Seams for tests; empty means the steady clock, the usable processors and the process's pool.
  SteadyClock clock;
  std::uint32_t processors = 0;
  WorkerPool* pool = nullptr;
};

struct OutputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const OutputSize&) const = default;
};
OutputSize output_size(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> max_width,
                       std::optional<std::uint32_t> max_height);

// At most 480 wide, sides even (a side below 3 becomes 2).
OutputSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// The frame as rows of width × 4 RGBA bytes: its own memory when it already is, else `pack_buffer`.
std::expected<std::span<const std::uint8_t>, std::string> pack_frame(const platform::CaptureFrame& frame,
                                                                     std::vector<std::uint8_t>& pack_buffer);

std::uint32_t strip_target(std::uint32_t processors);
std::chrono::microseconds frame_interval(std::uint32_t fps);

class LiveFrameHandler final : public platform::CaptureFrameHandler {
 public:
  // Lowers the calling (capture) thread below normal priority.
  explicit LiveFrameHandler(HandlerSettings settings);

  void on_frame(const platform::CaptureFrame& frame, platform::CaptureControl& control) override;
  void on_item_closed() override;

  std::uint8_t quality() const { return quality_; }
  std::uint32_t sequence() const { return sequence_; }
  std::uint32_t failures() const { return failures_; }
  const std::vector<std::uint64_t>& prev_hashes() const { return prev_hashes_; }
  std::chrono::steady_clock::time_point next_due() const { return grid_.due(); }
  bool holds_packet() const { return held_.has_value(); }
  std::uint32_t strip_count_target() const { return strip_target_; }
  // For tests that start from a late sequence number.
  void set_sequence(std::uint32_t sequence) { sequence_ = sequence; }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Wall-clock times of a packet's making, for the stage trace (all 0 while it is off).
  struct StageTimes {
    double grab = 0, offered = 0, encoded = 0;
  };
  TimePoint now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
  // Pacing: whether a frame at t is due, moving the next due time on when it is.
  bool due(TimePoint t);
  // A due frame's packet, sent now or held until the page acknowledges the one in flight.
  void make(const platform::CaptureFrame& frame, platform::CaptureControl& control, bool hold);
  // Steps 4 to 12: the frame's changed strips encoded, none when nothing changed; an error text is
  // a failure of the frame.
  std::expected<std::optional<EncodedFrame>, std::string> process(const platform::CaptureFrame& frame, TimePoint start);
  // Numbers and sends a packet; false when the page is gone (the capture is then asked to stop).
  bool send(const EncodedFrame& encoded, platform::CaptureControl& control, const StageTimes& times);
  bool send_held(platform::CaptureControl& control);
  // The held packet leaves if the page acknowledged the one in flight meanwhile; otherwise the
  // frame counts as declined.
  void send_held_if_acknowledged(platform::CaptureControl& control);
  void frame_failed(const std::string& text);

  EmitCaptureEnded emit_;
  SteadyClock clock_;
  WorkerPool* pool_;
  std::vector<std::uint8_t> pack_buffer_;
  StripScaler scaler_;
  std::vector<std::uint64_t> prev_hashes_;
  std::vector<std::uint64_t> hashes_;
  std::vector<Band> bands_;
  std::vector<Band> changed_;
  std::vector<std::uint8_t> packet_;
  // The next packet's strips, made while the one in flight awaits its acknowledgement.
  std::optional<EncodedFrame> held_;
  StageTimes held_times_;
  std::optional<std::uint32_t> max_width_, max_height_;
  std::uint8_t requested_quality_;
  std::uint8_t quality_;
  std::chrono::nanoseconds interval_;
  platform::FrameGrid grid_;
  TimePoint last_send_, last_quality_change_;
  std::shared_ptr<framework::Channel> on_frame_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<std::uint32_t>> ack_;
  std::uint32_t strip_target_;
  std::uint32_t last_width_ = 0, last_height_ = 0;
  std::uint32_t sequence_ = 0;
  std::uint32_t failures_ = 0;
};

}  // namespace tuvimo::screen_capture
