#include "screen_capture/strip_scaler.h"

#include <algorithm>
#include <cmath>

#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

constexpr int kWeightBits = 14;
constexpr int kBetweenBits = 6;  // fraction bits kept between the passes
constexpr int kFirstShift = kWeightBits - kBetweenBits;
constexpr int kSecondShift = kWeightBits + kBetweenBits;

double kernel(ResizeFilter filter, double x) {
  x = std::fabs(x);
  if (filter == ResizeFilter::Bilinear) return x < 1.0 ? 1.0 - x : 0.0;
  if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
  if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
  return 0.0;
}

double support(ResizeFilter filter) { return filter == ResizeFilter::Bilinear ? 1.0 : 2.0; }

// Rows are cut into this many pieces per pool thread, so uneven rows still share the work.
constexpr std::size_t kPiecesPerThread = 4;

}  // namespace

void AxisWeights::compute(std::uint32_t source, std::uint32_t output, ResizeFilter filter) {
  first.resize(output);
  offset.resize(std::size_t{output} + 1);
  taps.clear();
  const double scale = static_cast<double>(source) / output;
  const double filter_scale = std::max(scale, 1.0);
  const double reach = support(filter) * filter_scale;
  double weights[4096];
  for (std::uint32_t i = 0; i < output; ++i) {
    const double c = (i + 0.5) * scale;
    std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(c - reach)), 0);
    std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(c + reach)), source);
    hi = std::min<std::int64_t>(hi, lo + static_cast<std::int64_t>(std::size(weights)));
    std::size_t n = 0;
    double sum = 0;
    for (std::int64_t j = lo; j < hi; ++j) sum += weights[n++] = kernel(filter, (j + 0.5 - c) / filter_scale);
    std::size_t begin = 0, end = n;
    while (begin < end && weights[begin] == 0.0) ++begin;
    while (end > begin && weights[end - 1] == 0.0) --end;
    if (begin == end || sum == 0.0) {  // cannot happen with these kernels; keep the nearest pixel
      const auto nearest = std::clamp<std::int64_t>(static_cast<std::int64_t>(c), 0, std::int64_t{source} - 1);
      first[i] = static_cast<std::uint32_t>(nearest);
      offset[i] = static_cast<std::uint32_t>(taps.size());
      taps.push_back(1 << kWeightBits);
      continue;
    }
    first[i] = static_cast<std::uint32_t>(lo + static_cast<std::int64_t>(begin));
    offset[i] = static_cast<std::uint32_t>(taps.size());
    int total = 0;
    std::size_t largest = taps.size();
    for (std::size_t k = begin; k < end; ++k) {
      const int w = static_cast<int>(std::lround(weights[k] / sum * (1 << kWeightBits)));
      if (taps.size() == largest || w > taps[largest]) largest = taps.size();
      taps.push_back(static_cast<std::int16_t>(w));
      total += w;
    }
    taps[largest] = static_cast<std::int16_t>(taps[largest] + ((1 << kWeightBits) - total));
  }
  offset[output] = static_cast<std::uint32_t>(taps.size());
}

