// The capture pipeline's pieces beside plain references measured in the same run: the change hash
// beside byte-wise FNV-1a and a plain copy of the same bytes; a stripe's JPEG beside the encoder's
// stream without our header rewrite; the 1080p → 720p resize beside the double-precision
// resampler. (The whole pipeline fed from the X display, and ffmpeg's x11grab and mjpeg beside it,
// need the X11 capture binding; they are not measured here.)

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

}  // namespace

BENCHMARK(BM_ChangeHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Fnv1aBytewise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_StripeJpegWithoutRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1080pTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Resize1080pTo720pDouble)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
