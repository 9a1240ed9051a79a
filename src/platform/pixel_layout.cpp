#include <bit>
#include <cstring>

#include "platform/capture_binding.h"

namespace tuvimo::platform {

// Built twice, picked once at load by what the processor has: with AVX2 a frame is turned in
// about half the time of the SSE2 build (the baseline the rest of the program is built for).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void bgrx_to_rgba(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  // Whole pixels as 32-bit words (little-endian: 0xXXRRGGBB in, 0xAABBGGRR out), eight at a time
  // in vector registers: the plain loop is left scalar at -O2 and costs about 15 times more.
  static_assert(std::endian::native == std::endian::little);
  using Words = std::uint32_t __attribute__((vector_size(32)));
  // The same shuffle on one word or on a vector of them, read at pixel `i`.
  auto pack = [&]<typename W>(std::size_t i, W p) {
    std::memcpy(&p, in + i * 4, sizeof p);
    const W q = (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16) | 0xFF000000u;
    std::memcpy(out + i * 4, &q, sizeof q);
  };
  constexpr std::size_t kLanes = sizeof(Words) / 4;
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) pack(i, Words{});
  for (; i < count; ++i) pack(i, std::uint32_t{});
}

}  // namespace tuvimo::platform
