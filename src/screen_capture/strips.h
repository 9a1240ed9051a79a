#pragma once
// Cutting the output frame into horizontal bands, and the change hash of each band over the source
// rows it is made from.

#include <cstdint>
#include <span>
#include <vector>

namespace tuvimo::screen_capture {

class WorkerPool;

struct Band {
  std::uint32_t y0 = 0;
  std::uint32_t y1 = 0;  // excluded
  bool operator==(const Band&) const = default;
};

// Bands of `height` rows (at least 1) for a target of `target` strips (0 counts as 1): each a
// multiple of 8 rows but the last.
std::vector<Band> partition_strips(std::uint32_t height, std::uint32_t target);
void partition_strips(std::uint32_t height, std::uint32_t target, std::vector<Band>& out);

// Extra source rows hashed above and below a band when the frame is reduced vertically.
std::uint32_t hash_margin(std::uint32_t source_height, std::uint32_t output_height);

// Source rows [first, end) a band's hash covers.
struct RowRange {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};
RowRange band_source_rows(Band band, std::uint32_t source_height, std::uint32_t output_height, std::uint32_t margin);

std::uint64_t change_hash(std::span<const std::uint8_t> bytes);

// One hash per band, in band order, computed on the pool. `frame` is the packed source frame
// (rows of width × 4 bytes).
void strip_change_hashes(WorkerPool& pool, std::span<const Band> bands, std::span<const std::uint8_t> frame,
                         std::uint32_t width, std::uint32_t source_height, std::uint32_t output_height,
                         std::uint32_t margin, std::vector<std::uint64_t>& out);

}  // namespace tuvimo::screen_capture
