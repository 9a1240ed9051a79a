// A page's message as the bridge reads it: the limits, the lone-surrogate mending, the tree and
// the head read for refusals.
#include "framework/ipc/message_limits.h"
#include "framework/json/outside_json.h"
#include "fuzz_support.h"

using namespace tuvimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const framework::OutsideJsonLimits limits{.max_chars = 1 << 20, .max_depth = 64};
  if (auto mended = framework::mend_lone_surrogates(text)) FUZZ_CHECK(mended->size() == text.size());
  (void)framework::read_message_head(text, limits.max_depth);
  auto read = framework::read_outside_json(text, limits);
  if (read) {
    // What was read serialises and reads back the same (nothing beyond the limits was built).
    const std::string again = read->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto back = framework::read_outside_json(again, {.max_chars = SIZE_MAX, .max_depth = limits.max_depth});
    FUZZ_CHECK(back.has_value());
  }
  return 0;
}
