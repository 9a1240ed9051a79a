#include "screen_capture/frame_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/threads.h"
#include "screen_capture/frame_packet.h"
#include "screen_capture/stage_trace.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBufferTooSmall = "Size of buffer is smaller than required";

std::uint32_t saturate_round(double v) {
  v = std::round(v);
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

std::uint32_t even_side(std::uint32_t v) { return v < 3 ? 2 : v & ~1u; }

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

OutputSize output_size(std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> max_width,
                       std::optional<std::uint32_t> max_height) {
  double s = 1.0;
  if (max_width && *max_width != 0 && *max_width < w) s = std::min(static_cast<double>(*max_width) / w, 1.0);
  if (max_height && *max_height != 0 && *max_height < h) s = std::min(s, static_cast<double>(*max_height) / h);
  std::uint32_t out_w = w, out_h = h;
  if (s < 1.0) {
    out_w = saturate_round(w * s);
    out_h = saturate_round(h * s);
  }
  return {even_side(out_w), even_side(out_h)};
}

std::expected<std::span<const std::uint8_t>, std::string> pack_frame(const platform::CaptureFrame& frame,
                                                                     std::vector<std::uint8_t>& pack_buffer) {
  const std::uint32_t w = frame.width, h = frame.height;
  // Unpadded RGBA is used where it lies; anything else is copied row by row (BGRX turned to RGBA
  // on the way).
  const unsigned __int128 row_bytes = std::uint64_t{w} * 4;
  const unsigned __int128 packed_bytes = row_bytes * h;
  if (frame.stride < row_bytes || packed_bytes > (std::uint64_t{1} << 40) ||
      static_cast<unsigned __int128>(frame.stride) * (h - 1) + row_bytes > frame.pixels.size()) {
    return std::unexpected(std::string(kBufferTooSmall));
  }
  if (frame.layout == platform::PixelLayout::Rgba && frame.stride == row_bytes) {
    return frame.pixels.first(static_cast<std::size_t>(packed_bytes));
  }
  if (pack_buffer.size() < packed_bytes) pack_buffer.resize(static_cast<std::size_t>(packed_bytes));
  const std::size_t row = static_cast<std::size_t>(row_bytes);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = frame.pixels.data() + std::size_t{frame.stride} * y;
    std::uint8_t* dst = pack_buffer.data() + row * y;
    if (frame.layout == platform::PixelLayout::Rgba) {
      std::copy_n(src, row, dst);
    } else {
      platform::bgrx_to_rgba(src, dst, w);
    }
  }
  return std::span<const std::uint8_t>(pack_buffer).first(static_cast<std::size_t>(packed_bytes));
}

OutputSize thumbnail_size(std::uint32_t w, std::uint32_t h) {
  std::uint32_t out_w = w, out_h = h;
  if (w > 480) {
    const double s = 480.0 / w;
    out_w = saturate_round(w * s);
    out_h = saturate_round(h * s);
  }
  return {even_side(out_w), even_side(out_h)};
}

std::uint32_t strip_target(std::uint32_t n) { return n == 0 ? 1 : std::min(n - n / 2, 8u); }

std::chrono::microseconds frame_interval(std::uint32_t fps) {
  fps = std::clamp(fps, 1u, 60u);
  return std::chrono::microseconds(1'000'000u / fps);
}

LiveFrameHandler::LiveFrameHandler(HandlerSettings s)
    : emit_(std::move(s.emit)),
      clock_(std::move(s.clock)),
      pool_(s.pool),
      scaler_(s.optimize_motion),
      max_width_(s.max_width),
      max_height_(s.max_height),
      requested_quality_(std::clamp<std::uint8_t>(s.quality, 78, 95)),
      quality_(requested_quality_),
      interval_(frame_interval(s.fps)),
      grid_(interval_),
      on_frame_(std::move(s.on_frame)),
      stop_(std::move(s.stop)),
      ack_(std::move(s.ack)),
      strip_target_(strip_target(s.processors ? s.processors : platform::usable_cpu_count())) {
  platform::lower_current_thread_priority();
  const TimePoint t = now();
  last_send_ = t;
  last_quality_change_ = t;
}

void LiveFrameHandler::on_item_closed() {
  if (emit_) emit_({"source-closed", std::nullopt});
}

void LiveFrameHandler::on_frame(const platform::CaptureFrame& frame, platform::CaptureControl& control) {
  // 1. A stopped session ends the capture.
  if (stop_ && stop_->load()) {
    control.request_stop();
    return;
  }
  // 2. Flow control: one packet in flight, or a key frame once a second without acknowledgement.
  // While the page paints the packet in flight, the next one is made ready, so it leaves the
  // moment the page acknowledges instead of a whole capture and encode later.
  const TimePoint t = now();
  if (ack_ && ack_->load() != 0) {
    if (t < last_send_ || t - last_send_ < 1s) {
      if (!held_ && due(t)) make(frame, control, true);
      send_held_if_acknowledged(control);
      return;
    }
    held_.reset();
    prev_hashes_.clear();
  }
  if (held_) {
    if (!send_held(control)) return;
    // The frame offered now is made ready in turn while the page paints the one just sent.
    if (due(t)) make(frame, control, true);
    send_held_if_acknowledged(control);
    return;
  }
  if (due(t)) make(frame, control, false);
}

bool LiveFrameHandler::send_held(platform::CaptureControl& control) {
  const EncodedFrame ready = std::move(*held_);
  held_.reset();
  return send(ready, control, held_times_);
}

