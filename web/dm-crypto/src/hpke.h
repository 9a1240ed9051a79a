// HPKE (RFC 9180) in base mode with DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and AES-128-GCM:
// single-shot seal and open, and DeriveKeyPair.
#pragma once

#include "bytes.h"

namespace dmc::hpke {

struct KeyPair {
  Bytes private_key;
  Bytes public_key;
};

Result<KeyPair> derive_key_pair(ByteView ikm);
Result<KeyPair> generate_key_pair();

struct Sealed {
  Bytes enc;
  Bytes ciphertext;
};

Result<Sealed> seal(ByteView recipient_public, ByteView info, ByteView aad, ByteView plaintext);
// The same with a given ephemeral key pair (known-answer tests).
Result<Sealed> seal_with_ephemeral(const KeyPair& ephemeral, ByteView recipient_public, ByteView info,
                                   ByteView aad, ByteView plaintext);
Result<Bytes> open(ByteView enc, ByteView recipient_private, ByteView info, ByteView aad,
                   ByteView ciphertext);

// The context's secrets, exposed for the known-answer tests.
struct Context {
  Bytes shared_secret;
  Bytes key;
  Bytes base_nonce;
  Bytes exporter_secret;
};
Result<Context> sender_context(const KeyPair& ephemeral, ByteView recipient_public, ByteView info);

}  // namespace dmc::hpke
