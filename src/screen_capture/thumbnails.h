#pragma once
// Source thumbnails for the share picker: a short capture of each source in turn, its first frame
// as one JPEG of at most 480 pixels' width, sent as an event; a newer prefetch supersedes a run
// at its next source.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/invocation.h"
#include "platform/capture_binding.h"
#include "screen_capture/capture_sources.h"
#include "screen_capture/strip_scaler.h"

namespace tuvimo::screen_capture {

class WorkerPool;

inline constexpr const char* kThumbnailEvent = "screen-capture-thumbnail";
inline constexpr const char* kThumbnailsDoneEvent = "screen-capture-thumbnails-done";
inline constexpr std::chrono::milliseconds kThumbnailFrameTimeout{900};

// One JPEG from a capture thread to the run; closed once every sender is gone.
class ThumbnailResult {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<ThumbnailResult> channel);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    void send(std::vector<std::uint8_t> jpeg);

   private:
    std::shared_ptr<ThumbnailResult> channel_;
  };
  // The JPEG, or nothing at the deadline or once every sender has gone without one.
  std::optional<std::vector<std::uint8_t>> receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int senders_ = 0;
  std::optional<std::vector<std::uint8_t>> jpeg_;
};

class ThumbnailFrameHandler final : public platform::CaptureFrameHandler {
 public:
  explicit ThumbnailFrameHandler(std::unique_ptr<ThumbnailResult::Sender> result, WorkerPool* pool = nullptr)
      : result_(std::move(result)), pool_(pool) {}
  void on_frame(const platform::CaptureFrame& frame, platform::CaptureControl& control) override;
  void on_item_closed() override {}

 private:
  std::expected<std::vector<std::uint8_t>, std::string> encode(const platform::CaptureFrame& frame);
  std::unique_ptr<ThumbnailResult::Sender> result_;
  WorkerPool* pool_;
  std::vector<std::uint8_t> pack_buffer_;
  std::vector<std::uint8_t> halved_[2];
  int halved_index_ = 0;
};

// Emits one event to every page (a failure is the emitter's to drop).
using EmitCaptureEvent = std::function<void(const char* name, framework::Json payload)>;

// Raised by every prefetch; a run is current while it still holds the run's value.
std::atomic<std::uint64_t>& thumbnail_generation();

struct ThumbnailRun {
  EmitCaptureEvent emit;
  std::vector<CaptureSource> sources;
  std::uint64_t generation = 0;
  platform::CaptureBinding* binding = nullptr;
  WorkerPool* pool = nullptr;  // empty: the process's capture worker pool
  const std::atomic<std::uint64_t>* current = &thumbnail_generation();
};

// The settings tried for a source, in order, until one starts.
std::vector<platform::CaptureOptions> thumbnail_settings_variants(platform::CaptureTarget item);

// "data:image/jpeg;base64," and the JPEG in standard, padded base64.
std::string jpeg_data_url(const std::vector<std::uint8_t>& jpeg);

void render_capture_thumbnails(ThumbnailRun run);

// The prefetch's body after its arguments were read: raises the generation and starts the run on
// a thread of its own that nobody joins.
void prefetch_capture_thumbnails(platform::CaptureBinding& binding, std::vector<CaptureSource> sources,
                                 EmitCaptureEvent emit);

}  // namespace tuvimo::screen_capture
