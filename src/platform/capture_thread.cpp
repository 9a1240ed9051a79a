#include "platform/capture_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/threads.h"

namespace tuvimo::platform {
namespace {

struct State final : CaptureLoop, CaptureControl {
  std::mutex handler_mutex;
  std::unique_ptr<CaptureFrameHandler> handler;
  std::atomic<bool> halted{false};

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool quit = false;
  bool ended = false;
  bool torn_down = false;
  std::optional<std::expected<void, std::string>> report;
  std::function<void()> wake;
  std::function<void()> ready;
  bool frame_was_declined = false;  // the capture thread's own

  void deliver(const CaptureFrame& frame) override {
    frame_was_declined = false;
    if (halted.load()) return;
    std::lock_guard lock(handler_mutex);
    if (halted.load() || !handler) return;
    handler->on_frame(frame, *this);
  }
  bool declined() const override { return frame_was_declined; }
  void frame_declined() override { frame_was_declined = true; }
  void item_closed() override {
    halted.store(true);
    {
      std::lock_guard lock(handler_mutex);
      if (handler) handler->on_item_closed();
    }
    request_quit();
  }
  bool wait_until(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, deadline, [&] { return quit; });
    return !quit;
  }
  bool quitting() const override {
    std::lock_guard lock(mutex);
    return quit;
  }
  // From the handler, during a frame: the loop sees the quit once the frame returns.
  void request_stop() override {
    halted.store(true);
    request_quit();
  }
  void request_quit() {
    {
      std::lock_guard lock(mutex);
      quit = true;
      changed.notify_all();
    }
    if (wake) wake();
  }
};

class Running final : public RunningCapture {
 public:
  Running(std::shared_ptr<State> state, std::thread thread) : state_(std::move(state)), thread_(std::move(thread)) {}
  ~Running() override { stop(); }
  void halt() override { state_->halted.store(true); }
  void ready() override {
    if (state_->ready) state_->ready();
  }
  void stop() override {
    state_->request_quit();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // asked from inside the capture: the thread ends on its own
    } else {
      thread_.join();
    }
  }
  bool ended() const override {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
  }

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

void body(const std::shared_ptr<State>& state, const CaptureHandlerFactory& make_handler,
          const CaptureSourceSteps& steps) {
  name_current_thread("tuvimo-capture");
  try {
    auto handler = make_handler();
    {
      std::lock_guard lock(state->handler_mutex);
      state->handler = std::move(handler);
    }
    auto started = steps.begin ? steps.begin() : std::expected<void, std::string>();
    {
      std::lock_guard lock(state->mutex);
      state->report = started;
      state->changed.notify_all();
    }
    if (started && steps.run) steps.run(*state);
  } catch (const CaptureThreadEnds&) {
  } catch (...) {
    std::lock_guard lock(state->mutex);
    state->torn_down = true;
  }
  if (steps.end) {
    try {
      steps.end();
    } catch (...) {
    }
  }
  {
    // The handler goes with the capture, on its own thread.
    std::lock_guard lock(state->handler_mutex);
    state->handler.reset();
  }
  std::lock_guard lock(state->mutex);
  state->ended = true;
  state->changed.notify_all();
}

}  // namespace

std::expected<std::unique_ptr<RunningCapture>, std::string> start_capture_thread(CaptureHandlerFactory make_handler,
                                                                                CaptureSourceSteps steps) {
  auto state = std::make_shared<State>();
  state->wake = steps.wake;
  state->ready = steps.ready;
  std::thread thread([state, make_handler = std::move(make_handler), steps = std::move(steps)] {
    body(state, make_handler, steps);
  });
  std::optional<std::expected<void, std::string>> report;
  bool torn_down = false;
  {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->report.has_value() || state->ended; });
    report = state->report;
    torn_down = state->torn_down;
  }
  if (report && *report) return std::make_unique<Running>(state, std::move(thread));
  thread.join();
  if (report) return std::unexpected(std::move(report->error()));
  return std::unexpected(std::string(torn_down ? kThreadTornDown : kThreadNotInitialized));
}

}  // namespace tuvimo::platform
