// The X11 capture binding on the live display ($DISPLAY), for bench/x11-capture.bench.mjs, which
// runs it beside ffmpeg's x11grab on the same scene. Prints one line of JSON figures.
//   capture_live_bench readback SECONDS   every change of a changing screen read at once: the
//                                         binding's time to read back and pack each frame
//   capture_live_bench pipeline SECONDS   the same frames through the live frame handler at 30 fps
//                                         (hash, scale, JPEG strips, packet), acknowledged at once
//   capture_live_bench still SECONDS      a still screen: frames delivered and the process's CPU
//   capture_live_bench late-ack SECONDS MS [ready]
//                                         the pipeline leg with each packet acknowledged MS after
//                                         its send, as a page that decodes and paints it would;
//                                         with "ready", the capture is told at each
//                                         acknowledgement, as the session's acknowledge does
// The first monitor of the display is captured, without the cursor.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_binding.h"
#include "screen_capture/frame_handler.h"

namespace pf = tuvimo::platform;
namespace sc = tuvimo::screen_capture;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p / 100 * static_cast<double>(values.size())))];
}

struct Recorder {
  std::mutex mutex;
  std::vector<Clock::time_point> deliveries;  // when each frame reached the handler
  std::vector<double> work_ms;                 // the handler's own time per frame
  std::vector<double> read_ms;                 // the binding's read-back and pack, for frames read anew
  std::uint32_t width = 0, height = 0;
};

// A page that acknowledges each packet a fixed time after its send, on a thread of its own.
class LateAcker {
 public:
  LateAcker(std::shared_ptr<std::atomic<std::uint32_t>> ack, std::chrono::milliseconds delay, bool tell_ready)
      : ack_(std::move(ack)), delay_(delay), tell_ready_(tell_ready), thread_([this] { run(); }) {}
  ~LateAcker() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void sent(std::uint32_t sequence) {
    {
      std::lock_guard lock(mutex_);
      sequence_ = sequence;
      due_ = Clock::now() + delay_;
    }
    changed_.notify_all();
  }
  void set_capture(pf::RunningCapture* capture) { capture_.store(capture); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (sequence_ == 0) {
        changed_.wait(lock);
        continue;
      }
      if (changed_.wait_until(lock, due_, [&] { return quit_ || Clock::now() >= due_; }) && quit_) return;
      std::uint32_t expected = sequence_;
      sequence_ = 0;
      if (ack_->compare_exchange_strong(expected, 0) && tell_ready_) {
        if (auto* capture = capture_.load()) capture->ready();
      }
    }
  }
  std::shared_ptr<std::atomic<std::uint32_t>> ack_;
  std::chrono::milliseconds delay_;
  bool tell_ready_;
  std::atomic<pf::RunningCapture*> capture_{nullptr};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t sequence_ = 0;
  Clock::time_point due_{};
  bool quit_ = false;
  std::thread thread_;
};

// Packets are taken as sent; the handler is acknowledged right after each frame, or by the late
// acker timed from the send itself (the handler may go on to make the next packet after it).
class CountingChannel final : public tuvimo::framework::Channel {
 public:
  CountingChannel(std::shared_ptr<std::atomic<std::uint32_t>> ack, LateAcker* acker) : ack_(std::move(ack)), acker_(acker) {}
  std::uint32_t id() const override { return 1; }
  bool send_json(const tuvimo::framework::Json&) override { return true; }
  bool send_bytes(std::span<const std::uint8_t> message) override {
    ++packets;
    bytes += message.size();
    if (acker_) acker_->sent(ack_->load());
    return true;
  }
  void close() override {}
  std::atomic<std::uint64_t> packets{0}, bytes{0};

 private:
  std::shared_ptr<std::atomic<std::uint32_t>> ack_;
  LateAcker* acker_;
};

class BenchHandler final : public pf::CaptureFrameHandler {
 public:
  BenchHandler(Recorder& recorder, std::unique_ptr<sc::LiveFrameHandler> inner,
               std::shared_ptr<std::atomic<std::uint32_t>> ack, bool late)
      : recorder_(recorder), inner_(std::move(inner)), ack_(std::move(ack)), late_(late) {}
  void on_frame(const pf::CaptureFrame& frame, pf::CaptureControl& control) override {
    const auto start = Clock::now();
    if (inner_) {
      inner_->on_frame(frame, control);
      if (!late_) ack_->store(0);
    } else {
      // Touch the pixels so the read is not left to the first consumer.
      volatile std::uint8_t sink = frame.pixels.empty() ? 0 : frame.pixels[frame.pixels.size() / 2];
      (void)sink;
    }
    const auto end = Clock::now();
    std::lock_guard lock(recorder_.mutex);
    recorder_.deliveries.push_back(start);
    recorder_.work_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    recorder_.read_ms.push_back(std::chrono::duration<double, std::milli>(frame.read_time).count());
    recorder_.width = frame.width;
    recorder_.height = frame.height;
  }
  void on_item_closed() override {}

