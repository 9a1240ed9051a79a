// MLS's labelled cryptographic operations for cipher suite 1 (RFC 9420, 5.1 to 5.3).
#pragma once

#include "bytes.h"
#include "mls_types.h"

namespace dmc::mls {

constexpr std::size_t kNh = 32;  // hash and secret size
constexpr std::size_t kNk = 16;  // AEAD key size
constexpr std::size_t kNn = 12;  // AEAD nonce size

Result<Bytes> expand_with_label(ByteView secret, std::string_view label, ByteView context, std::size_t length);
Result<Bytes> derive_secret(ByteView secret, std::string_view label);
Result<Bytes> derive_tree_secret(ByteView secret, std::string_view label, std::uint32_t generation,
                                 std::size_t length);
Bytes extract(ByteView salt, ByteView ikm);
Bytes hash(ByteView data);
Bytes mac(ByteView key, ByteView data);
Bytes ref_hash(std::string_view label, ByteView value);

Result<Bytes> sign_with_label(ByteView signature_private, std::string_view label, ByteView content);
bool verify_with_label(ByteView signature_public, std::string_view label, ByteView content, ByteView signature);

Result<HPKECiphertext> encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                          ByteView plaintext);
Result<Bytes> decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                                 const HPKECiphertext& ciphertext);

Result<Bytes> key_package_ref(const KeyPackage& key_package);

}  // namespace dmc::mls
