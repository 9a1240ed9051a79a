// The cryptographic primitives the module uses, behind an interface of our own so that one
// implementation can replace another (BoringSSL today).
#pragma once

#include "bytes.h"

namespace dmc::prim {

constexpr std::size_t kHashSize = 32;
constexpr std::size_t kX25519Size = 32;
constexpr std::size_t kEd25519SeedSize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;
constexpr std::size_t kAesKeySize = 16;
constexpr std::size_t kAesNonceSize = 12;
constexpr std::size_t kAesTagSize = 16;

// Bytes from the system's entropy source (crypto.getRandomValues under WebAssembly).
Status random_bytes(std::span<std::uint8_t> out);
Result<Bytes> random_bytes(std::size_t size);

Bytes sha256(ByteView data);
Bytes hmac_sha256(ByteView key, ByteView data);
Bytes hkdf_extract(ByteView salt, ByteView ikm);
Result<Bytes> hkdf_expand(ByteView prk, ByteView info, std::size_t size);

// Compares in time that depends only on the lengths.
bool equal_constant_time(ByteView a, ByteView b);

Result<Bytes> x25519_public(ByteView private_key);
// Refuses peers whose result is all zeros (small-order points).
Result<Bytes> x25519(ByteView private_key, ByteView peer_public);

// Ed25519 keys are kept as their 32-byte seed.
Result<Bytes> ed25519_public(ByteView seed);
Result<Bytes> ed25519_sign(ByteView seed, ByteView message);
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

Result<Bytes> aes128gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);
// A wrong tag gives an error and no plaintext.
Result<Bytes> aes128gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext);

}  // namespace dmc::prim
