// Bands of the output frame and the change hash over their source rows.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "screen_capture/strips.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

struct PartitionCase {
  std::uint32_t height, target, step, count, last_rows;
};

TEST(Strips, PartitionsOfTheExamples) {
  const PartitionCase cases[] = {
      {1080, 8, 136, 8, 128}, {720, 4, 184, 4, 168}, {100, 8, 16, 7, 4}, {2, 8, 2, 1, 2},
      {10, 0, 10, 1, 10},     {720, 8, 96, 8, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.height << " rows, target " << c.target);
    const auto bands = partition_strips(c.height, c.target);
    ASSERT_EQ(bands.size(), c.count);
    std::uint32_t y = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].y0, y);
      const std::uint32_t rows = bands[i].y1 - bands[i].y0;
      EXPECT_EQ(rows, i + 1 < bands.size() ? std::min(c.step, c.height) : c.last_rows);
      y = bands[i].y1;
    }
    EXPECT_EQ(y, c.height);
  }
}

TEST(Strips, FrozenHashVectors) {
  std::vector<std::uint8_t> twelve(12), four(4), twenty(20);
  std::iota(twelve.begin(), twelve.end(), 0);
  std::iota(four.begin(), four.end(), 0);
  for (std::size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<std::uint8_t>(i * 37);
  EXPECT_EQ(change_hash({}), 0xCBF29CE484222325ull);
  EXPECT_EQ(change_hash(four), 0x2B7B11EEBA9D76A9ull);     // only single-byte steps
  EXPECT_EQ(change_hash(twelve), 0xD401CF5D1C336F19ull);   // one group, then a 4-byte tail
  EXPECT_EQ(change_hash(twenty), 0xA8C8D9800C79B9DBull);
}

TEST(Strips, MarginsAndSourceRows) {
  EXPECT_EQ(hash_margin(1080, 720), 4u);
  EXPECT_EQ(hash_margin(1081, 1080), 4u);
  EXPECT_EQ(hash_margin(1080, 1080), 0u);
  EXPECT_EQ(hash_margin(720, 1080), 0u);
  const RowRange reduced = band_source_rows({96, 192}, 1080, 720, 4);
  EXPECT_EQ(reduced.first, 140u);
  EXPECT_EQ(reduced.end, 292u);  // rows 140 to 291
  const RowRange top = band_source_rows({0, 136}, 1081, 1080, 4);
  EXPECT_EQ(top.first, 0u);
  EXPECT_EQ(top.end, 140u);  // rows 0 to 139
  const RowRange same = band_source_rows({136, 272}, 1080, 1080, 0);
  EXPECT_EQ(same.first, 136u);
  EXPECT_EQ(same.end, 272u);
}

TEST(Strips, AChangeJustAboveABandWithinTheMarkMarksItToo) {
  // 1080 source rows into 720 output rows: the band (96, 192) reads source rows from 140.
  constexpr std::uint32_t w = 16, h = 1080, out_h = 720;
  WorkerPool pool(2);
  const auto bands = partition_strips(out_h, 8);
  std::vector<std::uint8_t> frame(std::size_t{w} * h * 4, 7);
  std::vector<std::uint64_t> before, after;
  strip_change_hashes(pool, bands, frame, w, h, out_h, hash_margin(h, out_h), before);
  frame[std::size_t{141} * w * 4] = 8;
  strip_change_hashes(pool, bands, frame, w, h, out_h, hash_margin(h, out_h), after);
  ASSERT_EQ(before.size(), 8u);
  EXPECT_NE(before[0], after[0]);  // row 141 is one of band 0's own rows
  EXPECT_NE(before[1], after[1]);  // and within band 1's margin, above its first own row 144
  for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(before[i], after[i]) << i;
}

}  // namespace
}  // namespace tuvimo::screen_capture
