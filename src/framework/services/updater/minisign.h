#pragma once
// Verification of minisign signatures (Ed25519 over the BLAKE2b-512 hash of the file, or legacy
// Ed25519 over the file itself), with the key id and the signed trusted comment checked.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tuvimo::framework::services::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": signed the BLAKE2b-512 hash; "Ed": signed the bytes themselves
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as a .pub file's text, its base64 (how the configuration holds it), or the bare key line.
std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view text);

// A .sig file's text, or its base64 (how update manifests carry it).
std::expected<MinisignSignature, std::string> parse_signature(std::string_view text);

// Key id as minisign prints it (upper-case hex, most significant byte first).
std::string key_id_hex(const std::array<std::uint8_t, 8>& id);

// Checks the key id, the signature over the data and the global signature over the signature and
// the trusted comment. The error says which of them failed.
std::expected<void, std::string> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                        std::span<const std::uint8_t> data);

// Convenience: parse both texts and verify.
std::expected<void, std::string> verify(std::string_view public_key_text, std::string_view signature_text,
                                        std::span<const std::uint8_t> data);

}  // namespace tuvimo::framework::services::updater
