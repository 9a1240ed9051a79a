#include "key_schedule.h"

#include <algorithm>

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

SecretTree::SecretTree(Bytes encryption_secret, std::uint32_t n_leaves) : n_leaves_(n_leaves) {
  const std::uint32_t top = tree_math::root(n_leaves);
  nodes_.emplace(top, std::move(encryption_secret));
  // The first level at once, so the encryption secret itself is not kept; should that fail, the
  // first use derives it (and reports the failure).
  if (tree_math::level(top) > 0) (void)split(top);
  else (void)start_leaf(0);
}

Status SecretTree::split(std::uint32_t node) {
  using namespace tree_math;
  auto it = nodes_.find(node);
  DMC_CHECK(it != nodes_.end() && level(node) > 0, "invalid_secret_tree");
  DMC_TRY(l, expand_with_label(it->second, "tree", as_bytes("left"), kNh));
  DMC_TRY(r, expand_with_label(it->second, "tree", as_bytes("right"), kNh));
  nodes_.erase(it);
  nodes_[left(node)] = std::move(l);
  nodes_[right(node)] = std::move(r);
  return ok();
}

Status SecretTree::start_leaf(std::uint32_t leaf) {
  using namespace tree_math;
  DMC_CHECK(leaf < n_leaves_, "leaf_outside_the_tree");
  const Index target = leaf_node(leaf);
  const Index top = root(n_leaves_);
  // The nearest held node on the way from the root: a leaf's secret, once used, is held by no node.
  Index held = target;
  while (!nodes_.count(held)) {
    DMC_CHECK(held != top, "leaf_secret_deleted");
    held = parent(held);
  }
  while (held != target) {
    DMC_OK(split(held));
    held = target < held ? left(held) : right(held);
  }
  auto it = nodes_.find(target);
  DMC_TRY(hs, expand_with_label(it->second, "handshake", {}, kNh));
  DMC_TRY(app, expand_with_label(it->second, "application", {}, kNh));
  nodes_.erase(it);
  handshake_.emplace(leaf, Ratchet{std::move(hs), 0});
  application_.emplace(leaf, Ratchet{std::move(app), 0});
  return ok();
}

Result<SecretTree::Ratchet*> SecretTree::ratchet(std::uint32_t leaf, bool handshake) {
  auto& ratchets = handshake ? handshake_ : application_;
  auto it = ratchets.find(leaf);
  if (it == ratchets.end()) {
    DMC_OK(start_leaf(leaf));
    it = ratchets.find(leaf);
  }
  return &it->second;
}

std::uint32_t SecretTree::next_generation(std::uint32_t leaf, bool handshake) const {
  const auto& ratchets = handshake ? handshake_ : application_;
  auto it = ratchets.find(leaf);
  return it == ratchets.end() ? 0 : it->second.generation;
}

Result<RatchetKey> SecretTree::consume(std::uint32_t leaf, bool handshake, std::uint32_t generation) {
  DMC_TRY(r, ratchet(leaf, handshake));
  if (generation < r->generation) {
    auto it = std::find_if(skipped_.begin(), skipped_.end(), [&](const SkippedKey& k) {
      return k.leaf == leaf && k.handshake == handshake && k.generation == generation;
    });
    DMC_CHECK(it != skipped_.end(), "generation_already_used");
    RatchetKey out{generation, std::move(it->key), std::move(it->nonce)};
    skipped_.erase(it);
    return out;
  }
  DMC_CHECK(generation - r->generation <= kMaxSkipped, "generation_too_far_ahead");
  while (r->generation < generation) {
    DMC_TRY(k, derive_tree_secret(r->secret, "key", r->generation, kNk));
    DMC_TRY(n, derive_tree_secret(r->secret, "nonce", r->generation, kNn));
    skipped_.push_back({leaf, r->generation, handshake, std::move(k), std::move(n)});
    if (skipped_.size() > kMaxSkipped) skipped_.erase(skipped_.begin());
    DMC_TRY(next, derive_tree_secret(r->secret, "secret", r->generation, kNh));
    r->secret = std::move(next);
    ++r->generation;
  }
  DMC_TRY(k, derive_tree_secret(r->secret, "key", generation, kNk));
  DMC_TRY(n, derive_tree_secret(r->secret, "nonce", generation, kNn));
  DMC_TRY(next, derive_tree_secret(r->secret, "secret", generation, kNh));
  r->secret = std::move(next);
  ++r->generation;
  return RatchetKey{generation, std::move(k), std::move(n)};
}

