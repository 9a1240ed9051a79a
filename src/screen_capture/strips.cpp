#include "screen_capture/strips.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {

void partition_strips(std::uint32_t height, std::uint32_t target, std::vector<Band>& out) {
  out.clear();
  if (height == 0) return;
  const std::uint64_t n = target == 0 ? 1 : std::min(target, height);
  const std::uint64_t s = (height + n - 1) / n;
  const std::uint64_t step = (s + 7) / 8 * 8;
  for (std::uint64_t y0 = 0;; ) {
    const std::uint64_t y1 = std::min<std::uint64_t>(y0 + step, height);
    out.push_back({static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(y1)});
    if (y0 + step >= height) break;
    y0 = y1;
  }
}

std::vector<Band> partition_strips(std::uint32_t height, std::uint32_t target) {
  std::vector<Band> out;
  partition_strips(height, target, out);
  return out;
}

std::uint32_t hash_margin(std::uint32_t source_height, std::uint32_t output_height) {
  if (source_height <= output_height || output_height == 0) return 0;
  const double m = std::ceil(2.0 * source_height / output_height) + 1.0;
  return m >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m);
}

RowRange band_source_rows(Band band, std::uint32_t source_height, std::uint32_t output_height, std::uint32_t margin) {
  const std::uint64_t a = std::uint64_t{band.y0} * source_height / output_height;
  const std::uint64_t b = std::uint64_t{band.y1} * source_height / output_height;
  const std::uint64_t first = a < margin ? 0 : a - margin;
  std::uint64_t end = std::min<std::uint64_t>(b + margin, source_height);
  if (end < first + 1) end = first + 1;
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
}

std::uint64_t change_hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t x = 0xCBF29CE484222325ull;
  const std::size_t groups = bytes.size() / 8;
  const std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < groups; ++i, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    x = std::rotl(x ^ (v * 0x9E3779B97F4A7C15ull), 27) * 0x3C79AC492BA7B653ull;
  }
  for (std::size_t i = groups * 8; i < bytes.size(); ++i) {
    x = std::rotl(x ^ bytes[i], 11) * 0x00001000000001B3ull;
  }
  return x;
}

void strip_change_hashes(WorkerPool& pool, std::span<const Band> bands, std::span<const std::uint8_t> frame,
                         std::uint32_t width, std::uint32_t source_height, std::uint32_t output_height,
                         std::uint32_t margin, std::vector<std::uint64_t>& out) {
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  pool.map(bands.size(), out, [&](std::size_t i) {
    const RowRange rows = band_source_rows(bands[i], source_height, output_height, margin);
    const std::uint64_t begin = std::min<std::uint64_t>(rows.first * row_bytes, frame.size());
    const std::uint64_t end = std::min<std::uint64_t>(rows.end * row_bytes, frame.size());
    return change_hash(frame.subspan(begin, end - begin));
  });
}

}  // namespace tuvimo::screen_capture