void LiveFrameHandler::send_held_if_acknowledged(platform::CaptureControl& control) {
  // The page often acknowledges while the next packet is being made: it leaves now, not at the
  // next frame a read and a wake-up later (which would cost the cadence each time).
  if (held_ && (!ack_ || ack_->load() == 0)) {
    send_held(control);
    return;
  }
  // The binding may offer the next frame as soon as the acknowledgement comes.
  control.frame_declined();
}

bool LiveFrameHandler::due(TimePoint t) {
  // 3. Pacing against the frame interval.
  return grid_.take(t);
}

void LiveFrameHandler::make(const platform::CaptureFrame& frame, platform::CaptureControl& control, bool hold) {
  const TimePoint start = now();
  StageTimes times;
  if (stage_trace_on()) {
    times.offered = stage_trace_now_ms();
    times.grab = times.offered - std::chrono::duration<double, std::milli>(frame.read_time).count();
  }
  auto encoded = process(frame, start);
  if (times.offered != 0) times.encoded = stage_trace_now_ms();
  if (!encoded) {
    frame_failed(encoded.error());
  } else if (*encoded) {
    if (hold) {
      held_ = std::move(**encoded);
      held_times_ = times;
    } else {
      send(**encoded, control, times);
    }
  }
}

std::expected<std::optional<EncodedFrame>, std::string> LiveFrameHandler::process(const platform::CaptureFrame& frame,
                                                                                   TimePoint start) {
  const std::uint32_t w = frame.width, h = frame.height;
  if (w == 0 || h == 0) return std::unexpected(std::string("Пустой кадр"));
  if (!frame.read_error.empty()) return std::unexpected(std::string(frame.read_error));
  const OutputSize out = output_size(w, h, max_width_, max_height_);
  partition_strips(out.height, strip_target_, bands_);

  // 8. Packing.
  auto packed_frame = pack_frame(frame, pack_buffer_);
  if (!packed_frame) return std::unexpected(std::move(packed_frame.error()));
  const std::span<const std::uint8_t> packed = *packed_frame;

  WorkerPool* pool = pool_;
  try {
    if (!pool) pool = &capture_worker_pool();
  } catch (const std::exception& err) {
    return std::unexpected(std::string(err.what()));
  }

  // 9, 10. Hashes and the bands that changed.
  strip_change_hashes(*pool, bands_, packed, w, h, out.height, hash_margin(h, out.height), hashes_);
  const bool size_changed = out.width != last_width_ || out.height != last_height_;
  changed_.clear();
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    if (size_changed || i >= prev_hashes_.size() || prev_hashes_[i] != hashes_[i]) changed_.push_back(bands_[i]);
  }
  if (changed_.empty()) return std::optional<EncodedFrame>();

  // 11. Scaling and encoding of the changed bands.
  auto encoded = scale_and_encode_strips(packed, w, h, out.width, out.height, quality_, changed_, scaler_, *pool);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  prev_hashes_.swap(hashes_);
  last_width_ = out.width;
  last_height_ = out.height;

  // 12. Quality follows the cost of the work, at most one change every 2 s.
  const TimePoint done = now();
  const auto t = done - start;
  if (done - last_quality_change_ >= 2s) {
    const auto interval_ns = std::chrono::nanoseconds(interval_).count();
    bool changed_quality = false;
    if (std::chrono::nanoseconds(t).count() > interval_ns * 8 / 10 && quality_ >= 79) {
      quality_ = static_cast<std::uint8_t>(std::max(quality_ - 4, 78));
      changed_quality = true;
    } else if (2 * t < interval_ && quality_ < requested_quality_) {
      quality_ = static_cast<std::uint8_t>(std::min(quality_ + 2, static_cast<int>(requested_quality_)));
      changed_quality = true;
    }
    if (changed_quality) {
      last_quality_change_ = done;
      prev_hashes_.clear();
    }
  }
  return std::optional<EncodedFrame>(std::move(*encoded));
}

bool LiveFrameHandler::send(const EncodedFrame& encoded, platform::CaptureControl& control, const StageTimes& times) {
  // 13 to 16. The packet, then the send.
  if (++sequence_ == 0) sequence_ = 1;
  build_frame_packet(encoded.strips, encoded.width, encoded.height, sequence_, packet_);
  if (ack_) ack_->store(sequence_);
  last_send_ = now();
  const double sending = times.offered != 0 ? stage_trace_now_ms() : 0;
  if (on_frame_ && on_frame_->send_bytes(packet_)) {
    if (sending != 0) {
      trace_stages("frame", sequence_, {times.grab, times.offered, times.encoded, sending, stage_trace_now_ms(),
                                        static_cast<double>(packet_.size()), static_cast<double>(encoded.strips.size())});
    }
    return true;
  }

  if (ack_) ack_->store(0);
  prev_hashes_.clear();
  held_.reset();
  if (failures_++ == 0) print_line("[ScreenCapture] Не удалось отправить кадр: страница канала закрыта");
  // The channel refuses only once its page is gone, which never heals: end the capture.
  control.request_stop();
  return false;
}

void LiveFrameHandler::frame_failed(const std::string& text) {
  const std::uint32_t before = failures_++;
  if (before == 0) {
    print_line("[ScreenCapture] Ошибка кодирования кадра: " + text);
  } else if (failures_ % 120 == 0 && emit_) {
    emit_({"error", text});
  }
}

}  // namespace tuvimo::screen_capture
