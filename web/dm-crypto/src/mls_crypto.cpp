#include "mls_crypto.h"

#include "hpke.h"
#include "primitives.h"

namespace dmc::mls {
namespace {

Bytes mls_label(std::string_view label) {
  Bytes out = to_bytes("MLS 1.0 ");
  append(out, as_bytes(label));
  return out;
}

Bytes label_and_content(ByteView label, ByteView content) {
  Writer w;
  w.bytes(label);
  w.bytes(content);
  return *w.take();  // both fit: labels are short, content is bounded by its caller
}

}  // namespace

Result<Bytes> expand_with_label(ByteView secret, std::string_view label, ByteView context, std::size_t length) {
  DMC_CHECK(length <= 0xffff, "expand_length_too_large");
  Writer w;
  w.u16(static_cast<std::uint16_t>(length));
  w.bytes(mls_label(label));
  w.bytes(context);
  DMC_TRY(info, w.take());
  return prim::hkdf_expand(secret, info, length);
}

Result<Bytes> derive_secret(ByteView secret, std::string_view label) {
  return expand_with_label(secret, label, {}, kNh);
}

Result<Bytes> derive_tree_secret(ByteView secret, std::string_view label, std::uint32_t generation,
                                 std::size_t length) {
  Writer w;
  w.u32(generation);
  DMC_TRY(context, w.take());
  return expand_with_label(secret, label, context, length);
}

Bytes extract(ByteView salt, ByteView ikm) { return prim::hkdf_extract(salt, ikm); }
Bytes hash(ByteView data) { return prim::sha256(data); }
Bytes mac(ByteView key, ByteView data) { return prim::hmac_sha256(key, data); }

Bytes ref_hash(std::string_view label, ByteView value) {
  return prim::sha256(label_and_content(as_bytes(label), value));
}

Result<Bytes> sign_with_label(ByteView signature_private, std::string_view label, ByteView content) {
  return prim::ed25519_sign(signature_private, label_and_content(mls_label(label), content));
}

bool verify_with_label(ByteView signature_public, std::string_view label, ByteView content, ByteView signature) {
  return prim::ed25519_verify(signature_public, label_and_content(mls_label(label), content), signature);
}

Result<HPKECiphertext> encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                          ByteView plaintext) {
  DMC_TRY(sealed, hpke::seal(public_key, label_and_content(mls_label(label), context), {}, plaintext));
  return HPKECiphertext{std::move(sealed.enc), std::move(sealed.ciphertext)};
}

Result<Bytes> decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                                 const HPKECiphertext& ciphertext) {
  return hpke::open(ciphertext.kem_output, private_key, label_and_content(mls_label(label), context), {},
                    ciphertext.ciphertext);
}

Result<Bytes> key_package_ref(const KeyPackage& key_package) {
  DMC_TRY(encoded, encode(key_package));
  return ref_hash("MLS 1.0 KeyPackage Reference", encoded);
}

}  // namespace dmc::mls
