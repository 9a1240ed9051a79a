// What a local client sends the channel lane, as its frame reader takes it: fed whole or in
// pieces, the same messages and the same fault come out, each within its limit.
#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/lane_frames.h"
#include "fuzz_support.h"

using namespace tuvimo;

namespace {

constexpr framework::ClientFrameReader::Limits kLimits{.text = 125, .binary = 64 * 1024};

struct Outcome {
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> messages;
  std::optional<std::uint16_t> fault;
  bool operator==(const Outcome&) const = default;
};

Outcome read_in_pieces(std::string_view stream, std::size_t piece) {
  framework::ClientFrameReader reader(kLimits);
  Outcome out;
  std::string in;
  for (std::size_t at = 0; at < stream.size() && !out.fault; at += piece) {
    in.append(stream.substr(at, piece));
    for (;;) {
      auto next = reader.next(in);
      if (!next) {
        out.fault = next.error();
        break;
      }
      if (!*next) break;
      FUZZ_CHECK(in.size() <= piece + 14);  // a payload is taken in as it comes
      out.messages.emplace_back((*next)->opcode, std::move((*next)->payload));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the pieces the rest arrives in.
  const std::size_t piece = 1 + data[0] % 61;
  const std::string_view stream = fuzz::text_of(data + 1, size - 1);
  const Outcome whole = read_in_pieces(stream, stream.size() + 1);
  FUZZ_CHECK(read_in_pieces(stream, piece) == whole);
  for (const auto& [opcode, payload] : whole.messages) {
    const bool control = opcode & 0x8;
    FUZZ_CHECK(payload.size() <= (control ? 125 : opcode == framework::kOpText ? kLimits.text : kLimits.binary));
  }
  if (whole.fault) {
    FUZZ_CHECK(*whole.fault == framework::kCloseProtocolError || *whole.fault == framework::kCloseTooBig);
  }
  return 0;
}
