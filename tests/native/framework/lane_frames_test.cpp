// The lane's reader of client frames: what a browser sends (masked, 7-, 16- and 64-bit lengths,
// messages in fragments with control frames between) read the same however the bytes arrive, and
// every frame a browser never sends refused with its close code.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/lane_frames.h"

namespace tuvimo::framework {
namespace {

std::string pattern(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 31 + seed + (i >> 8)) & 0xFF);
  return out;
}

// A client frame: masked with a mask whose bytes all differ, its length in the shortest form
// unless `wide` asks for the 64-bit one.
std::string frame(std::uint8_t opcode, const std::string& payload, bool final = true, bool wide = false) {
  std::string out;
  out += static_cast<char>((final ? 0x80 : 0) | opcode);
  const std::size_t n = payload.size();
  if (n < 126 && !wide) {
    out += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF && !wide) {
    out += static_cast<char>(0x80 | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  } else {
    out += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(static_cast<std::uint64_t>(n) >> shift & 0xFF);
  }
  const char mask[4] = {'\x3C', '\xA5', '\x01', '\x7E'};
  out.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
  return out;
}

struct Seen {
  std::vector<std::pair<int, std::string>> messages;
  std::optional<std::uint16_t> failed;
  std::size_t left_in_buffer = 0;  // the most the input held after a read
};

// Feeds `stream` to a reader `piece` bytes at a time, taking every message it gives.
Seen read_all(const std::string& stream, std::size_t piece, ClientFrameReader::Limits limits = {.text = 125, .binary = 1 << 20}) {
  ClientFrameReader reader(limits);
  Seen seen;
  std::string in;
  for (std::size_t at = 0; at < stream.size() && !seen.failed; at += piece) {
    in.append(stream, at, piece);
    for (;;) {
      auto next = reader.next(in);
      if (!next) {
        seen.failed = next.error();
        break;
      }
      if (!*next) break;
      seen.messages.emplace_back((*next)->opcode, std::string((*next)->payload.begin(), (*next)->payload.end()));
    }
    seen.left_in_buffer = std::max(seen.left_in_buffer, in.size());
  }
  return seen;
}

TEST(LaneFrames, WhatABrowserSendsReadsTheSameInAnyPieces) {
  const std::string big = pattern(300 * 1024, 1);
  const struct {
    const char* name;
    std::string stream;
    std::vector<std::pair<int, std::string>> expected;
  } cases[] = {
      {"a short text", frame(kOpText, "hello"), {{kOpText, "hello"}}},
      {"125 bytes, the last 7-bit length", frame(kOpBinary, pattern(125, 2)), {{kOpBinary, pattern(125, 2)}}},
      {"126 bytes, the first 16-bit length", frame(kOpBinary, pattern(126, 3)), {{kOpBinary, pattern(126, 3)}}},
      {"65,535 bytes, the last 16-bit length", frame(kOpBinary, pattern(65535, 4)), {{kOpBinary, pattern(65535, 4)}}},
      {"65,536 bytes, a 64-bit length", frame(kOpBinary, pattern(65536, 5)), {{kOpBinary, pattern(65536, 5)}}},
      {"a short payload in a 64-bit length", frame(kOpBinary, "abc", true, true), {{kOpBinary, "abc"}}},
      {"an empty binary message", frame(kOpBinary, ""), {{kOpBinary, ""}}},
      {"300 KB in fragments of odd sizes, a ping and a pong between, an empty last one",
       frame(kOpBinary, big.substr(0, 70001), false) + frame(kOpPing, "p1") + frame(0, big.substr(70001, 333), false) +
           frame(kOpPong, "") + frame(0, big.substr(70334), false) + frame(0, ""),
       {{kOpPing, "p1"}, {kOpPong, ""}, {kOpBinary, big}}},
      {"a text in fragments, then a whole one",
       frame(kOpText, "reply 7 ", false) + frame(0, "12") + frame(kOpText, "abc"),
       {{kOpText, "reply 7 12"}, {kOpText, "abc"}}},
      {"a close with its code", frame(kOpClose, "\x03\xE8"), {{kOpClose, "\x03\xE8"}}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16 * 1024}, c.stream.size()}) {
      const Seen seen = read_all(c.stream, piece);
      EXPECT_FALSE(seen.failed) << c.name << ", pieces of " << piece;
      ASSERT_EQ(seen.messages.size(), c.expected.size()) << c.name << ", pieces of " << piece;
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(seen.messages[i].first, c.expected[i].first) << c.name << ", pieces of " << piece;
        EXPECT_TRUE(seen.messages[i].second == c.expected[i].second) << c.name << ", pieces of " << piece << ": message " << i;
      }
      // The payload is taken in as it comes: the input holds no more than the last piece and a header.
      EXPECT_LE(seen.left_in_buffer, piece + 14) << c.name;
    }
  }
}

