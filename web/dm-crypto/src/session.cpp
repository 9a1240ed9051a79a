#include "session.h"

#include <ctime>
#include <set>

#include "primitives.h"

namespace dmc {
namespace {

std::string failing_step;
bool failing(std::string_view step) {
  if (failing_step.empty() || failing_step != step) return false;
  failing_step.clear();
  return true;
}

Error fail(const char* code) { return Error{code}; }

// A strict reader of the two JSON forms: arrays of objects whose values are arrays of byte
// values. Keys are plain ASCII; numbers are integers 0..255 without leading zeros.
class Json {
 public:
  explicit Json(ByteView text) : s_(text) {}
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool take(char c) {
    ws();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool at(char c) {
    ws();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool end() {
    ws();
    return i_ == s_.size();
  }
  bool key(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (i_ < s_.size() && s_[i_] != '"') {
      std::uint8_t c = s_[i_++];
      if (c < 0x20 || c >= 0x7f || c == '\\' || out.size() > 32) return false;
      out.push_back(static_cast<char>(c));
    }
    return take('"') && take(':');
  }
  bool byte_array(Bytes& out, std::size_t min, std::size_t max) {
    if (!take('[')) return false;
    out.clear();
    if (take(']')) return min == 0;
    do {
      ws();
      std::size_t start = i_;
      unsigned value = 0;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - start < 4) value = value * 10 + (s_[i_++] - '0');
      std::size_t digits = i_ - start;
      if (digits == 0 || digits > 3 || (digits > 1 && s_[start] == '0') || value > 255) return false;
      if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return false;
      if (out.size() == max) return false;
      out.push_back(static_cast<std::uint8_t>(value));
    } while (take(','));
    return take(']') && out.size() >= min;
  }
  // An object of known keys, each once and all present; read_value reads the value of one.
  template <class F>
  bool object(std::initializer_list<const char*> keys, F&& read_value) {
    if (!take('{')) return false;
    std::set<std::string> seen;
    std::string k;
    do {
      if (!key(k)) return false;
      bool known = false;
      for (const char* name : keys) known |= k == name;
      if (!known || !seen.insert(k).second || !read_value(k)) return false;
    } while (take(','));
    return take('}') && seen.size() == keys.size();
  }
  template <class F>
  bool array(std::size_t max, F&& read_item) {
    if (!take('[')) return false;
    std::size_t n = 0;
    do {
      if (++n > max || !read_item()) return false;
    } while (take(','));
    return take(']');
  }

 private:
  ByteView s_;
  std::size_t i_ = 0;
};

bool read_peer(Json& j, Peer& peer) {
  return j.object({"credential", "signing_key"}, [&](const std::string& k) {
    if (k == "credential") return j.byte_array(peer.credential, 1, limits::kCredentialMax);
    return j.byte_array(peer.signing_key, limits::kSigningKey, limits::kSigningKey);
  });
}

bool distinct(const std::vector<Peer>& peers) {
  std::set<Bytes> credentials;
  for (const Peer& p : peers)
    if (!credentials.insert(p.credential).second) return false;
  return true;
}

constexpr std::string_view kMagic = "TVDMCKPT";
// Version 2 writes the secret tree under its deletion schedule; version 1 (which kept the
// epoch's encryption secret) is still read, and saved again as version 2.
constexpr std::uint8_t kCheckpointVersion = 2;
constexpr std::uint8_t kLegacyCheckpointVersion = 1;
constexpr char kPairLabel[] = "tuvimo.dm.verification-code.v1";
constexpr char kGroupLabel[] = "tuvimo.group.verification-code.v1";

Result<mls::KeyPackage> read_key_package(ByteView wire) {
  auto m = mls::decode<mls::MLSMessage>(wire);
  if (!m || m->wire_format != mls::kKeyPackage) return fail("invalid_key_package");
  return std::move(m->key_package);
}

Result<mls::Welcome> read_welcome(ByteView wire, std::size_t max) {
  if (wire.size() > max) return fail("invalid_welcome");
  auto m = mls::decode<mls::MLSMessage>(wire);
  if (!m || m->wire_format != mls::kWelcome) return fail("invalid_welcome");
  return std::move(m->welcome);
}

// The members of a joined group must be exactly this member and the expected others. Another
// number of members, or a member the roster lacks, is another group; a pair's one other member
// under another credential, or a known member with another signing key, is the wrong peer.
Status check_members(const mls::Group& g, const std::vector<Peer>& expected, bool pair) {
  std::size_t members = 0;
  for (std::uint32_t leaf = 0; leaf < g.tree().n_leaves(); ++leaf) members += g.tree().leaf(leaf) ? 1 : 0;
  if (members != expected.size() + 1) return fail("unexpected_group");
  for (std::uint32_t leaf = 0; leaf < g.tree().n_leaves(); ++leaf) {
    const mls::LeafNode* node = g.tree().leaf(leaf);
    if (!node || leaf == g.own_leaf()) continue;
    auto it = std::find_if(expected.begin(), expected.end(),
                           [&](const Peer& p) { return p.credential == node->credential.identity; });
    if (it == expected.end()) return fail(pair ? "unexpected_peer_credential" : "unexpected_group");
    if (it->signing_key != node->signature_key) return fail("unexpected_peer_credential");
  }
  return ok();
}

}  // namespace

void fail_next_for_testing(std::string_view step) { failing_step = std::string(step); }

std::uint64_t now_seconds() {
  std::time_t t = std::time(nullptr);
  return t > 0 ? static_cast<std::uint64_t>(t) : 0;
}

Result<std::vector<Peer>> parse_roster(ByteView text) {
  std::vector<Peer> out;
  if (text.size() > limits::kRosterBytes) return fail("invalid_group_roster");
  Json j(text);
  bool read = j.array(limits::kMembersMax, [&] {
    out.emplace_back();
    return read_peer(j, out.back());
  });
  if (!read || !j.end() || !distinct(out)) return fail("invalid_group_roster");
  return out;
}

Result<std::vector<Offer>> parse_offers(ByteView text) {
  std::vector<Offer> out;
  if (text.size() > limits::kOffersBytes) return fail("invalid_group_offers");
  Json j(text);
  bool read = j.array(limits::kMembersMax, [&] {
    Offer& o = out.emplace_back();
    return j.object({"peer", "key_package"}, [&](const std::string& k) {
      if (k == "peer") return read_peer(j, o.peer);
      return j.byte_array(o.key_package, 1, limits::kKeyPackageMax);
    });
  });
  std::vector<Peer> peers;
  for (const Offer& o : out) peers.push_back(o.peer);
  if (!read || !j.end() || !distinct(peers)) return fail("invalid_group_offers");
  return out;
}

Result<std::unique_ptr<DmMlsSession>> DmMlsSession::create_pair(ByteView group_id, ByteView local_id,
                                                                ByteView peer_id) {
  auto valid_id = [](ByteView id) { return !id.empty() && id.size() <= limits::kCredentialMax; };
  if (group_id.size() != limits::kGroupId || !valid_id(local_id) || !valid_id(peer_id) || same(local_id, peer_id))
    return fail("invalid_session_identity");
  auto keys = failing("signing_key") ? Result<mls::SignatureKeys>(fail("x")) : mls::generate_signature_keys();
  if (!keys) return fail("signing_key_creation_failed");
  std::unique_ptr<DmMlsSession> s(new DmMlsSession());
  s->group_id_ = to_bytes(group_id);
  s->local_id_ = to_bytes(local_id);
  s->peer_.credential = to_bytes(peer_id);
  s->keys_ = keys.take();
  return s;
}

Result<std::unique_ptr<DmMlsSession>> DmMlsSession::create_group(ByteView group_id, ByteView local_id) {
  if (group_id.size() != limits::kGroupId || local_id.empty() || local_id.size() > limits::kCredentialMax)
    return fail("invalid_group_identity");
  auto keys = failing("signing_key") ? Result<mls::SignatureKeys>(fail("x")) : mls::generate_signature_keys();
  if (!keys) return fail("signing_key_creation_failed");
  std::unique_ptr<DmMlsSession> s(new DmMlsSession());
  s->is_group_ = true;
  s->group_id_ = to_bytes(group_id);
  s->local_id_ = to_bytes(local_id);
  s->keys_ = keys.take();
  return s;
}

Result<Bytes> DmMlsSession::key_package() {
  if (!own_package_) {
    auto made = failing("key_package") ? Result<mls::OwnKeyPackage>(fail("x"))
                                       : mls::make_key_package(local_id_, keys_, now_seconds());
    if (!made) return fail("key_package_creation_failed");
    own_package_ = made.take();
  }
  mls::MLSMessage m;
  m.wire_format = mls::kKeyPackage;
  m.key_package = own_package_->package;
  auto wire = mls::encode(m);
  if (!wire || failing("encoding")) return fail("encoding_failed");
  return wire;
}

Result<Bytes> DmMlsSession::start(ByteView peer_package, ByteView peer_signing_key) {
  if (is_group_) return fail("group_roster_required");
  if (group_) return fail("session_already_initialized");
  if (peer_package.size() > limits::kKeyPackageMax) return fail("invalid_key_package");
  DMC_TRY(package, read_key_package(peer_package));
  if (!mls::validate_key_package(package, now_seconds())) return fail("invalid_key_package");
  if (package.leaf_node.credential.identity != peer_.credential ||
      !same(package.leaf_node.signature_key, peer_signing_key))
    return fail("unexpected_peer_credential");

  auto own = failing("key_package") ? Result<mls::OwnKeyPackage>(fail("x"))
                                    : mls::make_key_package(local_id_, keys_, now_seconds());
  if (!own) return fail("key_package_creation_failed");
  auto created = failing("group_creation") ? Result<mls::Group::Created>(fail("x"))
                                           : mls::Group::create(group_id_, *own, keys_, {package}, now_seconds());
  if (!created) return fail("group_creation_failed");
  if (failing("welcome")) return fail("welcome_creation_failed");
  if (failing("encoding")) return fail("encoding_failed");
  if (created->welcome.size() > limits::kPairWelcomeMax) return fail("invalid_welcome");
  peer_.signing_key = to_bytes(peer_signing_key);
  group_ = std::move(created->group);
  own_package_.reset();
  return std::move(created->welcome);
}

Status DmMlsSession::join(ByteView wire, ByteView peer_signing_key) {
  if (is_group_) return fail("group_roster_required");
  if (group_) return fail("session_already_initialized");
  DMC_TRY(welcome, read_welcome(wire, limits::kPairWelcomeMax));
  if (peer_signing_key.size() != limits::kSigningKey) return fail("unexpected_peer_credential");
  if (!own_package_) return fail("invalid_welcome");
  auto joined = mls::Group::join(welcome, *own_package_, keys_);
  if (!joined) return fail("invalid_welcome");
  if (joined->context().group_id != group_id_) return fail("unexpected_group");
  Peer expected{peer_.credential, to_bytes(peer_signing_key)};
  DMC_OK(check_members(*joined, {expected}, true));
  const mls::LeafNode* signer = joined->tree().leaf(joined->signer());
  if (signer->credential.identity != peer_.credential) return fail("unexpected_peer_credential");
  peer_ = std::move(expected);
  group_ = joined.take();
  own_package_.reset();
  return ok();
}

Result<Bytes> DmMlsSession::start_group(ByteView offers_json) {
  if (!is_group_) return fail("not_a_group_session");
  if (group_) return fail("session_already_initialized");
  DMC_TRY(offers, parse_offers(offers_json));
  std::vector<mls::KeyPackage> packages;
  for (const Offer& o : offers) {
    if (o.peer.credential == local_id_) return fail("invalid_group_offers");
    auto package = read_key_package(o.key_package);
    if (!package) return fail("group_commit_failed");
    // The coordinator adds exactly the members the client authenticated.
    if (package->leaf_node.credential.type != mls::kBasic ||
        package->leaf_node.credential.identity != o.peer.credential ||
        package->leaf_node.signature_key != o.peer.signing_key)
      return fail("unexpected_peer_credential");
    packages.push_back(package.take());
  }
  auto own = failing("key_package") ? Result<mls::OwnKeyPackage>(fail("x"))
                                    : mls::make_key_package(local_id_, keys_, now_seconds());
  if (!own) return fail("key_package_creation_failed");
  auto created = failing("group_creation") ? Result<mls::Group::Created>(fail("x"))
                                           : mls::Group::create(group_id_, *own, keys_, packages, now_seconds());
  if (!created) {
    return fail(created.error().rfind("invalid_member_key_package", 0) == 0 ? "group_commit_failed"
                                                                            : "group_creation_failed");
  }
  if (failing("welcome")) return fail("welcome_creation_failed");
  if (failing("encoding")) return fail("encoding_failed");
  if (created->welcome.size() > limits::kGroupWelcomeMax) return fail("invalid_welcome");
  roster_.clear();
  for (Offer& o : offers) roster_.push_back(std::move(o.peer));
  group_ = std::move(created->group);
  own_package_.reset();
  return std::move(created->welcome);
}

Status DmMlsSession::join_group(ByteView wire, ByteView roster_json) {
  if (!is_group_) return fail("not_a_group_session");
  if (group_) return fail("session_already_initialized");
  DMC_TRY(roster, parse_roster(roster_json));
  for (const Peer& p : roster)
    if (p.credential == local_id_) return fail("invalid_group_roster");
  DMC_TRY(welcome, read_welcome(wire, limits::kGroupWelcomeMax));
  if (!own_package_) return fail("invalid_welcome");
  auto joined = mls::Group::join(welcome, *own_package_, keys_);
  if (!joined) return fail("invalid_welcome");
  if (joined->context().group_id != group_id_) return fail("unexpected_group");
  DMC_OK(check_members(*joined, roster, false));
  roster_ = std::move(roster);
  group_ = joined.take();
  own_package_.reset();
  return ok();
}

Status DmMlsSession::usable() const {
  if (invalid_) return fail("reload_group_checkpoint");
  if (!group_) return fail("session_not_initialized");
  return ok();
}

Result<Bytes> DmMlsSession::encrypt(ByteView content) {
  DMC_OK(usable());
  if (content.empty() || content.size() > limits::kPlaintextMax) return fail("invalid_message_length");
  if (failing("encryption")) return fail("encryption_failed");
  auto wire = group_->encrypt(content);
  if (!wire) return fail("encryption_failed");
  if (failing("encoding")) return fail("encoding_failed");
  return wire;
}

Result<Bytes> DmMlsSession::decrypt_checked(ByteView wire, const mls::Group::SenderCheck& check) {
  DMC_OK(usable());
  if (wire.size() > limits::kMessageMax) return fail("invalid_ciphertext");
  auto m = mls::decode<mls::MLSMessage>(wire);
  if (!m || m->wire_format != mls::kPrivateMessage || m->private_message.group_id != group_->context().group_id ||
      m->private_message.epoch != group_->context().epoch || m->private_message.content_type != mls::kApplication)
    return fail("invalid_ciphertext");
  auto received = group_->decrypt(m->private_message, check);
  if (!received) {
    if (received.error() == "unexpected_group_sender") return fail("unexpected_group_sender");
    invalid_ = true;
    return fail("decryption_failed");
  }
  if (received->plaintext.empty() || received->plaintext.size() > limits::kPlaintextMax)
    return fail("invalid_message_length");
  return std::move(received->plaintext);
}

Result<Bytes> DmMlsSession::decrypt(ByteView wire) {
  if (is_group_) return fail("group_sender_required");
  return decrypt_checked(wire, [&](std::uint32_t, const mls::LeafNode& leaf) -> Status {
    if (leaf.credential.identity != peer_.credential || leaf.signature_key != peer_.signing_key)
      return fail("decryption_failed");
    return ok();
  });
}

Result<Bytes> DmMlsSession::decrypt_from(ByteView wire, ByteView sender) {
  if (!is_group_) return fail("not_a_group_session");
  return decrypt_checked(wire, [&](std::uint32_t, const mls::LeafNode& leaf) -> Status {
    auto pinned = std::find_if(roster_.begin(), roster_.end(), [&](const Peer& p) { return same(p.credential, sender); });
    if (!same(leaf.credential.identity, sender) || pinned == roster_.end() || pinned->signing_key != leaf.signature_key)
      return fail("unexpected_group_sender");
    return ok();
  });
}

std::size_t DmMlsSession::checkpoint_limit() const {
  return is_group_ ? limits::kGroupCheckpointMax : limits::kPairCheckpointMax;
}

// Layout (version 2): magic, version, kind, group id, own and peer credential, the peer's signing
// key, the signature seed, the pending KeyPackage with its private keys, the group state; then
// the SHA-256 of all that, so a damaged checkpoint is refused rather than half read.
Result<Bytes> DmMlsSession::save_checkpoint() {
  if (invalid_) return fail("reload_group_checkpoint");
  codec::Writer w;
  w.raw(as_bytes(kMagic));
  w.u8(kCheckpointVersion);
  w.u8(is_group_ ? 2 : 1);
  w.bytes(group_id_);
  w.bytes(local_id_);
  w.bytes(peer_.credential);
  w.bytes(peer_.signing_key);
  w.bytes(keys_.seed);
  w.u8(own_package_ ? 1 : 0);
  if (own_package_) {
    mls::write(w, own_package_->package);
    w.bytes(own_package_->init_private);
    w.bytes(own_package_->leaf_private);
  }
  w.u8(group_ ? 1 : 0);
  if (group_) group_->write_state(w);
  auto body = w.take();
  if (!body || failing("encoding")) return fail("encoding_failed");
  Bytes out = body.take();
  append(out, prim::sha256(out));
  if (out.size() > checkpoint_limit() || failing("checkpoint_size")) return fail("dm_checkpoint_too_large");
  return out;
}

Status DmMlsSession::restore(ByteView encoded) {
  auto refused = [] { return fail("invalid_dm_checkpoint"); };
  if (encoded.size() > checkpoint_limit() || encoded.size() < kMagic.size() + prim::kHashSize) return refused();
  ByteView body = encoded.first(encoded.size() - prim::kHashSize);
  if (!prim::equal_constant_time(prim::sha256(body), encoded.last(prim::kHashSize))) return refused();
  codec::Reader r(body);
  Bytes magic, group_id, local_id, peer_id, peer_key, seed;
  std::uint8_t version = 0, kind = 0, has_package = 0, has_group = 0;
  if (!r.fixed(kMagic.size(), magic) || !same(magic, as_bytes(kMagic)) || !r.u8(version) ||
      (version != kCheckpointVersion && version != kLegacyCheckpointVersion) || !r.u8(kind) || kind != (is_group_ ? 2 : 1) || !r.bytes(group_id) ||
      !r.bytes(local_id) || !r.bytes(peer_id) || !r.bytes(peer_key) || !r.bytes(seed))
    return refused();
  // Another session's checkpoint is refused: same kind, group, own and peer credential.
  if (group_id != group_id_ || local_id != local_id_ || peer_id != peer_.credential) return refused();
  if (!peer_key.empty() && peer_key.size() != limits::kSigningKey) return refused();
  auto keys = mls::signature_keys_from_seed(seed);
  if (seed.size() != prim::kEd25519SeedSize || !keys) return refused();
  std::optional<mls::OwnKeyPackage> package;
  if (!r.u8(has_package) || has_package > 1) return refused();
  if (has_package) {
    package.emplace();
    if (!mls::read(r, package->package) || !r.bytes(package->init_private) || !r.bytes(package->leaf_private) ||
        package->init_private.size() != prim::kX25519Size || package->leaf_private.size() != prim::kX25519Size ||
        package->package.leaf_node.signature_key != keys->public_key)
      return refused();
  }
  std::optional<mls::Group> group;
  if (!r.u8(has_group) || has_group > 1) return refused();
  if (has_group) {
    group.emplace();
    if (!mls::Group::read_state(r, *group, version == kLegacyCheckpointVersion) || group->context().group_id != group_id_) return refused();
    if (!is_group_ && peer_key.empty()) return refused();
  }
  if (!r.finish()) return refused();
  keys_ = keys.take();
  peer_.signing_key = std::move(peer_key);
  own_package_ = std::move(package);
  group_ = std::move(group);
  invalid_ = false;
  return ok();
}

Status DmMlsSession::restore_checkpoint(ByteView encoded) {
  if (is_group_) return fail("group_roster_required");
  return restore(encoded);
}

Status DmMlsSession::restore_group_checkpoint(ByteView encoded, ByteView roster_json) {
  if (!is_group_) return fail("not_a_group_session");
  DMC_TRY(roster, parse_roster(roster_json));
  for (const Peer& p : roster)
    if (p.credential == local_id_) return fail("invalid_group_roster");
  DMC_OK(restore(encoded));
  roster_ = std::move(roster);
  return ok();
}

Result<Bytes> DmMlsSession::verification_code(ByteView context) {
  DMC_OK(usable());
  if (context.empty() || context.size() > limits::kContextMax) return fail("invalid_dm_verification_context");
  auto code = failing("exporter") ? Result<Bytes>(fail("x"))
                                  : group_->exporter(as_bytes(is_group_ ? kGroupLabel : kPairLabel), context,
                                                     limits::kVerificationCode);
  if (!code || code->size() != limits::kVerificationCode) return fail("dm_verification_code_unavailable");
  return code;
}

}  // namespace dmc
