#include "platform/fake/fake_capture_binding.h"

#include <stdexcept>
#include <thread>

#include "platform/capture_thread.h"

namespace tuvimo::platform::fake {
namespace {

CaptureFrame view(const FakeFrame& f) {
  CaptureFrame frame;
  frame.width = f.width;
  frame.height = f.height;
  frame.stride = f.stride ? f.stride : f.width * 4;
  frame.layout = f.layout;
  frame.pixels = f.pixels;
  frame.read_error = f.read_error;
  return frame;
}

std::string unsupported(std::string_view what) { return std::string(kGraphicsCaptureError) + std::string(what); }

}  // namespace

FakeFrame solid_frame(std::uint32_t width, std::uint32_t height, std::uint32_t rgba) {
  FakeFrame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = rgba >> 24 & 0xFF;
    f.pixels[i + 1] = rgba >> 16 & 0xFF;
    f.pixels[i + 2] = rgba >> 8 & 0xFF;
    f.pixels[i + 3] = rgba & 0xFF;
  }
  return f;
}

std::uint32_t FakeCaptureBinding::build_value() const {
  std::lock_guard lock(mutex_);
  return script_.build_value;
}

std::string FakeCaptureBinding::unsupported_text() const {
  std::lock_guard lock(mutex_);
  return script_.unsupported_text;
}

std::uint32_t FakeCaptureBinding::own_process_id() const {
  std::lock_guard lock(mutex_);
  return script_.own_pid;
}

SourceListing FakeCaptureBinding::list_sources() {
  std::lock_guard lock(mutex_);
  return script_.listing;
}

bool FakeCaptureBinding::window_exists(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  return script_.windows.contains(handle);
}

std::optional<std::vector<CaptureBinding::Monitor>> FakeCaptureBinding::monitors() {
  std::lock_guard lock(mutex_);
  return script_.monitors;
}

std::expected<std::unique_ptr<RunningCapture>, std::string> FakeCaptureBinding::start(
    const CaptureOptions& options, CaptureHandlerFactory make_handler) {
  FakeCaptureScript script;
  {
    std::lock_guard lock(mutex_);
    attempts_.push_back(options);
    script = script_;
  }
  auto shared = std::make_shared<const FakeCaptureScript>(std::move(script));
  auto live = live_, max_live = max_live_, delivered = delivered_;

  CaptureSourceSteps steps;
  auto began = std::make_shared<std::atomic<bool>>(false);
  steps.begin = [shared, options, live, max_live, began]() -> std::expected<void, std::string> {
    began->store(true);
    const int now = ++*live;
    for (int seen = max_live->load(); now > seen && !max_live->compare_exchange_weak(seen, now);) {
    }
    const FakeCaptureScript& s = *shared;
    if (s.begin_delay.count() > 0) std::this_thread::sleep_for(s.begin_delay);
    if (s.throw_before_report) throw std::runtime_error("capture thread torn down");
    if (s.end_without_report) throw CaptureThreadEnds{};
    if (options.cursor != CaptureToggle::SystemDefault && !s.can_toggle_cursor) {
      return std::unexpected(unsupported(kCursorUnsupported));
    }
    if (options.border != CaptureToggle::SystemDefault && !s.can_toggle_border) {
      return std::unexpected(unsupported(kBorderUnsupported));
    }
    if (options.min_update_interval && !s.can_set_interval) return std::unexpected(unsupported(kIntervalUnsupported));
    if (!s.begin_failure.empty()) return std::unexpected(s.begin_failure);
    return {};
  };
  steps.run = [shared, delivered](CaptureLoop& loop) {
    const FakeCaptureScript& s = *shared;
    auto due = std::chrono::steady_clock::now();
    for (const FakeFrame& f : s.frames) {
      due += f.delay;
      if (!loop.wait_until(due)) return;
      loop.deliver(view(f));
      ++*delivered;
      if (loop.quitting()) return;
    }
    if (s.close_after_frames) {
      loop.item_closed();
      return;
    }
    for (std::uint64_t i = 0; s.generate; ++i) {
      due = std::max(due + s.generated_interval, std::chrono::steady_clock::now());
      if (!loop.wait_until(due)) return;
      FakeFrame f = s.generate(i);
      loop.deliver(view(f));
      ++*delivered;
      if (loop.quitting()) return;
    }
    while (loop.wait_until(std::chrono::steady_clock::now() + std::chrono::hours(1))) {
    }
  };
  steps.end = [shared, live, began] {
    if (shared->quit_delay.count() > 0) std::this_thread::sleep_for(shared->quit_delay);
    if (began->load()) --*live;
  };
  steps.ready = [ready = ready_calls_] { ++*ready; };
  return start_capture_thread(std::move(make_handler), std::move(steps));
}

}  // namespace tuvimo::platform::fake
