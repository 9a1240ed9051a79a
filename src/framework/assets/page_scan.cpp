#include "framework/assets/page_scan.h"

#include <array>
#include <cstdint>
#include <utility>

#include <sodium.h>

namespace tuvimo::assets {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Tag {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  std::size_t end = 0;  // just past '>'
};

// Parses the start tag at html[at] == '<' followed by a letter.
Tag parse_start_tag(std::string_view html, std::size_t at) {
  Tag tag;
  std::size_t i = at + 1;
  const std::size_t name_start = i;
  while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>') ++i;
  tag.name = html.substr(name_start, i - name_start);
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      ++i;
      break;
    }
    const std::size_t attr_start = i;
    ++i;  // an attribute name may begin with '='
    while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    const std::string_view attr_name = html.substr(attr_start, i - attr_start);
    std::string_view value;
    std::size_t j = i;
    while (j < html.size() && is_space(html[j])) ++j;
    if (j < html.size() && html[j] == '=') {
      ++j;
      while (j < html.size() && is_space(html[j])) ++j;
      if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
        const char quote = html[j];
        const std::size_t close = html.find(quote, j + 1);
        const std::size_t value_end = close == std::string_view::npos ? html.size() : close;
        value = html.substr(j + 1, value_end - j - 1);
        j = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        const std::size_t value_start = j;
        while (j < html.size() && !is_space(html[j]) && html[j] != '>') ++j;
        value = html.substr(value_start, j - value_start);
      }
      i = j;
    }
    tag.attributes.emplace_back(attr_name, value);
  }
  tag.end = i;
  return tag;
}

const std::string_view* attribute(const Tag& tag, std::string_view name) {
  for (const auto& [key, value] : tag.attributes) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

// Position of the end tag "</name" (any case) at or after `from`, or npos.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
    const std::size_t after = i + 2 + name.size();
    if (after > html.size()) return std::string_view::npos;
    if (!iequals(html.substr(i + 2, name.size()), name)) continue;
    if (after == html.size() || is_space(html[after]) || html[after] == '/' || html[after] == '>') return i;
  }
  return std::string_view::npos;
}

bool is_raw_text(std::string_view name) {
  return iequals(name, "script") || iequals(name, "style") || iequals(name, "title") ||
         iequals(name, "textarea");
}

// Calls visit(tag, body) for each start tag; body is the raw text of raw-text elements.
template <typename Visit>
void scan(std::string_view html, Visit&& visit) {
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i).starts_with("<!--")) {
      const std::size_t close = html.find("-->", i + 4);
      if (close == std::string_view::npos) return;
      i = close + 3;
      continue;
    }
    if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?' || html[i + 1] == '/')) {
      const std::size_t close = html.find('>', i + 1);
      if (close == std::string_view::npos) return;
      i = close + 1;
      continue;
    }
    if (i + 1 >= html.size() || !is_alpha(html[i + 1])) {
      ++i;
      continue;
    }
    Tag tag = parse_start_tag(html, i);
    std::string_view body;
    i = tag.end;
    if (is_raw_text(tag.name)) {
      const std::size_t close = find_end_tag(html, i, tag.name);
      const std::size_t body_end = close == std::string_view::npos ? html.size() : close;
      body = html.substr(i, body_end - i);
      i = body_end;
    }
    if (!visit(tag, body)) return;
  }
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes the character references a policy text can carry; others are kept as written.
std::string decode_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 6> kNamed{{
      {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}, {"semi;", ';'}}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const std::string_view rest = text.substr(i + 1);
    bool decoded = false;
    if (rest.starts_with('#')) {
      const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      std::size_t j = hex ? 2 : 1;
      std::uint32_t code = 0;
      const std::size_t digits_start = j;
      while (j < rest.size() && j - digits_start < 8) {
        const char c = rest[j];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && lower(c) >= 'a' && lower(c) <= 'f') digit = lower(c) - 'a' + 10;
        if (digit < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        ++j;
      }
      if (j > digits_start) {
        append_utf8(out, code);
        if (j < rest.size() && rest[j] == ';') ++j;
        i += 1 + j;
        decoded = true;
      }
    } else {
      for (const auto& [name, c] : kNamed) {
        if (rest.starts_with(name)) {
          out += c;
          i += 1 + name.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

std::vector<std::string_view> split_sources(std::string_view directive) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < directive.size()) {
    while (i < directive.size() && is_space(directive[i])) ++i;
    const std::size_t start = i;
    while (i < directive.size() && !is_space(directive[i])) ++i;
    if (i > start) tokens.push_back(directive.substr(start, i - start));
  }
  return tokens;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  scan(html, [&](const Tag& tag, std::string_view body) {
    if (iequals(tag.name, "script") && attribute(tag, "src") == nullptr) scripts.push_back(body);
    return true;
  });
  return scripts;
}

std::optional<std::string> policy_meta_content(std::string_view html) {
  std::optional<std::string> content;
  scan(html, [&](const Tag& tag, std::string_view) {
    if (!iequals(tag.name, "meta")) return true;
    const std::string_view* equiv = attribute(tag, "http-equiv");
    if (equiv == nullptr || !iequals(*equiv, "Content-Security-Policy")) return true;
    const std::string_view* value = attribute(tag, "content");
    content = decode_entities(value ? *value : std::string_view{});
    return false;
  });
  return content;
}

std::vector<std::string_view> policy_script_hashes(std::string_view policy) {
  std::vector<std::string_view> script_src;
  std::vector<std::string_view> default_src;
  bool has_script_src = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const std::size_t semicolon = policy.find(';', start);
    const std::size_t end = semicolon == std::string_view::npos ? policy.size() : semicolon;
    const std::vector<std::string_view> tokens = split_sources(policy.substr(start, end - start));
    // Only the first occurrence of a directive counts.
    if (!tokens.empty() && iequals(tokens[0], "script-src") && !has_script_src) {
      has_script_src = true;
      script_src.assign(tokens.begin() + 1, tokens.end());
    } else if (!tokens.empty() && iequals(tokens[0], "default-src") && default_src.empty()) {
      default_src.assign(tokens.begin() + 1, tokens.end());
    }
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  std::vector<std::string_view> hashes;
  for (const std::string_view source : has_script_src ? script_src : default_src) {
    if (source.size() > 9 && iequals(source.substr(0, 8), "'sha256-") && source.back() == '\'') {
      hashes.push_back(source);
    }
  }
  return hashes;
}

std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text.data()) + "'";
}

}  // namespace tuvimo::assets
