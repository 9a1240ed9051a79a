// set_taskbar_badge_icon against the recording badge, and the desktop decoder on real image bytes.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "app/badge/taskbar_badge_icon.h"
#include "platform/fake/fake_taskbar_badge.h"

namespace tuvimo::app::badge {
namespace {

using platform::BadgeImage;
using platform::fake::FakeTaskbarBadge;

BadgeImage image(int width, int height, std::size_t bytes) {
  return BadgeImage{width, height, std::vector<std::uint8_t>(bytes, 0x7f)};
}

const std::vector<std::uint8_t> kSomeBytes = {0x89, 'P', 'N', 'G'};

TEST(TaskbarBadgeIcon, WithoutTheMainWindowNothingIsTouched) {
  FakeTaskbarBadge badge;
  badge.add_window("floating-audio-player");
  for (const auto& bytes : {std::optional<std::vector<std::uint8_t>>(), std::optional(kSomeBytes)}) {
    auto result = set_taskbar_badge_icon(badge, bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Main window not found");
  }
  EXPECT_TRUE(badge.decoded().empty());
  EXPECT_TRUE(badge.window_badges().empty());
}

TEST(TaskbarBadgeIcon, DrawsTheDecodedImageOnTheIconAndClearsIt) {
  FakeTaskbarBadge badge;
  badge.add_window("main");
  badge.answer_decode(image(16, 16, 16 * 16 * 4));
  ASSERT_TRUE(set_taskbar_badge_icon(badge, kSomeBytes));
  ASSERT_TRUE(set_taskbar_badge_icon(badge, std::nullopt));

  ASSERT_EQ(badge.decoded().size(), 1u);
  EXPECT_EQ(badge.decoded()[0], kSomeBytes);
  const auto shown = badge.window_badges();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].label, "main");
  ASSERT_TRUE(shown[0].badge);
  EXPECT_EQ(shown[0].badge->width, 16);
  EXPECT_EQ(shown[0].badge->rgba.size(), 1024u);
  EXPECT_FALSE(shown[1].badge);
  EXPECT_TRUE(badge.launcher_counts().empty());
}

TEST(TaskbarBadgeIcon, WhereTheLauncherShowsCountsTheIconStaysPlain) {
  FakeTaskbarBadge badge;
  badge.add_window("main");
  badge.set_launcher(true);
  badge.answer_decode(image(16, 16, 1024));
  ASSERT_TRUE(set_taskbar_badge_icon(badge, kSomeBytes));
  const auto shown = badge.window_badges();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].badge);
}

struct FailureCase {
  const char* name;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::expected<BadgeImage, std::string> decoded;
  std::optional<std::string> window_failure;
  std::string error;
};

TEST(TaskbarBadgeIcon, FailuresCarryTheirPrefix) {
  const FailureCase cases[] = {
      {"undecodable", kSomeBytes, std::unexpected(std::string("Unsupported image format")), std::nullopt,
       "Invalid PNG: Unsupported image format"},
      {"empty array", std::vector<std::uint8_t>{}, std::unexpected(std::string("Unable to read image data")),
       std::nullopt, "Invalid PNG: Unable to read image data"},
      {"zero width", kSomeBytes, image(0, 16, 0), std::nullopt, "Failed to set overlay icon: the image has no pixels"},
      {"short pixels", kSomeBytes, image(16, 16, 1000), std::nullopt,
       "Failed to set overlay icon: the pixel count does not match the image size"},
      {"icon refused", kSomeBytes, image(2, 2, 16), std::string("window not found"),
       "Failed to set overlay icon: window not found"},
      {"clear refused", std::nullopt, image(2, 2, 16), std::string("window not found"),
       "Failed to clear overlay icon: window not found"},
  };
  for (const auto& c : cases) {
    FakeTaskbarBadge badge;
    badge.add_window("main");
    badge.answer_decode(c.decoded);
    badge.fail_window_badge(c.window_failure);
    auto result = set_taskbar_badge_icon(badge, c.bytes);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// The desktop decoder: the client's PNG, any other format recognised from its bytes, and junk.
std::vector<std::uint8_t> encoded(const char* format) {
  QImage source(3, 2, QImage::Format_RGBA8888);
  source.fill(QColor(220, 38, 38, 255));
  source.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(source.save(&buffer, format)) << format;
  return {bytes.begin(), bytes.end()};
}

TEST(SystemTaskbarBadge, DecodesImagesToRgbaAndReportsTheDecodersReason) {
  auto badge = platform::make_system_taskbar_badge();
  auto png = badge->decode(encoded("PNG"));
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->width, 3);
  EXPECT_EQ(png->height, 2);
  ASSERT_EQ(png->rgba.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(png->rgba.begin(), png->rgba.begin() + 8),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 220, 38, 38, 255}));

  auto jpeg = badge->decode(encoded("JPG"));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->width, 3);
  EXPECT_EQ(jpeg->rgba[7], 255);  // opaque

  for (const auto& junk : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
    auto failed = badge->decode(junk);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
  }
}

}  // namespace
}  // namespace tuvimo::app::badge
