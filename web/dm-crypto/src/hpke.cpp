#include "hpke.h"

#include "primitives.h"

namespace dmc::hpke {
namespace {

constexpr std::uint8_t kKemSuite[] = {'K', 'E', 'M', 0x00, 0x20};
constexpr std::uint8_t kHpkeSuite[] = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x01};
using Suite = ByteView;

Bytes labeled_ikm(Suite suite, std::string_view label, ByteView ikm) {
  Bytes out = to_bytes("HPKE-v1");
  append(out, suite);
  append(out, as_bytes(label));
  append(out, ikm);
  return out;
}

Bytes labeled_extract(Suite suite, ByteView salt, std::string_view label, ByteView ikm) {
  return prim::hkdf_extract(salt, labeled_ikm(suite, label, ikm));
}

Result<Bytes> labeled_expand(Suite suite, ByteView prk, std::string_view label, ByteView info,
                             std::size_t size) {
  Bytes labeled = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  append(labeled, labeled_ikm(suite, label, info));
  return prim::hkdf_expand(prk, labeled, size);
}

Result<Bytes> extract_and_expand(ByteView dh, ByteView kem_context) {
  Bytes prk = labeled_extract(kKemSuite, {}, "eae_prk", dh);
  return labeled_expand(kKemSuite, prk, "shared_secret", kem_context, prim::kHashSize);
}

Result<Context> key_schedule(Bytes shared_secret, ByteView info) {
  Bytes psk_id_hash = labeled_extract(kHpkeSuite, {}, "psk_id_hash", {});
  Bytes info_hash = labeled_extract(kHpkeSuite, {}, "info_hash", info);
  Bytes ks_context = {0x00};  // mode_base
  append(ks_context, psk_id_hash);
  append(ks_context, info_hash);
  Bytes secret = labeled_extract(kHpkeSuite, shared_secret, "secret", {});
  Context c;
  DMC_TRY(key, labeled_expand(kHpkeSuite, secret, "key", ks_context, prim::kAesKeySize));
  DMC_TRY(nonce, labeled_expand(kHpkeSuite, secret, "base_nonce", ks_context, prim::kAesNonceSize));
  DMC_TRY(exporter, labeled_expand(kHpkeSuite, secret, "exp", ks_context, prim::kHashSize));
  c.shared_secret = std::move(shared_secret);
  c.key = std::move(key);
  c.base_nonce = std::move(nonce);
  c.exporter_secret = std::move(exporter);
  return c;
}

}  // namespace

Result<KeyPair> derive_key_pair(ByteView ikm) {
  Bytes prk = labeled_extract(kKemSuite, {}, "dkp_prk", ikm);
  DMC_TRY(sk, labeled_expand(kKemSuite, prk, "sk", {}, prim::kX25519Size));
  DMC_TRY(pk, prim::x25519_public(sk));
  return KeyPair{std::move(sk), std::move(pk)};
}

Result<KeyPair> generate_key_pair() {
  DMC_TRY(ikm, prim::random_bytes(prim::kX25519Size));
  return derive_key_pair(ikm);
}

Result<Context> sender_context(const KeyPair& ephemeral, ByteView recipient_public, ByteView info) {
  DMC_TRY(dh, prim::x25519(ephemeral.private_key, recipient_public));
  Bytes kem_context = concat(ephemeral.public_key, recipient_public);
  DMC_TRY(shared, extract_and_expand(dh, kem_context));
  return key_schedule(std::move(shared), info);
}

Result<Sealed> seal_with_ephemeral(const KeyPair& ephemeral, ByteView recipient_public, ByteView info,
                                   ByteView aad, ByteView plaintext) {
  DMC_TRY(ctx, sender_context(ephemeral, recipient_public, info));
  DMC_TRY(ct, prim::aes128gcm_seal(ctx.key, ctx.base_nonce, aad, plaintext));
  return Sealed{ephemeral.public_key, std::move(ct)};
}

Result<Sealed> seal(ByteView recipient_public, ByteView info, ByteView aad, ByteView plaintext) {
  DMC_TRY(ephemeral, generate_key_pair());
  return seal_with_ephemeral(ephemeral, recipient_public, info, aad, plaintext);
}

Result<Bytes> open(ByteView enc, ByteView recipient_private, ByteView info, ByteView aad,
                   ByteView ciphertext) {
  DMC_TRY(dh, prim::x25519(recipient_private, enc));
  DMC_TRY(recipient_public, prim::x25519_public(recipient_private));
  Bytes kem_context = concat(enc, recipient_public);
  DMC_TRY(shared, extract_and_expand(dh, kem_context));
  DMC_TRY(ctx, key_schedule(std::move(shared), info));
  auto pt = prim::aes128gcm_open(ctx.key, ctx.base_nonce, aad, ciphertext);
  if (!pt) return Error{"hpke_open_failed"};
  return pt.take();
}

}  // namespace dmc::hpke
