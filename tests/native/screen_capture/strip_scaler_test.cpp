// Strip scaling: the resampler against a double-precision reference, buffer reuse without
// allocation, and the encoding of the requested bands in order.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "alloc_counter.h"
#include "screen_capture/reference_resize.h"
#include "screen_capture/strip_scaler.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

using testing::reference_resize;

std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (auto& b : px) b = std::uint8_t(gen() & 0xFF);
  return px;
}

WorkerPool& pool() {
  static WorkerPool p(3);
  return p;
}

TEST(StripScaler, WithinOneOfTheDoubleReference) {
  struct Case {
    std::uint32_t sw, sh, dw, dh;
  };
  for (ResizeFilter f : {ResizeFilter::CatmullRom, ResizeFilter::Bilinear}) {
    for (Case c : {Case{97, 61, 64, 40}, Case{40, 30, 97, 61}, Case{300, 20, 37, 50}, Case{192, 108, 128, 72}}) {
      SCOPED_TRACE(::testing::Message() << (f == ResizeFilter::Bilinear ? "bilinear " : "catmull-rom ") << c.sw << "x"
                                      << c.sh << " -> " << c.dw << "x" << c.dh);
      const auto src = noise(c.sw, c.sh, c.sw * 31 + c.dh);
      Resizer resizer;
      std::vector<std::uint8_t> out(std::size_t{c.dw} * c.dh * 4);
      resize_image(pool(), resizer, f, src, c.sw, c.sh, out, c.dw, c.dh);
      const auto want = reference_resize(src, int(c.sw), int(c.sh), int(c.dw), int(c.dh), f);
      int worst = 0;
      for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(int(out[i]) - int(want[i])));
      EXPECT_LE(worst, 1);
    }
  }
}

TEST(StripScaler, OnePixelEnlargedToTwoByTwoKeepsItsValue) {
  const std::vector<std::uint8_t> one = {200, 10, 99, 7};
  StripScaler scaler(false);
  auto frame = scale_and_encode_strips(one, 1, 1, 2, 2, 90, {}, scaler, pool());
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->width, 2u);
  EXPECT_TRUE(frame->strips.empty());
  ASSERT_TRUE(scaler.output_image);
  EXPECT_EQ(scaler.output_image->pixels, (std::vector<std::uint8_t>{200, 10, 99, 7, 200, 10, 99, 7, 200, 10, 99, 7,
                                                                     200, 10, 99, 7}));
}

TEST(StripScaler, SameSizeIsEncodedInPlaceAndTheCacheIsUntouched) {
  const auto src = noise(64, 32, 3);
  StripScaler scaler(false);
  const Band bands[] = {{0, 16}, {16, 32}};
  auto frame = scale_and_encode_strips(src, 64, 32, 64, 32, 90, bands, scaler, pool());
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_FALSE(scaler.output_image.has_value());
  ASSERT_EQ(frame->strips.size(), 2u);
  EXPECT_EQ(frame->strips[1].top, 16u);
}

TEST(StripScaler, NoAllocationBetweenTwo1080pTo720pFrames) {
  const auto src = noise(1920, 1080, 5);
  StripScaler scaler(false);
  ASSERT_TRUE(scale_and_encode_strips(src, 1920, 1080, 1280, 720, 90, {}, scaler, pool()));
  const std::uint8_t* buffer = scaler.output_image->pixels.data();
  using Counter = tuvimo::testing::AllocCounter;
  Counter::everywhere = 0;
  Counter::counting_everywhere = true;
  auto second = scale_and_encode_strips(src, 1920, 1080, 1280, 720, 90, {}, scaler, pool());
  Counter::counting_everywhere = false;
  ASSERT_TRUE(second);
  EXPECT_EQ(Counter::everywhere.load(), 0u);
  EXPECT_EQ(scaler.output_image->pixels.data(), buffer);
  // A new output size replaces the buffer.
  ASSERT_TRUE(scale_and_encode_strips(src, 1920, 1080, 1280, 718, 90, {}, scaler, pool()));
  EXPECT_EQ(scaler.output_image->height, 718u);
  EXPECT_EQ(scaler.output_image->pixels.size(), std::size_t{1280} * 718 * 4);
}

TEST(StripScaler, TheFirstFailingBandInOrderDecides) {
  const auto src = noise(128, 264, 9);
  StripScaler scaler(true);
  // The middle band is empty, which the encoder refuses; the bands around it encode fine.
  const Band bands[] = {{0, 88}, {88, 88}, {176, 264}};
  auto frame = scale_and_encode_strips(src, 128, 264, 128, 264, 90, bands, scaler, pool());
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error(), "JPEG не закодирован: Image dimensions must be non zero: 128x0");
  auto small = scale_and_encode_strips(std::span(src).first(100), 128, 264, 64, 132, 90, bands, scaler, pool());
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), "Size of buffer is smaller than required");
  EXPECT_FALSE(scaler.output_image.has_value());
}

}  // namespace
}  // namespace tuvimo::screen_capture
