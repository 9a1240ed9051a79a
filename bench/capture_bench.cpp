// The capture pipeline's pieces beside plain references measured in the same run: the change hash
// beside byte-wise FNV-1a and a plain copy of the same bytes; a stripe's JPEG beside the encoder's
// stream without our header rewrite; the 1080p → 720p resize beside the double-precision
// resampler; the live frame handler on a 1080p screen whose every pixel changes each frame (all
// strips hashed, encoded and sent), wall and CPU time per frame, beside one thread encoding the
// same frame as one JPEG. (The whole pipeline fed from the X display, and ffmpeg's x11grab beside
// it, are bench/x11-capture.bench.mjs.)

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "screen_capture/frame_handler.h"

#include "screen_capture/strip_jpeg.h"
#include "screen_capture/strip_scaler.h"
#include "screen_capture/strips.h"
#include "screen_capture/worker_pool.h"
#include "tests/native/screen_capture/capture_fixtures.h"
#include "tests/native/screen_capture/reference_resize.h"

namespace sc = tuvimo::screen_capture;

namespace {

const std::vector<std::uint8_t>& desktop_1080p() {
  static const auto image = sc::testing::desktop_fixture(1920, 1080);
  return image;
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ChangeHash(benchmark::State& state) {
  const auto& image = desktop_1080p();
  for (auto _ : state) benchmark::DoNotOptimize(sc::change_hash(image));
  set_bytes(state, image.size());
}

void BM_Reference_Fnv1aBytewise(benchmark::State& state) {
  const auto& image = desktop_1080p();
  for (auto _ : state) {
    std::uint64_t x = 0xCBF29CE484222325ull;
    for (std::uint8_t b : image) x = (x ^ b) * 0x100000001B3ull;
    benchmark::DoNotOptimize(x);
  }
  set_bytes(state, image.size());
}

void BM_Reference_Memcpy(benchmark::State& state) {
  const auto& image = desktop_1080p();
  std::vector<std::uint8_t> copy(image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::ClobberMemory();
  }
  set_bytes(state, image.size());
}

// One 1920 × 136 stripe (a band of a 1080p frame cut for eight strips) at quality 90.
void BM_StripeJpeg(benchmark::State& state) {
  const auto& image = desktop_1080p();
  for (auto _ : state) benchmark::DoNotOptimize(sc::encode_changed_strips(image, 1920, 90, {136, 272}));
}

void BM_Reference_StripeJpegWithoutRewrite(benchmark::State& state) {
  const auto& image = desktop_1080p();
  for (auto _ : state) benchmark::DoNotOptimize(sc::encode_band_unrewritten(image, 1920, 90, {136, 272}));
}

void BM_Resize1080pTo720p(benchmark::State& state) {
  const auto& image = desktop_1080p();
  sc::Resizer resizer;
  std::vector<std::uint8_t> out(std::size_t{1280} * 720 * 4);
  auto& pool = sc::capture_worker_pool();
  for (auto _ : state) {
    sc::resize_image(pool, resizer, sc::ResizeFilter::CatmullRom, image, 1920, 1080, out, 1280, 720);
    benchmark::ClobberMemory();
  }
  state.counters["pool_threads"] = static_cast<double>(pool.size());
}

void BM_Reference_Resize1080pTo720pDouble(benchmark::State& state) {
  const auto& image = desktop_1080p();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sc::testing::reference_resize(image, 1920, 1080, 1280, 720, sc::ResizeFilter::CatmullRom));
  }
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

class NullChannel final : public tuvimo::framework::Channel {
 public:
  std::uint32_t id() const override { return 1; }
  bool send_json(const tuvimo::framework::Json&) override { return true; }
  bool send_bytes(std::span<const std::uint8_t> message) override {
    bytes += message.size();
    return true;
  }
  void close() override {}
  std::uint64_t bytes = 0;
};

class NoControl final : public tuvimo::platform::CaptureControl {
 public:
  void request_stop() override {}
};

// Two 1080p frames that differ in every strip (the desktop and the desktop shifted by a pixel),
// alternately, each one interval after the last and acknowledged at once: every frame is a full
// change, as a moving video or a scrolled page is.
void BM_LiveHandlerFullChange1080p(benchmark::State& state) {
  const auto& a = desktop_1080p();
  static const std::vector<std::uint8_t> b = [&] {
    std::vector<std::uint8_t> shifted(a.size());
    std::memcpy(shifted.data() + 4, a.data(), a.size() - 4);
    return shifted;
  }();
  auto channel = std::make_shared<NullChannel>();
  auto ack = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto clock_now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  sc::HandlerSettings s;
  s.emit = [](const sc::ScreenCaptureEnded&) {};
  s.fps = 30;
  s.quality = 90;
  s.on_frame = channel;
  s.stop = std::make_shared<std::atomic<bool>>(false);
  s.ack = ack;
  s.clock = [clock_now] { return *clock_now; };
  sc::LiveFrameHandler handler(std::move(s));
  NoControl control;
  tuvimo::platform::CaptureFrame frame;
  frame.width = 1920;
  frame.height = 1080;
  frame.stride = 1920 * 4;
  std::uint64_t frames = 0;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    frame.pixels = (frames++ & 1) ? std::span<const std::uint8_t>(b) : std::span<const std::uint8_t>(a);
    *clock_now += sc::frame_interval(30);
    handler.on_frame(frame, control);
    ack->store(0);
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  state.counters["cpu_ms_per_frame"] = cpu * 1000 / static_cast<double>(frames);
  state.counters["kib_per_frame"] = static_cast<double>(channel->bytes) / 1024 / static_cast<double>(frames);
  state.counters["pool_threads"] = static_cast<double>(sc::capture_worker_pool().size());
  state.counters["strips"] = handler.strip_count_target();
}

void BM_Reference_WholeFrameJpegOneThread(benchmark::State& state) {
  const auto& image = desktop_1080p();
  for (auto _ : state) benchmark::DoNotOptimize(sc::encode_band_unrewritten(image, 1920, 90, {0, 1080}));
}

}  // namespace

BENCHMARK(BM_LiveHandlerFullChange1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference_WholeFrameJpegOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Fnv1aBytewise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_StripeJpegWithoutRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1080pTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Resize1080pTo720pDouble)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
