// The frame packets that the web client's reader is tested on (tests/fixtures/frame-packets): the
// writer must produce exactly these bytes from their strips. TUVIMO_WRITE_FIXTURES=1 writes them
// anew from freshly encoded strips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screen_capture/frame_packet.h"
#include "screen_capture/strip_jpeg.h"

namespace tuvimo::screen_capture {
namespace {

struct Fixture {
  const char* name;
  std::uint32_t width, height, sequence;
  std::vector<Band> bands;
};

const Fixture kFixtures[] = {
    {"key-64x32.bin", 64, 32, 1, {{0, 16}, {16, 32}}},
    {"delta-64x32.bin", 64, 32, 2, {{16, 32}}},
    {"wrapped-1280x720.bin", 1280, 720, 4294967295u, {{672, 720}}},
};

std::string path_of(const char* name) { return std::string(TUVIMO_SOURCE_DIR) + "/tests/fixtures/frame-packets/" + name; }

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::vector<EncodedStrip> encode(const Fixture& f) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(f.width) * f.height * 4);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 10));
  std::vector<EncodedStrip> strips;
  for (const Band& band : f.bands) strips.push_back(encode_changed_strips(image, f.width, 90, band).value());
  return strips;
}

// The strips of a packet, read by the layout alone.
std::vector<EncodedStrip> strips_of(const std::vector<std::uint8_t>& packet) {
  std::vector<EncodedStrip> strips(le32(packet, 4));
  std::size_t at = 20 + 12 * strips.size();
  for (std::size_t i = 0; i < strips.size(); ++i) {
    strips[i].top = le32(packet, 20 + 12 * i);
    strips[i].rows = le32(packet, 24 + 12 * i);
    const std::uint32_t length = le32(packet, 28 + 12 * i);
    strips[i].jpeg.assign(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return strips;
}

TEST(FramePacketFixtures, TheWriterProducesTheFixturesByteForByte) {
  const bool write = std::getenv("TUVIMO_WRITE_FIXTURES") != nullptr;
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    if (write) {
      std::vector<std::uint8_t> fresh;
      build_frame_packet(encode(f), f.width, f.height, f.sequence, fresh);
      std::ofstream(path_of(f.name), std::ios::binary).write(reinterpret_cast<const char*>(fresh.data()),
                                                             static_cast<std::streamsize>(fresh.size()));
    }
    std::ifstream in(path_of(f.name), std::ios::binary);
    ASSERT_TRUE(in) << "missing fixture";
    const std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(stored.size(), 20u);
    EXPECT_EQ(le32(stored, 0), kFramePacketMagic);
    EXPECT_EQ(le32(stored, 4), f.bands.size());
    EXPECT_EQ(le32(stored, 8), f.width);
    EXPECT_EQ(le32(stored, 12), f.height);
    EXPECT_EQ(le32(stored, 16), f.sequence);
    const auto strips = strips_of(stored);
    for (std::size_t i = 0; i < strips.size(); ++i) {
      EXPECT_EQ(strips[i].top, f.bands[i].y0);
      EXPECT_EQ(strips[i].rows, f.bands[i].y1 - f.bands[i].y0);
    }
    std::vector<std::uint8_t> rebuilt;
    build_frame_packet(strips, f.width, f.height, f.sequence, rebuilt);
    EXPECT_EQ(rebuilt, stored);
  }
}

}  // namespace
}  // namespace tuvimo::screen_capture
