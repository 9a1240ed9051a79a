#pragma once
// The binary frame message: a 20-byte header (magic "2JVT", strip count, width, height, sequence),
// one 12-byte entry per strip (top row, rows, JPEG length), then the JPEG streams back to back.
// Every field is a little-endian unsigned 32-bit integer.

#include <cstdint>
#include <span>
#include <vector>

#include "screen_capture/strip_jpeg.h"

namespace tuvimo::screen_capture {

inline constexpr std::uint32_t kFramePacketMagic = 0x54564A32;

void build_frame_packet(std::span<const EncodedStrip> strips, std::uint32_t width, std::uint32_t height,
                        std::uint32_t sequence, std::vector<std::uint8_t>& out);

}  // namespace tuvimo::screen_capture
