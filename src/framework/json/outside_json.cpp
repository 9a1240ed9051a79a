#include "framework/json/outside_json.h"

namespace tuvimo::framework {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a `\uXXXX` escape starting at `at` (the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit << 4 | digit;
  }
  return unit;
}

bool is_high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> outside_json_refusal(std::string_view text, const OutsideJsonLimits& limits) {
  if (text.size() > limits.max_chars) return "larger than " + std::to_string(limits.max_chars) + " characters";
  if (nested_deeper_than(text, limits.max_depth)) {
    return "nested deeper than " + std::to_string(limits.max_depth) + " levels";
  }
  return std::nullopt;
}

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::optional<std::string> mended;
  std::size_t copied = 0;  // what of `text` is already in `mended`
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const int unit = escaped_unit(text, i);
    if (unit < 0) {
      ++i;  // a two-character escape (or a broken one the parser will refuse)
      continue;
    }
    if (is_high(unit) && is_low(escaped_unit(text, i + 6))) {
      i += 11;
      continue;
    }
    if (is_high(unit) || is_low(unit)) {
      if (!mended) mended.emplace().reserve(text.size());
      mended->append(text.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
    }
    i += 5;
  }
  if (mended) mended->append(text.substr(copied));
  return mended;
}

std::expected<nlohmann::json, std::string> read_outside_json(std::string_view text, const OutsideJsonLimits& limits,
                                                             const nlohmann::json::parser_callback_t& callback) {
  if (auto refusal = outside_json_refusal(text, limits)) return std::unexpected(std::move(*refusal));
  const std::optional<std::string> mended = mend_lone_surrogates(text);
  const std::string_view source = mended ? std::string_view(*mended) : text;
  nlohmann::json value = nlohmann::json::parse(source.begin(), source.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("not valid JSON"));
  return value;
}

}  // namespace tuvimo::framework
