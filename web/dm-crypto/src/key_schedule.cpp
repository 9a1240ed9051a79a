#include "key_schedule.h"

#include "hpke.h"
#include "tree_math.h"

namespace dmc::mls {

Result<EpochSecrets> derive_epoch_from_joiner(Bytes joiner_secret, ByteView psk_secret, ByteView group_context) {
  EpochSecrets s;
  Bytes member_prk = extract(joiner_secret, psk_secret);
  DMC_TRY(welcome, derive_secret(member_prk, "welcome"));
  DMC_TRY(epoch, expand_with_label(member_prk, "epoch", group_context, kNh));
  s.joiner_secret = std::move(joiner_secret);
  s.welcome_secret = std::move(welcome);
  struct {
    Bytes EpochSecrets::*field;
    const char* label;
  } const derived[] = {
      {&EpochSecrets::sender_data_secret, "sender data"}, {&EpochSecrets::encryption_secret, "encryption"},
      {&EpochSecrets::exporter_secret, "exporter"},       {&EpochSecrets::external_secret, "external"},
      {&EpochSecrets::confirmation_key, "confirm"},       {&EpochSecrets::membership_key, "membership"},
      {&EpochSecrets::resumption_psk, "resumption"},      {&EpochSecrets::epoch_authenticator, "authentication"},
      {&EpochSecrets::init_secret, "init"},
  };
  for (const auto& d : derived) {
    DMC_TRY(value, derive_secret(epoch, d.label));
    s.*d.field = std::move(value);
  }
  s.epoch_secret = std::move(epoch);
  DMC_TRY(external, hpke::derive_key_pair(s.external_secret));
  s.external_pub = std::move(external.public_key);
  return s;
}

Result<EpochSecrets> derive_epoch(ByteView init_secret, ByteView commit_secret, ByteView psk_secret,
                                  ByteView group_context) {
  DMC_TRY(joiner, expand_with_label(extract(init_secret, commit_secret), "joiner", group_context, kNh));
  return derive_epoch_from_joiner(std::move(joiner), psk_secret, group_context);
}

Result<Bytes> mls_exporter(ByteView exporter_secret, ByteView label, ByteView context, std::size_t length) {
  std::string_view text(reinterpret_cast<const char*>(label.data()), label.size());
  DMC_TRY(secret, derive_secret(exporter_secret, text));
  return expand_with_label(secret, "exported", hash(context), length);
}

SecretTree::SecretTree(Bytes encryption_secret, std::uint32_t n_leaves)
    : encryption_secret_(std::move(encryption_secret)), n_leaves_(n_leaves) {}

Result<Bytes> SecretTree::leaf_secret(std::uint32_t leaf) {
  DMC_CHECK(leaf < n_leaves_, "leaf_outside_the_tree");
  using namespace tree_math;
  Index target = leaf_node(leaf);
  Index node = root(n_leaves_);
  Bytes secret = encryption_secret_;
  while (node != target) {
    bool go_left = target < node;
    DMC_TRY(next, expand_with_label(secret, "tree", as_bytes(go_left ? "left" : "right"), kNh));
    secret = std::move(next);
    node = go_left ? left(node) : right(node);
  }
  return secret;
}

Result<RatchetKey> SecretTree::key(std::uint32_t leaf, bool handshake, std::uint32_t generation) {
  auto& ratchets = handshake ? handshake_ : application_;
  auto it = ratchets.find(leaf);
  if (it == ratchets.end()) {
    DMC_TRY(base, leaf_secret(leaf));
    DMC_TRY(start, expand_with_label(base, handshake ? "handshake" : "application", {}, kNh));
    it = ratchets.emplace(leaf, Ratchet{std::move(start), 0}).first;
  }
  Ratchet& r = it->second;
  DMC_CHECK(generation >= r.generation, "generation_already_used");
  // A sender is never this far ahead in one epoch; the bound keeps a forged header cheap.
  constexpr std::uint32_t kMaxForward = 1u << 16;
  DMC_CHECK(generation - r.generation <= kMaxForward, "generation_too_far_ahead");
  while (r.generation < generation) {
    DMC_TRY(next, derive_tree_secret(r.secret, "secret", r.generation, kNh));
    r.secret = std::move(next);
    ++r.generation;
  }
  DMC_TRY(k, derive_tree_secret(r.secret, "key", generation, kNk));
  DMC_TRY(n, derive_tree_secret(r.secret, "nonce", generation, kNn));
  return RatchetKey{generation, std::move(k), std::move(n)};
}

Result<SenderDataKeys> sender_data_keys(ByteView sender_data_secret, ByteView ciphertext) {
  ByteView sample = ciphertext.subspan(0, std::min(ciphertext.size(), kNh));
  DMC_TRY(key, expand_with_label(sender_data_secret, "key", sample, kNk));
  DMC_TRY(nonce, expand_with_label(sender_data_secret, "nonce", sample, kNn));
  return SenderDataKeys{std::move(key), std::move(nonce)};
}

Result<Bytes> confirmed_transcript_hash(ByteView interim_before, std::uint16_t wire_format, const FramedContent& content,
                                ByteView signature) {
  Writer w;
  w.raw(interim_before);
  w.u16(wire_format);
  write(w, content);
  w.bytes(signature);
  DMC_TRY(input, w.take());
  return hash(input);
}

Result<Bytes> interim_transcript_hash(ByteView confirmed, ByteView confirmation_tag) {
  Writer w;
  w.raw(confirmed);
  w.bytes(confirmation_tag);
  DMC_TRY(input, w.take());
  return hash(input);
}

}  // namespace dmc::mls
