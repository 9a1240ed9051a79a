// The strip encoder's header rewrite, fed any stream in place of the encoder's.
#include "screen_capture/strip_jpeg.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first four bytes choose the band's size, as the encoder's caller would give it.
  const std::uint32_t width = 1u + (data[0] | data[1] << 8) % 4096;
  const std::uint32_t rows = 1u + (data[2] | data[3] << 8) % 4096;
  std::vector<std::uint8_t> out;
  auto rewritten = tuvimo::screen_capture::rewrite_jpeg_header({data + 4, size - 4}, width, rows, out);
  if (rewritten) FUZZ_CHECK(out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8);
  return 0;
}
