// The message a later start sends the running instance.
#include "framework/services/second_start_message.h"
#include "fuzz_support.h"

using namespace tuvimo::framework::services;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto start = decode_second_start(tuvimo::fuzz::text_of(data, size));
  if (start) {
    // What was read travels again unchanged.
    const std::string wire = encode_second_start(*start);
    FUZZ_CHECK(wire.size() >= 4);
    auto back = decode_second_start(std::string_view(wire).substr(4));
    FUZZ_CHECK(back && back->arguments == start->arguments && back->working_folder == start->working_folder);
  }
  return 0;
}
