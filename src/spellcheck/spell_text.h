#pragma once
// Text helpers of the spell checker: UTF-8 words with their UTF-16 ranges, strict UTF-8
// validation, Unicode trimming and cutting by characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::spellcheck {

// One word of a text: letters and marks, with ' ’ - kept between two of them ("don't", "кто-то").
struct TextWord {
  std::uint32_t start = 0;   // UTF-16 code units from the start of the text
  std::uint32_t length = 0;  // UTF-16 code units
  std::string utf8;          // the word itself (an invalid byte of the text reads as U+FFFD)
  bool cyrillic = false;     // holds a character of U+0400..U+04FF
  bool ascii_letter = false;  // holds A-Z or a-z
};

std::vector<TextWord> split_words(std::string_view utf8);

bool is_valid_utf8(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view utf8);

// The first `max_chars` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_chars(std::string_view utf8, std::size_t max_chars);

}  // namespace tuvimo::spellcheck
