#include "framework/assets/asset_serving.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <brotli/decode.h>
#include <sodium.h>

namespace tuvimo::assets {
namespace {

constexpr std::string_view kIndexPage = "/index.html";
constexpr std::string_view kHashesPlaceholder = "{inline-script-hashes}";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t ifind(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (iequals(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<ContentType, 29> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain; charset=utf-8"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"m4a", "audio/mp4"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
}};

// Where the policy element goes: just inside <head>, else where the parser opens head itself.
std::size_t head_insertion_point(std::string_view html) {
  for (std::size_t at = ifind(html, "<head"); at != std::string_view::npos; at = ifind(html, "<head", at + 5)) {
    const std::size_t after = at + 5;
    if (after < html.size() && (is_space(html[after]) || html[after] == '>' || html[after] == '/')) {
      const std::size_t close = html.find('>', after);
      return close == std::string_view::npos ? html.size() : close + 1;
    }
  }
  for (const std::string_view opener : {std::string_view("<html"), std::string_view("<!doctype")}) {
    const std::size_t at = ifind(html, opener);
    if (at != std::string_view::npos) {
      const std::size_t close = html.find('>', at);
      return close == std::string_view::npos ? html.size() : close + 1;
    }
  }
  return 0;
}

void append_with_nonces(std::string& out, std::string_view text, std::string_view style_nonce,
                        std::string_view script_nonce) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t mark = text.find("__TUVIMO_", i);
    if (mark == std::string_view::npos) break;
    const std::string_view rest = text.substr(mark);
    if (rest.starts_with(kStyleNoncePlaceholder)) {
      out.append(text.substr(i, mark - i)).append(style_nonce);
      i = mark + kStyleNoncePlaceholder.size();
    } else if (rest.starts_with(kScriptNoncePlaceholder)) {
      out.append(text.substr(i, mark - i)).append(script_nonce);
      i = mark + kScriptNoncePlaceholder.size();
    } else {
      out.append(text.substr(i, mark + 1 - i));
      i = mark + 1;
    }
  }
  out.append(text.substr(i));
}

void append_attribute_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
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

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace

std::expected<const AssetEntry*, std::string> resolve_asset(const AssetTable& table, std::string_view path) {
  if (const AssetEntry* entry = table.find(path)) return entry;
  if (const AssetEntry* entry = table.find(path, ".html")) return entry;
  const std::string_view index_suffix = path.ends_with('/') ? kIndexPage.substr(1) : kIndexPage;
  if (const AssetEntry* entry = table.find(path, index_suffix)) return entry;
  if (const AssetEntry* entry = table.find(kIndexPage)) return entry;
  return std::unexpected("asset not found: " + std::string(path));
}

std::string_view content_type_for(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  for (const ContentType& known : kContentTypes) {
    if (iequals(extension, known.extension)) return known.type;
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> decompress_asset(const AssetEntry& entry) {
  // One spare byte of output lets a stream that decodes to more than the recorded size show itself.
  bool complete = false;
  std::string bytes;
  bytes.resize_and_overwrite(entry.size + 1, [&](char* data, std::size_t capacity) {
    std::size_t decoded = capacity;
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        entry.brotli.size(), entry.brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(data));
    complete = result == BROTLI_DECODER_RESULT_SUCCESS && decoded == entry.size;
    return complete ? entry.size : 0;
  });
  if (!complete) return std::unexpected("asset is corrupt: " + std::string(entry.path));
  return bytes;
}

std::string new_nonce() {
  ensure_sodium();
  std::uint64_t value = 0;
  randombytes_buf(&value, sizeof value);
  return std::to_string(value);
}

std::string page_policy(std::string_view configured_csp, std::span<const std::string_view> script_hashes,
                        std::string_view style_nonce, std::string_view script_nonce) {
  const std::string script_nonce_source = script_nonce.empty() ? "" : "'nonce-" + std::string(script_nonce) + "'";
  const std::string style_nonce_source = style_nonce.empty() ? "" : "'nonce-" + std::string(style_nonce) + "'";

  std::vector<std::string_view> script_additions(script_hashes.begin(), script_hashes.end());
  if (!script_nonce_source.empty()) script_additions.push_back(script_nonce_source);
  std::vector<std::string_view> style_additions;
  if (!style_nonce_source.empty()) style_additions.push_back(style_nonce_source);

  std::vector<std::vector<std::string_view>> directives;
  std::size_t start = 0;
  while (start <= configured_csp.size()) {
    const std::size_t semicolon = configured_csp.find(';', start);
    const std::size_t end = semicolon == std::string_view::npos ? configured_csp.size() : semicolon;
    std::vector<std::string_view> tokens = split_sources(configured_csp.substr(start, end - start));
    std::erase(tokens, kHashesPlaceholder);
    if (!tokens.empty()) directives.push_back(std::move(tokens));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }

  auto add_sources = [&](std::string_view name, const std::vector<std::string_view>& additions) {
    if (additions.empty()) return;
    auto directive = std::find_if(directives.begin(), directives.end(),
                                  [&](const auto& tokens) { return iequals(tokens.front(), name); });
    if (directive == directives.end()) {
      directives.push_back({name});
      directive = directives.end() - 1;
    }
    auto& tokens = *directive;
    const auto has = [&](std::string_view source) {
      return std::find(tokens.begin() + 1, tokens.end(), source) != tokens.end();
    };
    if (!std::any_of(tokens.begin() + 1, tokens.end(), [](std::string_view s) { return iequals(s, "'self'"); })) {
      tokens.insert(tokens.begin() + 1, "'self'");
    }
    for (const std::string_view source : additions) {
      if (!has(source)) tokens.push_back(source);
    }
  };
  add_sources("script-src", script_additions);
  add_sources("style-src", style_additions);

  std::string policy;
  for (const auto& tokens : directives) {
    if (!policy.empty()) policy += "; ";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) policy += ' ';
      policy += tokens[i];
    }
  }
  return policy;
}

std::string prepare_html(std::string_view html, std::string_view policy, std::string_view style_nonce,
                         std::string_view script_nonce) {
  const std::size_t insert_at = head_insertion_point(html);
  std::string out;
  out.reserve(html.size() + policy.size() + 96);
  append_with_nonces(out, html.substr(0, insert_at), style_nonce, script_nonce);
  out += R"(<meta http-equiv="Content-Security-Policy" content=")";
  append_attribute_escaped(out, policy);
  out += R"(">)";
  append_with_nonces(out, html.substr(insert_at), style_nonce, script_nonce);
  return out;
}

}  // namespace tuvimo::assets
