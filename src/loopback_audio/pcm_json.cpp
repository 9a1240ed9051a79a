#include "loopback_audio/pcm_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace tuvimo::loopback_audio {
namespace {

// Every converted sample's text followed by a comma, in a slot of 16 bytes: a sample is written as
// one 16-byte copy and a step of its length (the longest text, "-0.000091552734", has 15 bytes).
constexpr std::size_t kSlot = 16;
struct SampleTable {
  std::vector<char> slots = std::vector<char>(65536 * kSlot, ',');
  std::array<std::uint8_t, 65536> length{};  // text and comma
  SampleTable() {
    for (std::uint32_t i = 0; i < 65536; ++i) {
      const auto sample = static_cast<std::int16_t>(static_cast<std::int32_t>(i) - 32768);
      const std::string text = format_sample(static_cast<float>(sample) * kSampleScale);
      const std::size_t size = std::min(text.size(), kSlot - 1);  // never cut: see above
      std::memcpy(slots.data() + i * kSlot, text.data(), size);
      length[i] = static_cast<std::uint8_t>(size + 1);
    }
  }
  std::size_t index(std::int16_t sample) const { return static_cast<std::size_t>(static_cast<std::int32_t>(sample) + 32768); }
};

const SampleTable& table() {
  static const SampleTable t;
  return t;
}

}  // namespace

std::string format_sample(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Fixed notation without a precision: the shortest digits that read back as the same float.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string out(buffer, ec == std::errc() ? end : buffer);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string_view sample_text(std::int16_t sample) {
  const SampleTable& t = table();
  const std::size_t i = t.index(sample);
  return {t.slots.data() + i * kSlot, t.length[i] - 1u};
}

void append_pcm_json(std::span<const std::int16_t> samples, std::string& out) {
  const SampleTable& t = table();
  const std::size_t start = out.size();
  // Room for a whole slot per sample and the brackets; cut to what was written.
  out.resize_and_overwrite(start + samples.size() * kSlot + 2, [&](char* data, std::size_t) {
    char* at = data + start;
    *at++ = '[';
    for (const std::int16_t sample : samples) {
      const std::size_t i = t.index(sample);
      std::memcpy(at, t.slots.data() + i * kSlot, kSlot);
      at += t.length[i];
    }
    if (!samples.empty()) --at;  // the last comma
    *at++ = ']';
    return static_cast<std::size_t>(at - data);
  });
}

}  // namespace tuvimo::loopback_audio
