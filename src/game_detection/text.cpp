#include "game_detection/text.h"

#include "platform/unicode_case.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace tuvimo::game_detection {
namespace {

std::string utf8_of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Code points of the text, invalid sequences as U+FFFD.
std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

void append(std::string& out, UChar32 c) {
  char buffer[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buffer, n, 4, c, error);
  if (!error) out.append(buffer, static_cast<std::size_t>(n));
}

using FullMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// One character through a full case mapping, without context; the simple one if that fails.
std::string map_one(UChar32 c, FullMapping full, UChar32 (*simple)(UChar32)) {
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, c);
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = full(mapped, 8, source, source_length, "", &status);
  if (U_SUCCESS(status)) return utf8_of(icu::UnicodeString(mapped, n));
  std::string out;
  append(out, simple(c));
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  for (UChar32 c : code_points(text)) append(out, c);
  return out;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  }
  return platform::lower_case_full(text);
}

std::string trim(std::string_view text) {
  std::vector<UChar32> points = code_points(text);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && u_isUWhiteSpace(points[begin])) ++begin;
  while (end > begin && u_isUWhiteSpace(points[end - 1])) --end;
  if (begin == 0 && end == points.size() && is_valid_utf8(text)) return std::string(text);
  std::string out;
  for (std::size_t i = begin; i < end; ++i) append(out, points[i]);
  return out;
}

bool is_blank(std::string_view text) {
  for (UChar32 c : code_points(text)) {
    if (!u_isUWhiteSpace(c)) return false;
  }
  return true;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string capitalise_words(std::string_view text) {
  std::string out;
  bool first_piece = true;
  bool at_start = true;
  for (UChar32 c : code_points(text)) {
    if (u_isUWhiteSpace(c)) {
      at_start = true;
      continue;
    }
    if (at_start) {
      if (!first_piece) out += ' ';
      first_piece = false;
      at_start = false;
      // Full upper-case mapping of one character ("ß" becomes "SS").
      out += map_one(c, u_strToUpper, u_toupper);
    } else {
      out += map_one(c, u_strToLower, u_tolower);
    }
  }
  return out;
}

}  // namespace tuvimo::game_detection

namespace tuvimo::game_detection {

std::string truncate_utf16(std::string_view text, int units) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (u.length() <= units) return valid_utf8(text);
  u.truncate(units);
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tuvimo::game_detection
