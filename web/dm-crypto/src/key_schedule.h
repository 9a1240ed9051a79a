// The key schedule of one epoch (RFC 9420, 8), the secret tree (9) and the transcript hashes (8.2).
#pragma once

#include <map>

#include "mls_crypto.h"

namespace dmc::mls {

struct EpochSecrets {
  Bytes joiner_secret, welcome_secret, epoch_secret;
  Bytes sender_data_secret, encryption_secret, exporter_secret, external_secret, confirmation_key,
      membership_key, resumption_psk, epoch_authenticator, init_secret;
  Bytes external_pub;  // of the external key pair derived from external_secret
};

// From the previous epoch's init secret, this epoch's commit secret, PSK secret and GroupContext.
Result<EpochSecrets> derive_epoch(ByteView init_secret, ByteView commit_secret, ByteView psk_secret,
                                  ByteView group_context);
// From a joiner secret (a Welcome's), the same.
Result<EpochSecrets> derive_epoch_from_joiner(Bytes joiner_secret, ByteView psk_secret, ByteView group_context);
Result<Bytes> mls_exporter(ByteView exporter_secret, ByteView label, ByteView context, std::size_t length);

struct RatchetKey {
  std::uint32_t generation = 0;
  Bytes key, nonce;
};

// Per-leaf handshake and application ratchets over a tree of n_leaves (a power of two), with the
// deletion schedule of RFC 9420, 9.2: a node's secret is deleted once its children are derived,
// a leaf's once its two ratchets are, and each ratchet keeps only its current secret. So the
// epoch's encryption secret is gone once the tree is made, and a spent generation cannot be
// derived again from what the tree holds (or writes).
class SecretTree {
 public:
  SecretTree() = default;
  SecretTree(Bytes encryption_secret, std::uint32_t n_leaves);
  // The key and nonce of a generation, which may lie ahead of the ratchet (bounded look-ahead).
  Result<RatchetKey> key(std::uint32_t leaf, bool handshake, std::uint32_t generation);
  // The key of a generation for one message: afterwards the ratchet stands past it and the key
  // is gone, so a replay fails. Generations skipped on the way are kept (a bounded window) for
  // messages that arrive out of order, each usable once.
  Result<RatchetKey> consume(std::uint32_t leaf, bool handshake, std::uint32_t generation);
  // The next generation this member sends with.
  std::uint32_t next_generation(std::uint32_t leaf, bool handshake) const;

  void write_state(Writer& w) const;
  static bool read_state(Reader& r, SecretTree& out);
  // The earlier form, which kept the encryption secret: read, and brought under the schedule.
  static bool read_legacy_state(Reader& r, SecretTree& out);

  static constexpr std::uint32_t kMaxSkipped = 1024;

 private:
  struct Ratchet {
    Bytes secret;
    std::uint32_t generation = 0;
  };
  using Ratchets = std::map<std::uint32_t, Ratchet>;
  struct SkippedKey {
    std::uint32_t leaf = 0, generation = 0;
    bool handshake = false;
    Bytes key, nonce;
  };
  // Replaces a held node's secret by its children's.
  Status split(std::uint32_t node);
  // Derives both ratchets of a leaf, deleting the secrets on its way from the nearest held node.
  Status start_leaf(std::uint32_t leaf);
  Result<Ratchet*> ratchet(std::uint32_t leaf, bool handshake);
  static bool read_ratchets(Reader& r, SecretTree& out);
  std::uint32_t n_leaves_ = 0;
  std::map<std::uint32_t, Bytes> nodes_;  // node index → secret, for the nodes not yet derived from
  Ratchets handshake_, application_;
  std::vector<SkippedKey> skipped_;  // oldest first
};

struct SenderDataKeys {
  Bytes key, nonce;
};
Result<SenderDataKeys> sender_data_keys(ByteView sender_data_secret, ByteView ciphertext);

// Transcript hashes: confirmed from the interim before and the commit's content and signature;
// interim from the confirmed and the confirmation tag.
Result<Bytes> confirmed_transcript_hash(ByteView interim_before, std::uint16_t wire_format, const FramedContent& content,
                                ByteView signature);
Result<Bytes> interim_transcript_hash(ByteView confirmed, ByteView confirmation_tag);

}  // namespace dmc::mls
