#pragma once
// CaptureBinding for tests: a scripted system (build value, windows, monitors, which session
// properties it can set) whose captures run on real capture threads and play scripted frames.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/capture_binding.h"

namespace tuvimo::platform::fake {

struct FakeFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // 0: width × 4
  PixelLayout layout = PixelLayout::Rgba;
  std::vector<std::uint8_t> pixels;
  std::string read_error;
  std::chrono::milliseconds delay{0};  // before this frame is delivered
};

// A frame of one colour (R, G, B, fourth byte), rows of width × 4 bytes.
FakeFrame solid_frame(std::uint32_t width, std::uint32_t height, std::uint32_t rgba);

struct FakeCaptureScript {
  std::uint32_t build_value = 19041;
  std::string unsupported_text;
  std::uint32_t own_pid = 1000;
  SourceListing listing;
  std::set<std::uint64_t> windows;
  std::optional<std::vector<CaptureBinding::Monitor>> monitors = std::vector<CaptureBinding::Monitor>{};
  // What the system lets a capture session set; a start that asks for more fails with its text.
  bool can_toggle_cursor = true;
  bool can_toggle_border = true;
  bool can_set_interval = true;
  // Any other failure of the set-up, reported instead of success.
  std::string begin_failure;
  bool throw_before_report = false;
  bool end_without_report = false;
  std::chrono::milliseconds begin_delay{0};
  // How long the capture thread takes to end once told to quit.
  std::chrono::milliseconds quit_delay{0};
  std::vector<FakeFrame> frames;
  // After the scripted frames: the item closes, or the capture idles until it is stopped.
  bool close_after_frames = false;
  // Endless frames after the scripted ones (index from 0), each after `generated_interval`.
  std::function<FakeFrame(std::uint64_t index)> generate;
  std::chrono::milliseconds generated_interval{33};
};

class FakeCaptureBinding final : public CaptureBinding {
 public:
  explicit FakeCaptureBinding(FakeCaptureScript script = {}) : script_(std::move(script)) {}

  void script(FakeCaptureScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  template <class F>
  void edit(F&& change) {
    std::lock_guard lock(mutex_);
    change(script_);
  }

  std::uint32_t build_value() const override;
  std::string unsupported_text() const override;
  std::uint32_t own_process_id() const override;
  SourceListing list_sources() override;
  bool window_exists(std::uint64_t handle) override;
  std::optional<std::vector<Monitor>> monitors() override;
  std::expected<std::unique_ptr<RunningCapture>, std::string> start(const CaptureOptions& options,
                                                                   CaptureHandlerFactory make_handler) override;

  std::vector<CaptureOptions> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  int live_threads() const { return live_->load(); }
  int max_live_threads() const { return max_live_->load(); }
  // Frames handed to a handler so far, over all captures.
  int delivered() const { return delivered_->load(); }
  // Calls of RunningCapture::ready() (the page caught up), over all captures.
  int ready_calls() const { return ready_calls_->load(); }

 private:
  mutable std::mutex mutex_;
  FakeCaptureScript script_;
  std::vector<CaptureOptions> attempts_;
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> max_live_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> delivered_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> ready_calls_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace tuvimo::platform::fake
