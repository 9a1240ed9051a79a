#include "framework/services/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tuvimo::framework::services::updater {
namespace {

bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (!ensure_sodium()) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

// The text itself when it looks like a minisign file, else its base64 decoding when that does.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return std::nullopt;
  std::string out(decoded->begin(), decoded->end());
  if (!std::string_view(out).starts_with("untrusted comment:")) return std::nullopt;
  return out;
}

}  // namespace

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 7; i >= 0; --i) {
    out += kHex[id[static_cast<std::size_t>(i)] >> 4];
    out += kHex[id[static_cast<std::size_t>(i)] & 15];
  }
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view text) {
  text = trim(text);
  std::string key_line;
  if (text.starts_with("RW") && text.find('\n') == std::string_view::npos) {
    key_line = std::string(text);
  } else {
    auto file = file_text(text);
    if (!file) return std::unexpected(std::string("invalid public key: not a minisign public key"));
    auto lines = lines_of(*file);
    if (lines.size() != 2) return std::unexpected(std::string("invalid public key: expected two lines"));
    key_line = std::string(trim(lines[1]));
  }
  auto raw = base64_decode(key_line);
  if (!raw || raw->size() != 42) return std::unexpected(std::string("invalid public key: wrong key length"));
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::unexpected(std::string("invalid public key: unknown algorithm"));
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return std::unexpected(std::string("invalid signature: not a minisign signature"));
  auto lines = lines_of(*file);
  if (lines.size() != 4) return std::unexpected(std::string("invalid signature: expected four lines"));
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return std::unexpected(std::string("invalid signature: no trusted comment"));
  auto raw = base64_decode(trim(lines[1]));
  if (!raw) return std::unexpected(std::string("invalid signature: the signature line is not base64"));
  if (raw->size() != 74) return std::unexpected(std::string("invalid signature: wrong signature length"));
  MinisignSignature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.prehashed = false;
  } else {
    return std::unexpected(std::string("invalid signature: unknown algorithm"));
  }
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global) return std::unexpected(std::string("invalid signature: the global signature line is not base64"));
  if (global->size() != 64) {
    return std::unexpected(std::string("invalid signature: wrong global signature length"));
  }
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

std::expected<void, std::string> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                        std::span<const std::uint8_t> data) {
  if (!ensure_sodium()) return std::unexpected(std::string("the signature library could not be started"));
  if (signature.key_id != key.key_id) {
    return std::unexpected("the signature was made with another key (key id " + key_id_hex(signature.key_id) +
                           ", expected " + key_id_hex(key.key_id) + ")");
  }
  int bad = 0;
  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (bad != 0) return std::unexpected(std::string("the signature does not match the data"));
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return std::unexpected(std::string("the signature of the trusted comment does not match"));
  }
  return {};
}

std::expected<void, std::string> verify(std::string_view public_key_text, std::string_view signature_text,
                                        std::span<const std::uint8_t> data) {
  auto key = parse_public_key(public_key_text);
  if (!key) return std::unexpected(key.error());
  auto sig = parse_signature(signature_text);
  if (!sig) return std::unexpected(sig.error());
  return verify(*key, *sig, data);
}

}  // namespace tuvimo::framework::services::updater
