#include "framework/ipc/lane_frames.h"

#include <algorithm>
#include <cstring>

namespace tuvimo::framework {
namespace {

// A control frame carries at most this much and is never fragmented.
constexpr std::size_t kMaxControlPayload = 125;

// XORs `n` bytes at `p` with the mask, starting `offset` bytes into the frame's payload; eight
// bytes at a time, since a binary message may be large.
void unmask(std::uint8_t* p, std::size_t n, const std::array<std::uint8_t, 4>& mask, std::uint64_t offset) {
  std::array<std::uint8_t, 8> turned{};
  for (std::size_t k = 0; k < turned.size(); ++k) turned[k] = mask[(offset + k) & 3];
  std::uint64_t word_mask = 0;
  std::memcpy(&word_mask, turned.data(), sizeof word_mask);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + i, sizeof word);
    word ^= word_mask;
    std::memcpy(p + i, &word, sizeof word);
  }
  for (; i < n; ++i) p[i] ^= turned[i & 7];
}

}  // namespace

std::string lane_frame_head(std::uint8_t opcode, std::size_t length) {
  std::string head;
  head += static_cast<char>(0x80 | opcode);
  if (length < 126) {
    head += static_cast<char>(length);
  } else if (length <= 0xFFFF) {
    head += static_cast<char>(126);
    head += static_cast<char>(length >> 8 & 0xFF);
    head += static_cast<char>(length & 0xFF);
  } else {
    head += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>(static_cast<std::uint64_t>(length) >> shift & 0xFF);
  }
  return head;
}

std::string lane_close_frame(std::uint16_t code) {
  std::string frame = lane_frame_head(kOpClose, 2);
  frame += static_cast<char>(code >> 8);
  frame += static_cast<char>(code & 0xFF);
  return frame;
}

// True once a whole header was taken off `in`, false while it is incomplete.
std::expected<bool, std::uint16_t> ClientFrameReader::read_header(std::string& in) {
  if (in.size() < 2) return false;
  const auto b0 = static_cast<std::uint8_t>(in[0]);
  const auto b1 = static_cast<std::uint8_t>(in[1]);
  const std::uint8_t length7 = b1 & 0x7F;
  const std::size_t length_bytes = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
  const std::size_t header = 2 + length_bytes + 4;
  // No extension was agreed, so no reserved bit may be set; a client always masks.
  if ((b0 & 0x70) || !(b1 & 0x80)) return std::unexpected(kCloseProtocolError);
  if (in.size() < header) return false;
  std::uint64_t length = length7;
  if (length_bytes) {
    length = 0;
    for (std::size_t i = 0; i < length_bytes; ++i) length = length << 8 | static_cast<std::uint8_t>(in[2 + i]);
    if (length >> 63) return std::unexpected(kCloseProtocolError);
  }
  const bool final = b0 & 0x80;
  const std::uint8_t opcode = b0 & 0x0F;
  const bool control = opcode & 0x8;
  if (control) {
    if (opcode != kOpClose && opcode != kOpPing && opcode != kOpPong) return std::unexpected(kCloseProtocolError);
    if (!final || length > kMaxControlPayload) return std::unexpected(kCloseProtocolError);
  } else if (opcode == 0) {
    if (message_opcode_ == 0) return std::unexpected(kCloseProtocolError);  // a continuation of nothing
  } else if (opcode == kOpText || opcode == kOpBinary) {
    if (message_opcode_ != 0) return std::unexpected(kCloseProtocolError);  // a new message inside another
    message_opcode_ = opcode;
  } else {
    return std::unexpected(kCloseProtocolError);
  }
  if (!control) {
    const std::size_t limit = message_opcode_ == kOpText ? limits_.text : limits_.binary;
    if (length > limit - std::min(limit, message_.size())) return std::unexpected(kCloseTooBig);
    // A whole message in one frame is given its room at once; fragments grow it as they come.
    if (message_.empty() && final) message_.reserve(static_cast<std::size_t>(length));
  }
  std::memcpy(mask_.data(), in.data() + 2 + length_bytes, mask_.size());
  in.erase(0, header);
  in_frame_ = true;
  final_ = final;
  control_ = control;
  opcode_ = control ? opcode : message_opcode_;
  remaining_ = length;
  offset_ = 0;
  return true;
}

std::expected<std::optional<ClientMessage>, std::uint16_t> ClientFrameReader::next(std::string& in) {
  for (;;) {
    if (!in_frame_) {
      auto header = read_header(in);
      if (!header) return std::unexpected(header.error());
      if (!*header) return std::nullopt;
    }
    std::vector<std::uint8_t>& into = control_ ? control_payload_ : message_;
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, in.size()));
    const std::size_t at = into.size();
    into.insert(into.end(), reinterpret_cast<const std::uint8_t*>(in.data()),
                reinterpret_cast<const std::uint8_t*>(in.data()) + take);
    unmask(into.data() + at, take, mask_, offset_);
    in.erase(0, take);
    remaining_ -= take;
    offset_ += take;
    if (remaining_ > 0) return std::nullopt;
    in_frame_ = false;
    if (control_) {
      ClientMessage message{opcode_, std::move(control_payload_)};
      control_payload_.clear();
      return message;
    }
    if (final_) {
      ClientMessage message{message_opcode_, std::move(message_)};
      message_.clear();
      message_opcode_ = 0;
      return message;
    }
  }
}

}  // namespace tuvimo::framework
