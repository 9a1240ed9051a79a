#include "screen_capture/frame_packet.h"

namespace tuvimo::screen_capture {
namespace {
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 24));
}
}  // namespace

void build_frame_packet(std::span<const EncodedStrip> strips, std::uint32_t width, std::uint32_t height,
                        std::uint32_t sequence, std::vector<std::uint8_t>& out) {
  std::size_t total = 20 + 12 * strips.size();
  for (const auto& s : strips) total += s.jpeg.size();
  out.clear();
  out.reserve(total);
  put32(out, kFramePacketMagic);
  put32(out, static_cast<std::uint32_t>(strips.size()));
  put32(out, width);
  put32(out, height);
  put32(out, sequence);
  for (const auto& s : strips) {
    put32(out, s.top);
    put32(out, s.rows);
    put32(out, static_cast<std::uint32_t>(s.jpeg.size()));
  }
  for (const auto& s : strips) out.insert(out.end(), s.jpeg.begin(), s.jpeg.end());
}

}  // namespace tuvimo::screen_capture
