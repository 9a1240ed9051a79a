// Strip JPEG streams: our exact segment layout, the quality scaling, the failure texts, fidelity.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "screen_capture/capture_fixtures.h"
#include "screen_capture/strip_jpeg.h"

namespace tuvimo::screen_capture {
namespace {

using testing::decode_rgb;
using testing::desktop_fixture;
using testing::psnr_rgb;
using testing::segments;

std::vector<std::uint8_t> band_1280x88() { return desktop_fixture(1280, 88); }

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& image, std::uint32_t width, std::uint8_t quality,
                                 Band band) {
  auto strip = encode_changed_strips(image, width, quality, band);
  EXPECT_TRUE(strip.has_value()) << (strip ? "" : strip.error());
  return strip ? strip->jpeg : std::vector<std::uint8_t>{};
}

TEST(StripJpeg, TheExactHeaderAndSegmentOrder) {
  const auto image = band_1280x88();
  const auto jpeg = encode(image, 1280, 82, {0, 88});
  const std::uint8_t prefix[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  ASSERT_GT(jpeg.size(), sizeof prefix);
  EXPECT_TRUE(std::equal(std::begin(prefix), std::end(prefix), jpeg.begin()));
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg.back(), 0xD9);

  const auto segs = segments(jpeg);
  std::vector<std::uint8_t> markers;
  for (const auto& s : segs) markers.push_back(s.marker);
  EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xD8, 0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  const auto& sof = segs[2];
  ASSERT_EQ(sof.length, 17u);
  EXPECT_EQ(sof.body[0], 8);
  EXPECT_EQ(sof.body[1] << 8 | sof.body[2], 88);
  EXPECT_EQ(sof.body[3] << 8 | sof.body[4], 1280);
  const std::uint8_t components[] = {3, 0, 0x11, 0, 1, 0x11, 1, 2, 0x11, 1};
  EXPECT_TRUE(std::equal(std::begin(components), std::end(components), sof.body.begin() + 5));
  // DQT: table 0 then table 1, 8-bit; quality 82 scales the first luminance entry 16 to 6.
  EXPECT_EQ(segs[3].length, 67u);
  EXPECT_EQ(segs[3].body[0], 0x00);
  EXPECT_EQ(segs[3].body[1], 6);
  EXPECT_EQ(segs[4].body[0], 0x01);
  // DHT: DC 0, AC 0, DC 1, AC 1.
  EXPECT_EQ(segs[5].body[0], 0x00);
  EXPECT_EQ(segs[6].body[0], 0x10);
  EXPECT_EQ(segs[7].body[0], 0x01);
  EXPECT_EQ(segs[8].body[0], 0x11);
  const std::uint8_t scan[] = {3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0};
  ASSERT_EQ(segs[9].length, 12u);
  EXPECT_TRUE(std::equal(std::begin(scan), std::end(scan), segs[9].body.begin()));
  // No restart markers in the entropy-coded data.
  const std::size_t data = segs[9].offset + 2 + segs[9].length;
  for (std::size_t i = data; i + 1 < jpeg.size() - 2; ++i) {
    if (jpeg[i] == 0xFF) {
      EXPECT_EQ(jpeg[i + 1], 0x00) << "marker inside the scan at " << i;
    }
  }
}

TEST(StripJpeg, QualitiesDifferOnlyInTablesAndScanData) {
  const auto image = band_1280x88();
  const auto low = encode(image, 1280, 78, {0, 88});
  const auto high = encode(image, 1280, 95, {0, 88});
  const auto a = segments(low), b = segments(high);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].marker == 0xDB) {
      EXPECT_FALSE(std::equal(a[i].body.begin(), a[i].body.end(), b[i].body.begin()));
      continue;
    }
    ASSERT_EQ(a[i].length, b[i].length);
    EXPECT_TRUE(std::equal(a[i].body.begin(), a[i].body.end(), b[i].body.begin())) << int(a[i].marker);
  }
  // Quality 78 gives s = 44 (16 → 7), 95 gives s = 10 (16 → 2).
  EXPECT_EQ(a[3].body[1], 7);
  EXPECT_EQ(b[3].body[1], 2);
  EXPECT_NE(low, high);
}

TEST(StripJpeg, TheFourthByteHasNoEffect) {
  std::vector<std::uint8_t> opaque(64 * 16 * 4), clear(64 * 16 * 4);
  for (std::size_t i = 0; i < opaque.size(); i += 4) {
    opaque[i] = clear[i] = 255;
    opaque[i + 3] = 255;
    clear[i + 3] = 0;
  }
  EXPECT_EQ(encode(opaque, 64, 90, {0, 16}), encode(clear, 64, 90, {0, 16}));
}

TEST(StripJpeg, FailureTexts) {
  const std::vector<std::uint8_t> none;
  // Width is checked before height: 65,536 × 65,536 names the width. Nothing is read for them.
  auto wide = encode_changed_strips(none, 65536, 90, {0, 65536});
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "JPEG шире 65535 пикселей");
  auto tall = encode_changed_strips(none, 16, 90, {0, 65536});
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error(), "JPEG выше 65535 пикселей");
  std::vector<std::uint8_t> image(32 * 8 * 4);
  auto empty = encode_changed_strips(image, 32, 90, {8, 8});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "JPEG не закодирован: Image dimensions must be non zero: 32x0");
}

TEST(StripJpeg, ADesktopDecodesAtFortyDecibelsOrMoreAtQuality90) {
  constexpr std::uint32_t w = 1280, h = 720;
  const auto image = desktop_fixture(w, h);
  const auto jpeg = encode(image, w, 90, {96, 192});
  int dw = 0, dh = 0;
  const auto rgb = decode_rgb(jpeg, dw, dh);
  ASSERT_EQ(dw, int(w));
  ASSERT_EQ(dh, 96);
  const double psnr = psnr_rgb(std::span(image).subspan(std::size_t{96} * w * 4, std::size_t{96} * w * 4), rgb);
  EXPECT_GE(psnr, 40.0);
}

TEST(StripJpeg, TheEncodersOwnHeightLimitIsPassedOn) {
  // The encoder takes at most 65,500 rows; taller bands up to 65,535 get its own text.
  std::vector<std::uint8_t> image(std::size_t{8} * 65501 * 4, 128);
  auto tallest = encode_changed_strips(image, 8, 80, {0, 65500});
  ASSERT_TRUE(tallest) << tallest.error();
  int dw = 0, dh = 0;
  EXPECT_FALSE(decode_rgb(tallest->jpeg, dw, dh).empty());
  EXPECT_EQ(dh, 65500);
  auto over = encode_changed_strips(image, 8, 80, {0, 65501});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "JPEG не закодирован: Maximum supported image dimension is 65500 pixels");
}

}  // namespace
}  // namespace tuvimo::screen_capture