TEST(LaneFrames, AFrameABrowserNeverSendsEndsTheConnection) {
  const std::string hi = frame(kOpText, "hi");
  auto with_byte0 = [&](char b0) { return std::string(1, b0) + hi.substr(1); };
  std::string huge_length("\x82\xFF\x00\x00\x01\x00\x00\x00\x00\x00" "abcd", 14);  // 2^40 bytes announced
  std::string top_bit_length("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x05" "abcd", 14);
  const struct {
    const char* name;
    std::string stream;
    std::uint16_t code;
  } faults[] = {
      {"an unmasked frame", std::string("\x81\x02hi", 4), kCloseProtocolError},
      {"a reserved bit", with_byte0('\xC1'), kCloseProtocolError},
      {"an unknown opcode", with_byte0('\x83'), kCloseProtocolError},
      {"a continuation of nothing", with_byte0('\x80'), kCloseProtocolError},
      {"a new message inside a fragmented one", frame(kOpBinary, "ab", false) + frame(kOpText, "cd"), kCloseProtocolError},
      {"a fragmented ping", frame(kOpPing, "p", false), kCloseProtocolError},
      {"a ping over 125 bytes", frame(kOpPing, pattern(126, 6)), kCloseProtocolError},
      {"a 64-bit length with its top bit set", top_bit_length, kCloseProtocolError},
      {"a text over its limit", frame(kOpText, pattern(126, 7)), kCloseTooBig},
      {"a text whose fragments pass its limit", frame(kOpText, pattern(100, 8), false) + frame(0, pattern(26, 9)), kCloseTooBig},
      {"a binary length over the limit, refused before its payload", huge_length, kCloseTooBig},
      {"binary fragments that pass the limit", frame(kOpBinary, pattern(600 * 1024, 1), false) + frame(0, pattern(600 * 1024, 2)),
       kCloseTooBig},
  };
  for (const auto& fault : faults) {
    for (std::size_t piece : {std::size_t{1}, fault.stream.size()}) {
      const Seen seen = read_all(fault.stream, piece);
      EXPECT_EQ(seen.failed, std::optional<std::uint16_t>(fault.code)) << fault.name << ", pieces of " << piece;
    }
  }
}

TEST(LaneFrames, TheServersFramesCarryTheirLengthInTheShortestForm) {
  const struct {
    std::size_t length;
    std::string head;
  } cases[] = {
      {0, std::string("\x82\x00", 2)},
      {125, "\x82\x7D"},
      {126, std::string("\x82\x7E\x00\x7E", 4)},
      {65535, "\x82\x7E\xFF\xFF"},
      {65536, std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) EXPECT_EQ(lane_frame_head(kOpBinary, c.length), c.head) << c.length;
  EXPECT_EQ(lane_close_frame(kCloseTooBig), "\x88\x02\x03\xF1");
}

}  // namespace
}  // namespace tuvimo::framework
