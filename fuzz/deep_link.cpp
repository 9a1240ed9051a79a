// Addresses handed to the program by the desktop (tuvimo:// links and any other text).
#include "framework/services/deep_link_url.h"
#include "fuzz_support.h"

using namespace tuvimo::framework::services;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_url(tuvimo::fuzz::text_of(data, size));
  if (parsed) {
    // The normalised form is a fixed point.
    auto again = parse_url(parsed->serialized);
    FUZZ_CHECK(again && again->scheme == parsed->scheme && again->serialized == parsed->serialized);
  }
  return 0;
}