 private:
  Recorder& recorder_;
  std::unique_ptr<sc::LiveFrameHandler> inner_;
  std::shared_ptr<std::atomic<std::uint32_t>> ack_;
  bool late_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: capture_live_bench readback|pipeline|still SECONDS | late-ack SECONDS MS [ready]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const double seconds = std::atof(argv[2]);
  auto binding = pf::make_system_capture_binding();
  auto monitors = binding->monitors();
  if (!monitors || monitors->empty()) {
    std::fprintf(stderr, "no monitor on the display\n");
    return 1;
  }
  pf::CaptureOptions options;
  options.item = {pf::CaptureTargetKind::Monitor, monitors->front().handle};
  options.cursor = pf::CaptureToggle::Off;
  if (mode == "readback") options.min_update_interval = std::chrono::microseconds(1);
  const bool late = mode == "late-ack";
  if (mode == "pipeline" || late) options.min_update_interval = sc::frame_interval(30);

  Recorder recorder;
  auto ack = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::unique_ptr<LateAcker> acker;
  if (late) {
    const int delay = argc > 3 ? std::atoi(argv[3]) : 30;
    acker = std::make_unique<LateAcker>(ack, std::chrono::milliseconds(delay), argc > 4 && std::string(argv[4]) == "ready");
  }
  auto channel = std::make_shared<CountingChannel>(ack, acker.get());
  auto started = binding->start(options, [&]() -> std::unique_ptr<pf::CaptureFrameHandler> {
    std::unique_ptr<sc::LiveFrameHandler> inner;
    if (mode == "pipeline" || late) {
      sc::HandlerSettings s;
      s.emit = [](const sc::ScreenCaptureEnded&) {};
      s.fps = 30;
      s.quality = 90;
      s.on_frame = channel;
      s.stop = std::make_shared<std::atomic<bool>>(false);
      s.ack = ack;
      inner = std::make_unique<sc::LiveFrameHandler>(std::move(s));
    }
    return std::make_unique<BenchHandler>(recorder, std::move(inner), ack, late);
  });
  if (!started) {
    std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
    return 1;
  }
  if (acker) acker->set_capture(started->get());
  // The first frame comes at once; the window is measured from there.
  const auto first_deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(recorder.mutex);
      if (!recorder.deliveries.empty()) break;
    }
    if (Clock::now() > first_deadline) {
      std::fprintf(stderr, "no first frame\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::size_t first_index;
  {
    std::lock_guard lock(recorder.mutex);
    first_index = recorder.deliveries.size();
  }
  const double cpu_before = cpu_seconds();
  const auto packets_before = channel->packets.load();
  const auto window_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - window_start).count();
  const double packet_fps = static_cast<double>(channel->packets.load() - packets_before) / wall;
  (*started)->stop();
  acker.reset();

  std::vector<double> gaps, work, reads;
  std::uint32_t width, height;
  {
    std::lock_guard lock(recorder.mutex);
    for (std::size_t i = first_index; i < recorder.deliveries.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(recorder.deliveries[i] - recorder.deliveries[i - 1]).count());
      work.push_back(recorder.work_ms[i]);
      if (recorder.read_ms[i] > 0) reads.push_back(recorder.read_ms[i]);
    }
    width = recorder.width;
    height = recorder.height;
  }
  std::printf(
      "{\"mode\":\"%s\",\"width\":%u,\"height\":%u,\"frames\":%zu,\"fps\":%.2f,\"gap_p50_ms\":%.3f,\"gap_p95_ms\":%.3f,"
      "\"work_p50_ms\":%.3f,\"work_p95_ms\":%.3f,\"reads\":%zu,\"read_p50_ms\":%.3f,\"read_p95_ms\":%.3f,\"cpu_percent\":%.3f,\"packets\":%llu,\"packet_bytes\":%llu,\"packet_fps\":%.2f}\n",
      mode.c_str(), width, height, gaps.size(), static_cast<double>(gaps.size()) / wall, percentile(gaps, 50),
      percentile(gaps, 95), percentile(work, 50), percentile(work, 95), reads.size(), percentile(reads, 50),
      percentile(reads, 95), 100 * cpu / wall,
      static_cast<unsigned long long>(channel->packets.load()), static_cast<unsigned long long>(channel->bytes.load()), packet_fps);
  return 0;
}
