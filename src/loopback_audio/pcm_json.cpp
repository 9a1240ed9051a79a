#include "loopback_audio/pcm_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace tuvimo::loopback_audio {
namespace {

// Every converted sample's text, one after the other; 65,536 entries.
struct SampleTable {
  std::string text;
  std::array<std::uint32_t, 65537> start{};
  SampleTable() {
    text.reserve(65536 * 12);
    for (std::uint32_t i = 0; i < 65536; ++i) {
      start[i] = static_cast<std::uint32_t>(text.size());
      const auto sample = static_cast<std::int16_t>(static_cast<std::int32_t>(i) - 32768);
      text += format_sample(static_cast<float>(sample) * kSampleScale);
    }
    start[65536] = static_cast<std::uint32_t>(text.size());
  }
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
  const std::size_t i = static_cast<std::size_t>(static_cast<std::int32_t>(sample) + 32768);
  return std::string_view(t.text).substr(t.start[i], t.start[i + 1] - t.start[i]);
}

void append_pcm_json(std::span<const std::int16_t> samples, std::string& out) {
  const SampleTable& t = table();
  out.reserve(out.size() + samples.size() * 13 + 2);
  out += '[';
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i) out += ',';
    const std::size_t k = static_cast<std::size_t>(static_cast<std::int32_t>(samples[i]) + 32768);
    out.append(t.text, t.start[k], t.start[k + 1] - t.start[k]);
  }
  out += ']';
}

}  // namespace tuvimo::loopback_audio
