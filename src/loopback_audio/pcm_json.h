#pragma once
// The `loopback-pcm` payload: the samples of one wake-up as a JSON array of floats, each the
// 16-bit sample times 2^-15 in plain decimal with the fewest digits that read back as the same
// float and at least one digit after the point ("0.0", "-1.0", "0.000030517578").

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tuvimo::loopback_audio {

inline constexpr float kSampleScale = 1.0f / 32768.0f;

// The text of one float, as it stands in the array (non-finite values as null).
std::string format_sample(float value);
// The text of the converted 16-bit sample (from a table made once).
std::string_view sample_text(std::int16_t sample);
// Appends the array of the converted samples to `out`.
void append_pcm_json(std::span<const std::int16_t> samples, std::string& out);

}  // namespace tuvimo::loopback_audio
