#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/capture_binding.h"

namespace tuvimo::platform {
namespace {

// Counts around the vector width, so the tail and a tail-only run are both covered; every pixel
// distinct, so a lane read or written in the wrong place shows.
TEST(PixelLayout, BgrxToRgbaAnyCountInPlaceOrNot) {
  for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 16u, 67u}) {
    std::vector<std::uint8_t> bgrx(count * 4), want(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      const auto b = static_cast<std::uint8_t>(i * 3 + 1), g = static_cast<std::uint8_t>(i * 5 + 2),
                 r = static_cast<std::uint8_t>(i * 7 + 3);
      const std::uint8_t in[4] = {b, g, r, static_cast<std::uint8_t>(i)}, out[4] = {r, g, b, 255};
      std::copy_n(in, 4, &bgrx[i * 4]);
      std::copy_n(out, 4, &want[i * 4]);
    }
    std::vector<std::uint8_t> out(count * 4 + 4, 0xAB);
    bgrx_to_rgba(bgrx.data(), out.data(), count);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 4), want) << count;
    EXPECT_EQ(out[count * 4], 0xAB) << "written past the end at " << count;
    bgrx_to_rgba(bgrx.data(), bgrx.data(), count);
    EXPECT_EQ(bgrx, want) << "in place, " << count;
  }
}

}  // namespace
}  // namespace tuvimo::platform
