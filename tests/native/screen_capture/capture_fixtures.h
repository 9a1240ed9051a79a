#pragma once
// Images and JPEG helpers for the capture tests: a desktop-like fixture, decoding, PSNR and a walk
// over a stream's segments.

#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace tuvimo::screen_capture::testing {

// A desktop-like RGBA image: a title bar gradient, panels, thin dark "text" strokes on light
// ground, coloured icons; fully deterministic.
inline std::vector<std::uint8_t> desktop_fixture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  std::uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (y < 32) {
        put(x, y, static_cast<std::uint8_t>(40 + x * 60 / w), 60, static_cast<std::uint8_t>(90 + y));
      } else if (x < w / 5) {
        put(x, y, 47, 49, 54);  // side panel
      } else {
        put(x, y, 245, 246, 248);  // page
      }
    }
  }
  // Lines of "text": glyphs of 1-pixel stems and bars with grey anti-aliased edges.
  // Messages of one to three lines, each line ending somewhere in the right half, with space between.
  for (std::uint32_t line = 48; line + 12 < h; line += 20) {
    if (rnd() % 3 == 0) continue;
    std::uint32_t x = w / 5 + 16;
    const std::uint32_t end = w / 2 + rnd() % (w / 2 - 16);
    while (x + 10 < end) {
      const std::uint32_t glyph = 5 + rnd() % 3;
      const std::uint32_t shape = rnd();
      for (std::uint32_t gy = 2; gy < 12; ++gy) {
        for (std::uint32_t gx = 0; gx < glyph; ++gx) {
          const bool stem = (gx == 0 && (shape & 1)) || (gx == glyph - 1 && (shape & 2)) || (gx == glyph / 2 && (shape & 4));
          const bool bar = (gy == 2 && (shape & 8)) || (gy == 7 && (shape & 16)) || (gy == 11 && (shape & 32));
          if (stem || bar) {
            put(x + gx, line + gy, 30, 32, 36);
          } else if ((gx == 1 && (shape & 1)) || (gy == 3 && (shape & 8))) {
            put(x + gx, line + gy, 170, 172, 176);
          }
        }
      }
      x += glyph + 2 + (rnd() % 7 == 0 ? 6 : 0);
    }
  }
  // Icons in the panel.
  for (std::uint32_t i = 0; 48 + i * 40 + 32 < h; ++i) {
    for (std::uint32_t y = 0; y < 32; ++y)
      for (std::uint32_t x = 0; x < 32 && 12 + x < w / 5; ++x)
        put(12 + x, 48 + i * 40 + y, static_cast<std::uint8_t>(60 * i), static_cast<std::uint8_t>(200 - 30 * i), 220);
  }
  return px;
}

// RGB of a JPEG stream (3 bytes a pixel); empty when it does not decode.
inline std::vector<std::uint8_t> decode_rgb(std::span<const std::uint8_t> jpeg, int& width, int& height) {
  tjhandle d = tjInitDecompress();
  int sub = 0, space = 0;
  std::vector<std::uint8_t> out;
  if (tjDecompressHeader3(d, jpeg.data(), jpeg.size(), &width, &height, &sub, &space) == 0) {
    out.resize(std::size_t(width) * height * 3);
    if (tjDecompress2(d, jpeg.data(), jpeg.size(), out.data(), width, 0, height, TJPF_RGB, 0) != 0) out.clear();
  }
  tjDestroy(d);
  return out;
}

inline double psnr_rgb(std::span<const std::uint8_t> rgba, std::span<const std::uint8_t> rgb) {
  double sum = 0;
  const std::size_t pixels = rgb.size() / 3;
  for (std::size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(rgba[i * 4 + c]) - double(rgb[i * 3 + c]);
      sum += d * d;
    }
  const double mse = sum / (pixels * 3.0);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Segment {
  std::uint8_t marker = 0;
  std::size_t offset = 0;  // of the 0xFF
  std::size_t length = 0;  // the segment's length field (0 for SOI)
  std::span<const std::uint8_t> body;
};

// SOI and every marker segment up to and including SOS.
inline std::vector<Segment> segments(std::span<const std::uint8_t> jpeg) {
  std::vector<Segment> out;
  if (jpeg.size() < 2) return out;
  out.push_back({jpeg[1], 0, 0, {}});
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const std::size_t length = std::size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    out.push_back({jpeg[pos + 1], pos, length, jpeg.subspan(pos + 4, length - 2)});
    if (jpeg[pos + 1] == 0xDA) break;
    pos += 2 + length;
  }
  return out;
}

}  // namespace tuvimo::screen_capture::testing
