#include "spellcheck/spell_text.h"

#include "platform/spell_checker.h"

namespace tuvimo::spellcheck {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at `i`; an invalid or truncated sequence is U+FFFD over one byte.
char32_t decode(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t n = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + n >= s.size()) {  // truncated at the end
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += n + 1;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_inner_joiner(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'-'; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct Decoded {
  char32_t c;
  std::uint32_t units;  // UTF-16 code units before it
};

bool is_word_char(char32_t c) {
  // ASCII first: most of a text, and the Unicode tables are not needed for it.
  if (c < 0x80) return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
  return platform::is_letter_or_mark(c);
}

}  // namespace

std::vector<TextWord> split_words(std::string_view utf8) {
  std::vector<Decoded> chars;
  chars.reserve(utf8.size());
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = decode(utf8, i);
    chars.push_back({c, units});
    units += c >= 0x10000 ? 2 : 1;
  }
  std::vector<TextWord> words;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_word_char(chars[i].c)) {
      ++i;
      continue;
    }
    TextWord word;
    word.start = chars[i].units;
    std::size_t j = i;
    while (j < chars.size()) {
      char32_t c = chars[j].c;
      if (is_word_char(c)) {
        ++j;
      } else if (is_inner_joiner(c) && j + 1 < chars.size() && is_word_char(chars[j + 1].c)) {
        ++j;
      } else {
        break;
      }
    }
    for (std::size_t k = i; k < j; ++k) {
      char32_t c = chars[k].c;
      append_utf8(word.utf8, c);
      word.cyrillic |= c >= 0x400 && c <= 0x4FF;
      word.ascii_letter |= c < 0x80 && ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    }
    const std::uint32_t end = j < chars.size() ? chars[j].units : units;
    word.length = end - word.start;
    words.push_back(std::move(word));
    i = j;
  }
  return words;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = decode(text, i);
    // A real U+FFFD takes three bytes; the decoder's replacement for a bad byte takes one.
    if (c == kReplacement && i - at != 3) return false;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode(utf8, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < utf8.size();) {
    const char32_t c = decode(utf8, i);
    if (!is_white_space(c)) end = i;
  }
  return utf8.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view utf8, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < utf8.size(); ++n) decode(utf8, i);
  return utf8.substr(0, i);
}

}  // namespace tuvimo::spellcheck
