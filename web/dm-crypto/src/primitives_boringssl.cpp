// The primitives on BoringSSL.
#include "primitives.h"

#include <openssl/aead.h>
#include <openssl/curve25519.h>
#include <openssl/digest.h>
#include <openssl/hkdf.h>
#include <openssl/hmac.h>
#include <openssl/mem.h>
#include <openssl/sha.h>
#include <unistd.h>

namespace dmc {

void secure_wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

std::string to_hex(ByteView v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(v.size() * 2);
  for (std::uint8_t b : v) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<Bytes> from_hex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace dmc

namespace dmc::prim {

Status random_bytes(std::span<std::uint8_t> out) {
  // getentropy hands out at most 256 bytes per call.
  for (std::size_t done = 0; done < out.size();) {
    std::size_t n = std::min<std::size_t>(256, out.size() - done);
    if (getentropy(out.data() + done, n) != 0) return Error{"random_source_failed"};
    done += n;
  }
  return ok();
}

Result<Bytes> random_bytes(std::size_t size) {
  Bytes out(size);
  DMC_OK(random_bytes(std::span<std::uint8_t>(out)));
  return out;
}

Bytes sha256(ByteView data) {
  Bytes out(kHashSize);
  SHA256(data.data(), data.size(), out.data());
  return out;
}

Bytes hmac_sha256(ByteView key, ByteView data) {
  Bytes out(kHashSize);
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), key.size(), data.data(), data.size(), out.data(), &size);
  return out;
}

Bytes hkdf_extract(ByteView salt, ByteView ikm) {
  // HKDF-Extract is HMAC keyed by the salt.
  return hmac_sha256(salt, ikm);
}

Result<Bytes> hkdf_expand(ByteView prk, ByteView info, std::size_t size) {
  DMC_CHECK(size <= 255 * kHashSize, "hkdf_length_too_large");
  Bytes out(size);
  if (size > 0 &&
      HKDF_expand(out.data(), size, EVP_sha256(), prk.data(), prk.size(), info.data(), info.size()) != 1)
    return Error{"hkdf_failed"};
  return out;
}

bool equal_constant_time(ByteView a, ByteView b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<Bytes> x25519_public(ByteView private_key) {
  DMC_CHECK(private_key.size() == kX25519Size, "invalid_x25519_private_key");
  Bytes out(kX25519Size);
  X25519_public_from_private(out.data(), private_key.data());
  return out;
}

Result<Bytes> x25519(ByteView private_key, ByteView peer_public) {
  DMC_CHECK(private_key.size() == kX25519Size, "invalid_x25519_private_key");
  DMC_CHECK(peer_public.size() == kX25519Size, "invalid_x25519_public_key");
  Bytes out(kX25519Size);
  // BoringSSL returns 0 for an all-zero result.
  DMC_CHECK(X25519(out.data(), private_key.data(), peer_public.data()) == 1, "x25519_small_order_point");
  return out;
}

Result<Bytes> ed25519_public(ByteView seed) {
  DMC_CHECK(seed.size() == kEd25519SeedSize, "invalid_ed25519_private_key");
  Bytes pub(32), expanded(64);
  ED25519_keypair_from_seed(pub.data(), expanded.data(), seed.data());
  return pub;
}

Result<Bytes> ed25519_sign(ByteView seed, ByteView message) {
  DMC_CHECK(seed.size() == kEd25519SeedSize, "invalid_ed25519_private_key");
  Bytes pub(32), expanded(64), signature(kEd25519SignatureSize);
  ED25519_keypair_from_seed(pub.data(), expanded.data(), seed.data());
  DMC_CHECK(ED25519_sign(signature.data(), message.data(), message.size(), expanded.data()) == 1,
            "signing_failed");
  return signature;
}

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != 32 || signature.size() != kEd25519SignatureSize) return false;
  return ED25519_verify(message.data(), message.size(), signature.data(), public_key.data()) == 1;
}

namespace {

class AeadContext {
 public:
  explicit AeadContext(ByteView key) {
    ok_ = key.size() == kAesKeySize &&
          EVP_AEAD_CTX_init(&ctx_, EVP_aead_aes_128_gcm(), key.data(), key.size(), kAesTagSize, nullptr) == 1;
  }
  ~AeadContext() {
    if (ok_) EVP_AEAD_CTX_cleanup(&ctx_);
  }
  AeadContext(const AeadContext&) = delete;
  AeadContext& operator=(const AeadContext&) = delete;
  bool ok() const { return ok_; }
  EVP_AEAD_CTX* get() { return &ctx_; }

 private:
  EVP_AEAD_CTX ctx_{};
  bool ok_ = false;
};

}  // namespace

Result<Bytes> aes128gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  AeadContext ctx(key);
  DMC_CHECK(ctx.ok(), "invalid_aead_key");
  DMC_CHECK(nonce.size() == kAesNonceSize, "invalid_aead_nonce");
  Bytes out(plaintext.size() + kAesTagSize);
  std::size_t size = 0;
  DMC_CHECK(EVP_AEAD_CTX_seal(ctx.get(), out.data(), &size, out.size(), nonce.data(), nonce.size(),
                              plaintext.data(), plaintext.size(), aad.data(), aad.size()) == 1,
            "aead_seal_failed");
  out.resize(size);
  return out;
}

Result<Bytes> aes128gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) {
  AeadContext ctx(key);
  DMC_CHECK(ctx.ok(), "invalid_aead_key");
  DMC_CHECK(nonce.size() == kAesNonceSize, "invalid_aead_nonce");
  DMC_CHECK(ciphertext.size() >= kAesTagSize, "aead_ciphertext_too_short");
  Bytes out(ciphertext.size());
  std::size_t size = 0;
  if (EVP_AEAD_CTX_open(ctx.get(), out.data(), &size, out.size(), nonce.data(), nonce.size(),
                        ciphertext.data(), ciphertext.size(), aad.data(), aad.size()) != 1)
    return Error{"aead_authentication_failed"};
  out.resize(size);
  return out;
}

}  // namespace dmc::prim