void resize_image(WorkerPool& pool, Resizer& r, ResizeFilter filter, std::span<const std::uint8_t> source,
                  std::uint32_t source_width, std::uint32_t source_height, std::span<std::uint8_t> target,
                  std::uint32_t output_width, std::uint32_t output_height) {
  r.horizontal.compute(source_width, output_width, filter);
  r.vertical.compute(source_height, output_height, filter);
  const std::size_t out_row = std::size_t{output_width} * 4;
  const std::size_t in_row = std::size_t{source_width} * 4;
  r.between.resize(out_row * source_height);

  const std::size_t pieces = std::max<std::size_t>(1, pool.size() * kPiecesPerThread);
  // Horizontal pass over the source rows, then the vertical pass over the output rows.
  const auto rows_of = [&](std::size_t piece, std::uint32_t rows) {
    return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(rows * piece / pieces),
                                                   static_cast<std::uint32_t>(rows * (piece + 1) / pieces));
  };
  const AxisWeights& h = r.horizontal;
  const AxisWeights& v = r.vertical;
  pool.for_each_index(pieces, [&](std::size_t piece) {
    auto [y0, y1] = rows_of(piece, source_height);
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint8_t* in = source.data() + in_row * y;
      std::int16_t* out = r.between.data() + out_row * y;
      for (std::uint32_t x = 0; x < output_width; ++x) {
        const std::int16_t* w = h.taps.data() + h.offset[x];
        const std::uint32_t n = h.offset[x + 1] - h.offset[x];
        const std::uint8_t* p = in + std::size_t{h.first[x]} * 4;
        std::int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (std::uint32_t k = 0; k < n; ++k, p += 4) {
          a0 += w[k] * p[0];
          a1 += w[k] * p[1];
          a2 += w[k] * p[2];
          a3 += w[k] * p[3];
        }
        constexpr std::int32_t half = 1 << (kFirstShift - 1);
        out[x * 4] = static_cast<std::int16_t>((a0 + half) >> kFirstShift);
        out[x * 4 + 1] = static_cast<std::int16_t>((a1 + half) >> kFirstShift);
        out[x * 4 + 2] = static_cast<std::int16_t>((a2 + half) >> kFirstShift);
        out[x * 4 + 3] = static_cast<std::int16_t>((a3 + half) >> kFirstShift);
      }
    }
  });
  pool.for_each_index(pieces, [&](std::size_t piece) {
    auto [y0, y1] = rows_of(piece, output_height);
    std::int32_t acc[2048];
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::int16_t* w = v.taps.data() + v.offset[y];
      const std::uint32_t n = v.offset[y + 1] - v.offset[y];
      std::uint8_t* out = target.data() + out_row * y;
      // The row in chunks, so the accumulators stay in cache and the loop vectorises.
      for (std::size_t x0 = 0; x0 < out_row; x0 += std::size(acc)) {
        const std::size_t len = std::min(std::size(acc), out_row - x0);
        std::fill_n(acc, len, std::int32_t{1} << (kSecondShift - 1));
        for (std::uint32_t k = 0; k < n; ++k) {
          const std::int16_t* in = r.between.data() + out_row * (v.first[y] + k) + x0;
          const std::int32_t wk = w[k];
          for (std::size_t i = 0; i < len; ++i) acc[i] += wk * in[i];
        }
        for (std::size_t i = 0; i < len; ++i) out[x0 + i] = static_cast<std::uint8_t>(std::clamp(acc[i] >> kSecondShift, 0, 255));
      }
    }
  });
}

std::expected<EncodedFrame, std::string> scale_and_encode_strips(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t source_width,
                                                                 std::uint32_t source_height,
                                                                 std::uint32_t output_width,
                                                                 std::uint32_t output_height, std::uint8_t quality,
                                                                 std::span<const Band> bands, StripScaler& scaler,
                                                                 WorkerPool& pool) {
  std::span<const std::uint8_t> image = pixels;
  if (output_width != source_width || output_height != source_height) {
    const std::uint64_t need = std::uint64_t{source_width} * source_height * 4;
    if (source_width && source_height && need / source_width / source_height != 4) {
      return std::unexpected(std::string("Size of buffer is smaller than required"));
    }
    if (pixels.size() < need || source_width == 0 || source_height == 0) {
      return std::unexpected(std::string("Size of buffer is smaller than required"));
    }
    // Every band of a wider frame fails; spare the allocation of an image no band can encode.
    if (output_width > 65535 && !bands.empty()) return std::unexpected(std::string("JPEG шире 65535 пикселей"));
    auto& out = scaler.output_image;
    if (!out || out->width != output_width || out->height != output_height) {
      out.reset();
      out.emplace();
      out->pixels.assign(std::size_t{output_width} * output_height * 4, 0);
      out->width = output_width;
      out->height = output_height;
    }
    try {
      resize_image(pool, scaler.resizer, scaler.optimize_motion ? ResizeFilter::Bilinear : ResizeFilter::CatmullRom,
                   pixels, source_width, source_height, out->pixels, output_width, output_height);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
    image = out->pixels;
  }
  if (!bands.empty() && std::uint64_t{bands.back().y1} * output_width * 4 > image.size()) {
    return std::unexpected(std::string("Size of buffer is smaller than required"));
  }

  std::vector<std::expected<EncodedStrip, std::string>> results;
  results.reserve(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) results.emplace_back(std::unexpected(std::string()));
  pool.for_each_index(bands.size(), [&](std::size_t i) {
    results[i] = encode_changed_strips(image, output_width, quality, bands[i]);
  });
  EncodedFrame frame;
  frame.width = output_width;
  frame.height = output_height;
  frame.strips.reserve(bands.size());
  for (auto& result : results) {
    if (!result) return std::unexpected(std::move(result.error()));
    frame.strips.push_back(std::move(*result));
  }
  return frame;
}

}  // namespace tuvimo::screen_capture
