#pragma once
// The resampler straight from its definition, in double precision and without rounding between
// the passes: the reference of the scaler tests and the benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "screen_capture/strip_scaler.h"

namespace tuvimo::screen_capture::testing {

inline double kernel(ResizeFilter f, double x) {
  x = std::fabs(x);
  if (f == ResizeFilter::Bilinear) return x < 1 ? 1 - x : 0;
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Output pixel i of an axis as weights over source pixels, straight from the definition.
inline std::vector<std::vector<std::pair<int, double>>> reference_weights(int source, int output, ResizeFilter f) {
  const double scale = double(source) / output, fs = std::max(scale, 1.0);
  const double reach = (f == ResizeFilter::Bilinear ? 1.0 : 2.0) * fs;
  std::vector<std::vector<std::pair<int, double>>> all(output);
  for (int i = 0; i < output; ++i) {
    const double c = (i + 0.5) * scale;
    double sum = 0;
    for (int j = std::max(int(std::floor(c - reach)), 0); j < std::min(int(std::ceil(c + reach)), source); ++j) {
      const double w = kernel(f, (j + 0.5 - c) / fs);
      all[i].push_back({j, w});
      sum += w;
    }
    for (auto& [j, w] : all[i]) w /= sum;
  }
  return all;
}

inline std::vector<std::uint8_t> reference_resize(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh,
                                           ResizeFilter f) {
  const auto hw = reference_weights(sw, dw, f), vw = reference_weights(sh, dh, f);
  std::vector<double> mid(std::size_t(dw) * sh * 4);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 4; ++c) {
        double a = 0;
        for (auto [j, w] : hw[x]) a += w * src[(std::size_t(y) * sw + j) * 4 + c];
        mid[(std::size_t(y) * dw + x) * 4 + c] = a;
      }
  std::vector<std::uint8_t> out(std::size_t(dw) * dh * 4);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 4; ++c) {
        double a = 0;
        for (auto [j, w] : vw[y]) a += w * mid[(std::size_t(j) * dw + x) * 4 + c];
        out[(std::size_t(y) * dw + x) * 4 + c] = std::uint8_t(std::clamp(std::lround(a), 0L, 255L));
      }
  return out;
}

}  // namespace tuvimo::screen_capture::testing
