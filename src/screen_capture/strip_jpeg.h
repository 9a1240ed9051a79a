#pragma once
// One band of an RGBA image as a complete baseline JFIF stream: 4:4:4, the standard tables of
// ITU-T T.81 Annex K scaled by the quality, no restarts, components 0 to 2.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "screen_capture/strips.h"

namespace tuvimo::screen_capture {

struct EncodedStrip {
  std::vector<std::uint8_t> jpeg;
  std::uint32_t top = 0;
  std::uint32_t rows = 0;
};

// `image` holds rows of width × 4 bytes (R, G, B, and a fourth byte that is ignored); the band lies
// within it. Keeps no state between calls beyond its thread's encoder; safe on several threads.
std::expected<EncodedStrip, std::string> encode_changed_strips(std::span<const std::uint8_t> image, std::uint32_t width,
                                                               std::uint8_t quality, Band band);

// Rebuilds the encoder's stream `in` for a band of `width` × `rows` in our header layout into
// `out`; anything else than what the encoder writes is refused with a text.
std::expected<void, std::string> rewrite_jpeg_header(std::span<const std::uint8_t> in, std::uint32_t width,
                                                     std::uint32_t rows, std::vector<std::uint8_t>& out);

// The encoder's own stream for the band, before its header is brought to our layout (for the
// benchmark's reference).
std::expected<std::vector<std::uint8_t>, std::string> encode_band_unrewritten(std::span<const std::uint8_t> image,
                                                                              std::uint32_t width, std::uint8_t quality,
                                                                              Band band);

}  // namespace tuvimo::screen_capture
