#include "screen_capture/capture_session.h"

#include <algorithm>
#include <charconv>

#include "screen_capture/stage_trace.h"

namespace tuvimo::screen_capture {
namespace {

using platform::CaptureToggle;

std::string graphics(std::string_view text) {
  return std::string(platform::kGraphicsCaptureError) + std::string(text);
}

}  // namespace

bool capture_supported(const platform::CaptureBinding& binding) {
  return build_number(binding.build_value()) >= kCaptureBuildThreshold;
}

std::string capture_refusal(const platform::CaptureBinding& binding) {
  std::string own = binding.unsupported_text();
  return own.empty() ? std::string(kBuildRefusal) : own;
}

std::expected<platform::CaptureTarget, std::string> resolve_capture_source(platform::CaptureBinding& binding,
                                                                           std::string_view id) {
  if (id.size() < 2 || !(id.starts_with("w:") || id.starts_with("m:"))) {
    return std::unexpected(std::string("Неизвестный источник захвата"));
  }
  std::string_view rest = id.substr(2);
  if (id[0] == 'w') {
    if (rest.starts_with('+')) rest.remove_prefix(1);
    std::uint64_t handle = 0;
    const bool digits = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto [end, ec] = digits ? std::from_chars(rest.data(), rest.data() + rest.size(), handle)
                            : std::from_chars_result{rest.data(), std::errc::invalid_argument};
    if (!digits || ec != std::errc() || end != rest.data() + rest.size()) {
      return std::unexpected(std::string("Некорректный идентификатор окна"));
    }
    if (!binding.window_exists(handle)) return std::unexpected(std::string("Окно больше не существует"));
    return platform::CaptureTarget{platform::CaptureTargetKind::Window, handle};
  }
  auto monitors = binding.monitors();
  if (!monitors) return std::unexpected(std::string("Монитор не найден"));
  for (const auto& monitor : *monitors) {
    if (monitor.device_name == rest) return platform::CaptureTarget{platform::CaptureTargetKind::Monitor, monitor.handle};
  }
  return std::unexpected(std::string("Монитор не найден"));
}

std::expected<void, std::string> CaptureSessions::start(const CaptureRequest& request,
                                                        std::shared_ptr<framework::Channel> on_frame,
                                                        EmitCaptureEnded emit) {
  // 1. A system that cannot capture changes nothing.
  if (!capture_supported(binding_)) return std::unexpected(capture_refusal(binding_));
  std::lock_guard whole(start_stop_);
  // 2. From here on a running session is gone, whether or not this start succeeds.
  stop_locked();
  // 3, 4. The request brought into range; a fresh stop flag and acknowledgement cell.
  const std::uint32_t fps = std::clamp(request.fps, 1u, 60u);
  const std::uint8_t quality = std::clamp<std::uint8_t>(request.quality, 78, 95);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto ack = std::make_shared<std::atomic<std::uint32_t>>(0);
  // 5. The source.
  auto target = resolve_capture_source(binding_, request.id);
  if (!target) return std::unexpected(std::move(target.error()));

  // 6. Up to four attempts: each fallback to the system default is taken once.
  platform::CaptureOptions options;
  options.item = *target;
  options.cursor = request.include_cursor ? CaptureToggle::On : CaptureToggle::Off;
  options.border = CaptureToggle::Off;
  options.min_update_interval = frame_interval(fps);
  for (;;) {
    HandlerSettings settings;
    settings.emit = emit;
    settings.max_width = request.max_width;
    settings.max_height = request.max_height;
    settings.fps = fps;
    settings.optimize_motion = request.optimize_motion;
    settings.quality = quality;
    settings.on_frame = on_frame;
    settings.stop = stop;
    settings.ack = ack;
    if (adjust_handler) adjust_handler(settings);
    auto started = binding_.start(options, [settings = std::move(settings)]() mutable {
      return std::make_unique<LiveFrameHandler>(std::move(settings));
    });
    if (started) {
      // 7. Into the slot.
      std::lock_guard lock(slot_mutex_);
      slot_ = Session{request.session_id, std::move(*started), std::move(stop), std::move(ack)};
      return {};
    }
    const std::string& failure = started.error();
    if (failure == graphics(platform::kCursorUnsupported) && options.cursor != CaptureToggle::SystemDefault) {
      options.cursor = CaptureToggle::SystemDefault;
    } else if (failure == graphics(platform::kBorderUnsupported) && options.border != CaptureToggle::SystemDefault) {
      options.border = CaptureToggle::SystemDefault;
    } else if (failure == graphics(platform::kIntervalUnsupported) && options.min_update_interval) {
      options.min_update_interval.reset();
    } else {
      return std::unexpected(failure);
    }
  }
}

void CaptureSessions::stop() {
  std::lock_guard whole(start_stop_);
  stop_locked();
}

void CaptureSessions::stop_locked() {
  std::optional<Session> session;
  {
    std::lock_guard lock(slot_mutex_);
    session.swap(slot_);
  }
  if (!session) return;
  session->stop->exchange(true);
  session->control->halt();
  // The wait happens without the slot lock, so acknowledgements never wait behind it.
  session->control->stop();
}

void CaptureSessions::acknowledge(std::string_view session_id, std::uint32_t sequence) {
  if (stage_trace_on()) trace_stages("ack", sequence, {stage_trace_now_ms()});
  std::lock_guard lock(slot_mutex_);
  if (!slot_ || sequence == 0 || slot_->session_id != session_id) return;
  std::uint32_t expected = sequence;
  // A frame the handler declined meanwhile is offered again at once.
  if (slot_->ack->compare_exchange_strong(expected, 0)) slot_->control->ready();
}

bool CaptureSessions::has_session() const {
  std::lock_guard lock(slot_mutex_);
  return slot_.has_value();
}

std::uint32_t CaptureSessions::pending_sequence() const {
  std::lock_guard lock(slot_mutex_);
  return slot_ ? slot_->ack->load() : 0;
}

namespace {
std::mutex g_binding_mutex;
std::unique_ptr<platform::CaptureBinding> g_binding;
}  // namespace

void install_capture_binding(std::unique_ptr<platform::CaptureBinding> binding) {
  std::lock_guard lock(g_binding_mutex);
  g_binding = std::move(binding);
}

CaptureSessions& capture_sessions() {
  // Never destroyed: the exit-time stop may still run on its own thread while the process ends.
  static CaptureSessions* sessions = [] {
    std::lock_guard lock(g_binding_mutex);
    if (!g_binding) g_binding = platform::make_system_capture_binding();
    return new CaptureSessions(*g_binding);
  }();
  return *sessions;
}

}  // namespace tuvimo::screen_capture