void SecretTree::write_state(Writer& w) const {
  w.u32(n_leaves_);
  w.u32(static_cast<std::uint32_t>(nodes_.size()));
  for (const auto& [node, secret] : nodes_) {
    w.u32(node);
    w.bytes(secret);
  }
  for (const Ratchets* ratchets : {&handshake_, &application_}) {
    w.u32(static_cast<std::uint32_t>(ratchets->size()));
    for (const auto& [leaf, r] : *ratchets) {
      w.u32(leaf);
      w.u32(r.generation);
      w.bytes(r.secret);
    }
  }
  w.u32(static_cast<std::uint32_t>(skipped_.size()));
  for (const SkippedKey& k : skipped_) {
    w.u32(k.leaf);
    w.u32(k.generation);
    w.u8(k.handshake ? 1 : 0);
    w.bytes(k.key);
    w.bytes(k.nonce);
  }
}

static bool valid_leaf_count(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0 && n <= (1u << 30); }

bool SecretTree::read_state(Reader& r, SecretTree& out) {
  std::uint32_t count = 0;
  if (!r.u32(out.n_leaves_) || !r.u32(count)) return false;
  if (!valid_leaf_count(out.n_leaves_) || count > tree_math::node_width(out.n_leaves_)) return r.fail("invalid secret tree");
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t node = 0;
    Bytes secret;
    if (!r.u32(node) || !r.bytes(secret)) return false;
    if (node >= tree_math::node_width(out.n_leaves_) || secret.size() != kNh || out.nodes_.count(node))
      return r.fail("invalid secret tree");
    out.nodes_.emplace(node, std::move(secret));
  }
  return read_ratchets(r, out);
}

bool SecretTree::read_legacy_state(Reader& r, SecretTree& out) {
  Bytes encryption_secret;
  if (!r.bytes(encryption_secret) || !r.u32(out.n_leaves_)) return false;
  if (encryption_secret.size() != kNh || !valid_leaf_count(out.n_leaves_)) return r.fail("invalid secret tree");
  if (!read_ratchets(r, out)) return false;
  // The schedule from here: every leaf that has a ratchet is derived (its other ratchet starting
  // afresh, as it would have on first use), the rest of the tree split from the root.
  Ratchets handshake = std::move(out.handshake_), application = std::move(out.application_);
  out.handshake_.clear();
  out.application_.clear();
  out.nodes_.emplace(tree_math::root(out.n_leaves_), std::move(encryption_secret));
  std::map<std::uint32_t, bool> leaves;
  for (const Ratchets* ratchets : {&handshake, &application})
    for (const auto& entry : *ratchets) leaves[entry.first] = true;
  for (const auto& entry : leaves)
    if (!out.start_leaf(entry.first)) return r.fail("invalid secret tree");
  for (auto& [leaf, ratchet] : handshake) out.handshake_[leaf] = std::move(ratchet);
  for (auto& [leaf, ratchet] : application) out.application_[leaf] = std::move(ratchet);
  const std::uint32_t top = tree_math::root(out.n_leaves_);
  if (out.nodes_.count(top) && !(tree_math::level(top) > 0 ? out.split(top) : out.start_leaf(0)))
    return r.fail("invalid secret tree");
  return true;
}

bool SecretTree::read_ratchets(Reader& r, SecretTree& out) {
  std::uint32_t count = 0;
  for (Ratchets* ratchets : {&out.handshake_, &out.application_}) {
    if (!r.u32(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t leaf = 0;
      Ratchet ratchet;
      if (!r.u32(leaf) || !r.u32(ratchet.generation) || !r.bytes(ratchet.secret)) return false;
      if (leaf >= out.n_leaves_ || ratchet.secret.size() != kNh || ratchets->count(leaf))
        return r.fail("invalid ratchet");
      ratchets->emplace(leaf, std::move(ratchet));
    }
  }
  if (!r.u32(count)) return false;
  if (count > kMaxSkipped) return r.fail("too many skipped keys");
  for (std::uint32_t i = 0; i < count; ++i) {
    SkippedKey k;
    std::uint8_t handshake = 0;
    if (!r.u32(k.leaf) || !r.u32(k.generation) || !r.u8(handshake) || !r.bytes(k.key) || !r.bytes(k.nonce))
      return false;
    if (handshake > 1 || k.key.size() != kNk || k.nonce.size() != kNn) return r.fail("invalid skipped key");
    k.handshake = handshake == 1;
    out.skipped_.push_back(std::move(k));
  }
  return true;
}

Result<RatchetKey> SecretTree::key(std::uint32_t leaf, bool handshake, std::uint32_t generation) {
  DMC_TRY(rp, ratchet(leaf, handshake));
  Ratchet& r = *rp;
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
