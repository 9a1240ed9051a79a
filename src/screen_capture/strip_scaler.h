#pragma once
// Brings a packed frame to its output size (separable convolution, Catmull-Rom or bilinear, the
// kernel widened when shrinking, all four bytes alike, no premultiplication) and encodes the
// requested bands on the capture worker pool, in band order.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "screen_capture/strip_jpeg.h"
#include "screen_capture/strips.h"

namespace tuvimo::screen_capture {

class WorkerPool;

enum class ResizeFilter : std::uint8_t { CatmullRom, Bilinear };

// Fixed-point weights of one axis: for every output pixel its first source pixel and its taps.
struct AxisWeights {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> offset;  // into taps, one more entry than outputs
  std::vector<std::int16_t> taps;     // Q14, each output's taps summing to exactly 1 << 14
  void compute(std::uint32_t source, std::uint32_t output, ResizeFilter filter);
};

// The resizer's scratch memory, reused from call to call.
struct Resizer {
  AxisWeights horizontal, vertical;
  std::vector<std::int16_t> between;  // the horizontally resized rows (Q6)
};

struct OutputImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct StripScaler {
  explicit StripScaler(bool optimize_motion = false) : optimize_motion(optimize_motion) {}
  Resizer resizer;
  std::optional<OutputImage> output_image;
  bool optimize_motion = false;
};

struct EncodedFrame {
  std::vector<EncodedStrip> strips;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Resizes `source` (rows of source_width × 4 bytes) into `target` (output size, already sized);
// the rows are spread over the pool.
void resize_image(WorkerPool& pool, Resizer& resizer, ResizeFilter filter, std::span<const std::uint8_t> source,
                  std::uint32_t source_width, std::uint32_t source_height, std::span<std::uint8_t> target,
                  std::uint32_t output_width, std::uint32_t output_height);

std::expected<EncodedFrame, std::string> scale_and_encode_strips(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t source_width,
                                                                 std::uint32_t source_height,
                                                                 std::uint32_t output_width,
                                                                 std::uint32_t output_height, std::uint8_t quality,
                                                                 std::span<const Band> bands, StripScaler& scaler,
                                                                 WorkerPool& pool);

}  // namespace tuvimo::screen_capture
