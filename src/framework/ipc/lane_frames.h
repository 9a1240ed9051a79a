#pragma once
// The WebSocket framing of the channel lane: the frames the server writes (final, unmasked) and a
// reader of what a client sends. A client is outside input: its frames must be masked, may give
// their length in 7, 16 or 64 bits, and may split a data message into fragments with control
// frames between them; each message kind has its size limit, checked on the frame's header before
// its payload is taken in. Plain C++, so that it can be tested and fuzzed alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tuvimo::framework {

inline constexpr std::uint8_t kOpText = 0x1;
inline constexpr std::uint8_t kOpBinary = 0x2;
inline constexpr std::uint8_t kOpClose = 0x8;
inline constexpr std::uint8_t kOpPing = 0x9;
inline constexpr std::uint8_t kOpPong = 0xA;

// The close codes the server ends a connection with.
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseTooBig = 1009;

// The header of a final, unmasked frame of `length` bytes.
std::string lane_frame_head(std::uint8_t opcode, std::size_t length);
std::string lane_close_frame(std::uint16_t code);

struct ClientMessage {
  std::uint8_t opcode = 0;  // kOpText, kOpBinary, kOpClose, kOpPing or kOpPong
  std::vector<std::uint8_t> payload;  // unmasked; a fragmented message's fragments joined
};

class ClientFrameReader {
 public:
  struct Limits {
    std::size_t text = 0;    // the most a text message may hold, all its fragments together
    std::size_t binary = 0;  // the same for a binary one
  };
  explicit ClientFrameReader(Limits limits) : limits_(limits) {}

  // Takes what it can off the front of `in`: the next whole message (a control frame counts as
  // one, even between a message's fragments), nothing while more bytes are needed, or the close
  // code for a fault, after which the connection must end. The payload of a frame is taken in as
  // it arrives, so `in` never holds more than what the last read added.
  std::expected<std::optional<ClientMessage>, std::uint16_t> next(std::string& in);

 private:
  Limits limits_;
  // The frame being read, once its header is in.
  bool in_frame_ = false;
  bool final_ = false;
  bool control_ = false;
  std::uint8_t opcode_ = 0;
  std::array<std::uint8_t, 4> mask_{};
  std::uint64_t remaining_ = 0;
  std::uint64_t offset_ = 0;  // of the frame's payload read so far, for the mask
  // The data message being put together (opcode 0: none), and a control frame's payload.
  std::uint8_t message_opcode_ = 0;
  std::vector<std::uint8_t> message_;
  std::vector<std::uint8_t> control_payload_;

  std::expected<bool, std::uint16_t> read_header(std::string& in);
};

}  // namespace tuvimo::framework
