#include "group.h"

#include <algorithm>
#include <set>

#include "hpke.h"
#include "primitives.h"

namespace dmc::mls {
namespace tm = tree_math;

namespace {

constexpr std::uint64_t kSkew = 3600;                 // seconds a KeyPackage is valid before it is made
constexpr std::uint64_t kLifetime = 90ull * 86400;  // and after

bool in_subtree(Index x, Index node) {
  Index span = (Index{1} << tm::level(node)) - 1;
  return x + span >= node && x <= node + span;
}

template <class T>
bool contains(const std::vector<T>& items, T value) {
  return std::find(items.begin(), items.end(), value) != items.end();
}

Bytes leaf_tbs_for_key_package(const LeafNode& leaf) {
  Writer w;
  write_leaf_node_tbs_body(w, leaf);
  auto out = w.take();
  return out ? out.take() : Bytes{};
}

Result<Bytes> key_package_tbs(const KeyPackage& package) {
  Writer w;
  write_key_package_tbs(w, package);
  return w.take();
}

struct WelcomeKeys {
  Bytes key, nonce;
};
Result<WelcomeKeys> welcome_keys(ByteView joiner_secret) {
  Bytes member_prk = extract(joiner_secret, zero_secret());
  DMC_TRY(welcome_secret, derive_secret(member_prk, "welcome"));
  DMC_TRY(key, expand_with_label(welcome_secret, "key", {}, kNk));
  DMC_TRY(nonce, expand_with_label(welcome_secret, "nonce", {}, kNn));
  return WelcomeKeys{std::move(key), std::move(nonce)};
}

Bytes xor_guard(ByteView nonce, ByteView guard) {
  Bytes out = to_bytes(nonce);
  for (std::size_t i = 0; i < guard.size() && i < out.size(); ++i) out[i] ^= guard[i];
  return out;
}

Result<Bytes> content_aad(const GroupContext& c, std::uint8_t content_type, ByteView authenticated_data) {
  Writer w;
  w.bytes(c.group_id);
  w.u64(c.epoch);
  w.u8(content_type);
  w.bytes(authenticated_data);
  return w.take();
}

Result<Bytes> sender_data_aad(const GroupContext& c, std::uint8_t content_type) {
  Writer w;
  w.bytes(c.group_id);
  w.u64(c.epoch);
  w.u8(content_type);
  return w.take();
}

// Every leaf of the tree is one of ours; no two carry the same signature or encryption key.
Status validate_tree(const RatchetTree& tree, const GroupContext& context) {
  DMC_TRY(root, tree.root_hash());
  DMC_CHECK(prim::equal_constant_time(root, context.tree_hash), "tree_hash_mismatch");
  DMC_OK(tree.verify_parent_hashes());
  std::set<Bytes> signature_keys, encryption_keys;
  for (Index x = 0; x < tree.width(); ++x) {
    const auto& n = tree.node(x);
    if (!n) continue;
    if (tm::is_leaf(x)) {
      DMC_OK(validate_leaf(n->leaf));
      DMC_OK(tree.verify_leaf_signature(tm::node_leaf(x), context.group_id));
      DMC_CHECK(signature_keys.insert(n->leaf.signature_key).second, "duplicate_signature_key");
      DMC_CHECK(encryption_keys.insert(n->leaf.encryption_key).second, "duplicate_encryption_key");
    } else {
      DMC_CHECK(n->parent.encryption_key.size() == prim::kX25519Size, "invalid_parent_key");
      DMC_CHECK(encryption_keys.insert(n->parent.encryption_key).second, "duplicate_encryption_key");
    }
  }
  return ok();
}

}  // namespace

Bytes zero_secret() { return Bytes(kNh, 0); }

Result<SignatureKeys> signature_keys_from_seed(ByteView seed) {
  DMC_TRY(pub, prim::ed25519_public(seed));
  return SignatureKeys{to_bytes(seed), std::move(pub)};
}

Result<SignatureKeys> generate_signature_keys() {
  DMC_TRY(seed, prim::random_bytes(prim::kEd25519SeedSize));
  return signature_keys_from_seed(seed);
}

Result<OwnKeyPackage> make_key_package(ByteView identity, const SignatureKeys& keys, std::uint64_t now) {
  DMC_TRY(init, hpke::generate_key_pair());
  DMC_TRY(leaf_keys, hpke::generate_key_pair());
  OwnKeyPackage out;
  LeafNode& leaf = out.package.leaf_node;
  leaf.encryption_key = leaf_keys.public_key;
  leaf.signature_key = keys.public_key;
  leaf.credential.type = kBasic;
  leaf.credential.identity = to_bytes(identity);
  leaf.capabilities.versions = {kProtocolVersion};
  leaf.capabilities.cipher_suites = {kCipherSuite};
  leaf.capabilities.credentials = {kBasic};
  leaf.source = kFromKeyPackage;
  leaf.not_before = now > kSkew ? now - kSkew : 0;
  leaf.not_after = now + kLifetime;
  DMC_TRY(leaf_signature, sign_with_label(keys.seed, "LeafNodeTBS", leaf_tbs_for_key_package(leaf)));
  leaf.signature = std::move(leaf_signature);
  out.package.init_key = init.public_key;
  DMC_TRY(tbs, key_package_tbs(out.package));
  DMC_TRY(signature, sign_with_label(keys.seed, "KeyPackageTBS", tbs));
  out.package.signature = std::move(signature);
  out.init_private = std::move(init.private_key);
  out.leaf_private = std::move(leaf_keys.private_key);
  return out;
}

Status validate_leaf(const LeafNode& leaf) {
  DMC_CHECK(leaf.credential.type == kBasic && !leaf.credential.identity.empty(), "leaf_credential_not_basic");
  DMC_CHECK(leaf.signature_key.size() == 32 && leaf.encryption_key.size() == prim::kX25519Size, "leaf_key_size");
  const Capabilities& c = leaf.capabilities;
  DMC_CHECK(contains(c.versions, std::uint16_t{kProtocolVersion}) && contains(c.cipher_suites, std::uint16_t{kCipherSuite}) &&
                contains(c.credentials, std::uint16_t{kBasic}),
            "leaf_capabilities");
  for (const Extension& e : leaf.extensions)
    DMC_CHECK(contains(c.extensions, e.type), "leaf_extension_not_in_capabilities");
  return ok();
}

Status validate_key_package(const KeyPackage& kp, std::uint64_t now) {
  DMC_CHECK(kp.version == kProtocolVersion && kp.cipher_suite == kCipherSuite, "key_package_suite");
  DMC_CHECK(kp.init_key.size() == prim::kX25519Size, "key_package_init_key");
  DMC_CHECK(kp.init_key != kp.leaf_node.encryption_key, "key_package_init_key_reused");
  DMC_OK(validate_leaf(kp.leaf_node));
  DMC_CHECK(kp.leaf_node.source == kFromKeyPackage, "key_package_leaf_source");
  DMC_CHECK(kp.leaf_node.not_before <= now && now <= kp.leaf_node.not_after, "key_package_lifetime");
  DMC_CHECK(verify_with_label(kp.leaf_node.signature_key, "LeafNodeTBS", leaf_tbs_for_key_package(kp.leaf_node),
                              kp.leaf_node.signature),
            "key_package_leaf_signature");
  DMC_TRY(tbs, key_package_tbs(kp));
  DMC_CHECK(verify_with_label(kp.leaf_node.signature_key, "KeyPackageTBS", tbs, kp.signature),
            "key_package_signature");
  return ok();
}

Result<Bytes> framed_content_tbs(std::uint16_t wire_format, const FramedContent& content, ByteView group_context) {
  Writer w;
  w.u16(kProtocolVersion);
  w.u16(wire_format);
  write(w, content);
  if (content.sender.type == kMember || content.sender.type == kNewMemberCommit) w.raw(group_context);
  return w.take();
}

Result<Bytes> group_info_tbs(const GroupInfo& info) {
  Writer w;
  write(w, info.group_context);
  w.vector_of(info.extensions, [](Writer& w, const Extension& e) { write(w, e); });
  w.bytes(info.confirmation_tag);
  w.u32(info.signer);
  return w.take();
}

Status verify_group_info(const GroupInfo& info, ByteView signer_public) {
  DMC_TRY(tbs, group_info_tbs(info));
  DMC_CHECK(verify_with_label(signer_public, "GroupInfoTBS", tbs, info.signature), "group_info_signature");
  return ok();
}

Result<OpenedWelcome> open_welcome(const Welcome& welcome, const KeyPackage& own, ByteView init_private) {
  DMC_CHECK(welcome.cipher_suite == kCipherSuite, "welcome_cipher_suite");
  DMC_TRY(ref, key_package_ref(own));
  auto mine = std::find_if(welcome.secrets.begin(), welcome.secrets.end(),
                           [&](const EncryptedGroupSecrets& s) { return s.new_member == ref; });
  DMC_CHECK(mine != welcome.secrets.end(), "welcome_not_for_this_key_package");
  auto plain = decrypt_with_label(init_private, "Welcome", welcome.encrypted_group_info, mine->encrypted_group_secrets);
  DMC_CHECK(plain, "welcome_group_secrets_undecryptable");
  DMC_TRY(secrets, decode<GroupSecrets>(*plain));
  DMC_CHECK(secrets.psks.empty(), "welcome_with_psks");
  DMC_CHECK(secrets.joiner_secret.size() == kNh, "welcome_joiner_secret");
  DMC_CHECK(!secrets.path_secret || secrets.path_secret->size() == kNh, "welcome_path_secret");
  DMC_TRY(keys, welcome_keys(secrets.joiner_secret));
  auto info_bytes = prim::aes128gcm_open(keys.key, keys.nonce, {}, welcome.encrypted_group_info);
  DMC_CHECK(info_bytes, "welcome_group_info_undecryptable");
  DMC_TRY(info, decode<GroupInfo>(*info_bytes));
  return OpenedWelcome{std::move(secrets), std::move(info)};
}

Result<Group::Created> Group::create(ByteView group_id, const OwnKeyPackage& own, const SignatureKeys& keys,
                                     const std::vector<KeyPackage>& members, std::uint64_t now) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto valid = validate_key_package(members[i], now);
    DMC_CHECK(valid, "invalid_member_key_package: " + std::to_string(i) + ": " + valid.error());
  }
  Group g;
  g.signature_private_ = keys.seed;
  g.own_leaf_ = g.tree_.add_leaf(own.package.leaf_node);
  g.context_.group_id = to_bytes(group_id);
  DMC_TRY(first_hash, g.tree_.root_hash());
  g.context_.tree_hash = std::move(first_hash);
  DMC_TRY(context0, g.encoded_context());
  DMC_TRY(init0, prim::random_bytes(kNh));

  Commit commit;
  for (const KeyPackage& kp : members) {
    ProposalOrRef p;
    p.proposal.type = kAdd;
    p.proposal.add = kp;
    commit.proposals.push_back(std::move(p));
    g.tree_.add_leaf(kp.leaf_node);
  }
  FramedContent content;
  content.group_id = g.context_.group_id;
  content.sender = {kMember, g.own_leaf_};
  content.content_type = kCommit;
  content.commit = std::move(commit);
  DMC_TRY(tbs, framed_content_tbs(kPublicMessage, content, context0));
  DMC_TRY(signature, sign_with_label(keys.seed, "FramedContentTBS", tbs));
  DMC_TRY(confirmed, confirmed_transcript_hash({}, kPublicMessage, content, signature));

  g.context_.epoch = 1;
  DMC_TRY(tree_hash, g.tree_.root_hash());
  g.context_.tree_hash = std::move(tree_hash);
  g.context_.confirmed_transcript_hash = confirmed;
  DMC_TRY(context1, g.encoded_context());
  DMC_TRY(epoch, derive_epoch(init0, zero_secret(), zero_secret(), context1));
  Bytes tag = mac(epoch.confirmation_key, confirmed);
  DMC_TRY(interim, interim_transcript_hash(confirmed, tag));

  GroupInfo info;
  info.group_context = g.context_;
  DMC_TRY(nodes, encode(g.tree_.to_nodes()));
  info.extensions.push_back({kRatchetTree, std::move(nodes)});
  info.confirmation_tag = tag;
  info.signer = g.own_leaf_;
  DMC_TRY(info_tbs, group_info_tbs(info));
  DMC_TRY(info_signature, sign_with_label(keys.seed, "GroupInfoTBS", info_tbs));
  info.signature = std::move(info_signature);
  DMC_TRY(info_bytes, encode(info));
  DMC_TRY(wkeys, welcome_keys(epoch.joiner_secret));
  MLSMessage message;
  message.wire_format = kWelcome;
  DMC_TRY(encrypted_info, prim::aes128gcm_seal(wkeys.key, wkeys.nonce, {}, info_bytes));
  message.welcome.encrypted_group_info = std::move(encrypted_info);
  GroupSecrets secrets;
  secrets.joiner_secret = epoch.joiner_secret;
  DMC_TRY(secrets_bytes, encode(secrets));
  for (const KeyPackage& kp : members) {
    EncryptedGroupSecrets e;
    DMC_TRY(ref, key_package_ref(kp));
    e.new_member = std::move(ref);
    DMC_TRY(sealed, encrypt_with_label(kp.init_key, "Welcome", message.welcome.encrypted_group_info, secrets_bytes));
    e.encrypted_group_secrets = std::move(sealed);
    message.welcome.secrets.push_back(std::move(e));
  }
  DMC_TRY(welcome, encode(message));

  g.private_keys_[tm::leaf_node(g.own_leaf_)] = own.leaf_private;
  g.enter_epoch(std::move(epoch), std::move(interim));
  g.signer_ = g.own_leaf_;
  return Created{std::move(g), std::move(welcome)};
}

Result<Group> Group::join(const Welcome& welcome, const OwnKeyPackage& own, const SignatureKeys& keys) {
  DMC_TRY(opened, open_welcome(welcome, own.package, own.init_private));
  const GroupInfo& info = opened.info;
  const GroupContext& context = info.group_context;
  DMC_CHECK(context.version == kProtocolVersion && context.cipher_suite == kCipherSuite, "group_suite");
  auto tree_ext = std::find_if(info.extensions.begin(), info.extensions.end(),
                               [](const Extension& e) { return e.type == kRatchetTree; });
  DMC_CHECK(tree_ext != info.extensions.end(), "welcome_without_tree");
  DMC_TRY(nodes, decode<TreeNodes>(tree_ext->data));
  DMC_TRY(tree, RatchetTree::from_nodes(nodes));
  const LeafNode* signer = tree.leaf(info.signer);
  DMC_CHECK(signer, "group_info_signer_blank");
  DMC_OK(verify_group_info(info, signer->signature_key));
  DMC_OK(validate_tree(tree, context));

  Group g;
  g.tree_ = std::move(tree);
  g.context_ = context;
  g.signer_ = info.signer;
  g.signature_private_ = keys.seed;
  std::uint32_t own_leaf = 0;
  while (own_leaf < g.tree_.n_leaves() && !(g.tree_.leaf(own_leaf) && *g.tree_.leaf(own_leaf) == own.package.leaf_node))
    ++own_leaf;
  DMC_CHECK(own_leaf < g.tree_.n_leaves(), "welcome_without_own_leaf");
  DMC_CHECK(own_leaf != info.signer, "welcome_signed_by_own_leaf");
  g.own_leaf_ = own_leaf;
  g.private_keys_[tm::leaf_node(own_leaf)] = own.leaf_private;

  if (opened.secrets.path_secret) {
    // The committer's path secret is meant for the lowest node above both leaves; each node
    // further up that the commit set takes the next secret of the chain.
    Index x = tm::leaf_node(own_leaf);
    Index root = tm::root(g.tree_.n_leaves());
    while (x != root && !in_subtree(tm::leaf_node(info.signer), x)) x = tm::parent(x);
    Bytes secret = *opened.secrets.path_secret;
    for (;; x = tm::parent(x)) {
      const auto& n = g.tree_.node(x);
      if (n) {
        DMC_TRY(pair, node_keys(secret));
        DMC_CHECK(pair.public_key == n->parent.encryption_key, "welcome_path_secret_mismatch");
        g.private_keys_[x] = std::move(pair.private_key);
        DMC_TRY(next, derive_secret(secret, "path"));
        secret = std::move(next);
      }
      if (x == root) break;
    }
  }

  DMC_TRY(encoded, g.encoded_context());
  DMC_TRY(epoch, derive_epoch_from_joiner(opened.secrets.joiner_secret, zero_secret(), encoded));
  DMC_CHECK(prim::equal_constant_time(mac(epoch.confirmation_key, context.confirmed_transcript_hash),
                                      info.confirmation_tag),
            "confirmation_tag_mismatch");
  DMC_TRY(interim, interim_transcript_hash(context.confirmed_transcript_hash, info.confirmation_tag));
  g.enter_epoch(std::move(epoch), std::move(interim));
  return g;
}

void Group::enter_epoch(EpochSecrets epoch, Bytes interim) {
  sender_data_secret_ = std::move(epoch.sender_data_secret);
  exporter_secret_ = std::move(epoch.exporter_secret);
  init_secret_ = std::move(epoch.init_secret);
  membership_key_ = std::move(epoch.membership_key);
  confirmation_key_ = std::move(epoch.confirmation_key);
  interim_hash_ = std::move(interim);
  secret_tree_ = SecretTree(std::move(epoch.encryption_secret), tree_.n_leaves());
}

Result<Bytes> sign_content(std::uint16_t wire_format, const FramedContent& content, const GroupContext& context,
                           ByteView signature_private) {
  DMC_TRY(ctx, encode(context));
  DMC_TRY(tbs, framed_content_tbs(wire_format, content, ctx));
  return sign_with_label(signature_private, "FramedContentTBS", tbs);
}

Result<Bytes> protect_private(const GroupContext& context, ByteView sender_data_secret, SecretTree& secrets,
                              const FramedContent& content, const FramedContentAuthData& auth, std::size_t padding) {
  const std::uint32_t sender = content.sender.index;
  const bool handshake = content.content_type != kApplication;
  Writer body;
  if (content.content_type == kApplication) body.bytes(content.application_data);
  else if (content.content_type == kProposal) write(body, content.proposal);
  else write(body, content.commit);
  write_framed_content_auth(body, auth, content.content_type);
  body.raw(Bytes(padding, 0));
  DMC_TRY(body_bytes, body.take());

  std::uint32_t generation = secrets.next_generation(sender, handshake);
  DMC_TRY(key, secrets.consume(sender, handshake, generation));
  DMC_TRY(guard, prim::random_bytes(4));
  DMC_TRY(aad, content_aad(context, content.content_type, content.authenticated_data));
  DMC_TRY(ciphertext, prim::aes128gcm_seal(key.key, xor_guard(key.nonce, guard), aad, body_bytes));
  Writer sender_data;
  sender_data.u32(sender);
  sender_data.u32(generation);
  sender_data.raw(guard);
  DMC_TRY(sender_bytes, sender_data.take());
  DMC_TRY(sdk, sender_data_keys(sender_data_secret, ciphertext));
  DMC_TRY(sd_aad, sender_data_aad(context, content.content_type));
  DMC_TRY(encrypted_sender, prim::aes128gcm_seal(sdk.key, sdk.nonce, sd_aad, sender_bytes));

  MLSMessage m;
  m.wire_format = kPrivateMessage;
  PrivateMessage& out = m.private_message;
  out.group_id = context.group_id;
  out.epoch = context.epoch;
  out.content_type = content.content_type;
  out.authenticated_data = content.authenticated_data;
  out.encrypted_sender_data = std::move(encrypted_sender);
  out.ciphertext = std::move(ciphertext);
  return encode(m);
}

Result<Bytes> protect_public(const GroupContext& context, ByteView membership_key, const FramedContent& content,
                             const FramedContentAuthData& auth) {
  DMC_TRY(ctx, encode(context));
  DMC_TRY(tbs, framed_content_tbs(kPublicMessage, content, ctx));
  Writer tbm;
  tbm.raw(tbs);
  write_framed_content_auth(tbm, auth, content.content_type);
  DMC_TRY(tbm_bytes, tbm.take());
  MLSMessage m;
  m.wire_format = kPublicMessage;
  m.public_message.content = content;
  m.public_message.auth = auth;
  m.public_message.membership_tag = mac(membership_key, tbm_bytes);
  return encode(m);
}

Result<Bytes> Group::encrypt(ByteView plaintext, std::size_t padding) {
  FramedContent content;
  content.group_id = context_.group_id;
  content.epoch = context_.epoch;
  content.sender = {kMember, own_leaf_};
  content.content_type = kApplication;
  content.application_data = to_bytes(plaintext);
  FramedContentAuthData auth;
  DMC_TRY(signature, sign_content(kPrivateMessage, content, context_, signature_private_));
  auth.signature = std::move(signature);
  return protect_private(context_, sender_data_secret_, secret_tree_, content, auth, padding);
}

Result<OpenedContent> open_private(const GroupContext& context, ByteView sender_data_secret, SecretTree& secrets,
                                   const PrivateMessage& m, const SignerLookup& signer_of) {
  DMC_CHECK(m.group_id == context.group_id && m.epoch == context.epoch, "not_a_message_of_this_epoch");
  DMC_CHECK(m.content_type == kApplication || m.content_type == kProposal || m.content_type == kCommit,
            "invalid_content_type");
  DMC_TRY(sdk, sender_data_keys(sender_data_secret, m.ciphertext));
  DMC_TRY(sd_aad, sender_data_aad(context, m.content_type));
  auto sender_bytes = prim::aes128gcm_open(sdk.key, sdk.nonce, sd_aad, m.encrypted_sender_data);
  DMC_CHECK(sender_bytes, "sender_data_undecryptable");
  std::uint32_t sender = 0, generation = 0;
  Bytes guard;
  Reader r(*sender_bytes);
  DMC_CHECK(r.u32(sender) && r.u32(generation) && r.fixed(4, guard) && r.finish(), "invalid_sender_data");
  DMC_TRY(signature_key, signer_of(sender));
  DMC_TRY(key, secrets.consume(sender, m.content_type != kApplication, generation));
  DMC_TRY(aad, content_aad(context, m.content_type, m.authenticated_data));
  auto body = prim::aes128gcm_open(key.key, xor_guard(key.nonce, guard), aad, m.ciphertext);
  DMC_CHECK(body, "content_undecryptable");
  OpenedContent out;
  FramedContent& content = out.content;
  content.group_id = m.group_id;
  content.epoch = m.epoch;
  content.sender = {kMember, sender};
  content.authenticated_data = m.authenticated_data;
  content.content_type = m.content_type;
  Reader c(*body);
  bool read_body = m.content_type == kApplication ? c.bytes(content.application_data)
                   : m.content_type == kProposal  ? read(c, content.proposal)
                                                  : read(c, content.commit);
  DMC_CHECK(read_body && c.bytes(out.auth.signature) &&
                (m.content_type != kCommit || c.bytes(out.auth.confirmation_tag)),
            "invalid_content");
  while (!c.empty()) {
    std::uint8_t pad = 0;
    DMC_CHECK(c.u8(pad) && pad == 0, "invalid_padding");
  }
  DMC_TRY(ctx, encode(context));
  DMC_TRY(tbs, framed_content_tbs(kPrivateMessage, content, ctx));
  DMC_CHECK(verify_with_label(signature_key, "FramedContentTBS", tbs, out.auth.signature), "content_signature");
  return out;
}

Result<OpenedApplication> open_application(const GroupContext& context, ByteView sender_data_secret, SecretTree& secrets,
                                           const PrivateMessage& m, const SignerLookup& signer_of) {
  DMC_CHECK(m.content_type == kApplication, "not_an_application_message_of_this_epoch");
  DMC_TRY(opened, open_private(context, sender_data_secret, secrets, m, signer_of));
  return OpenedApplication{opened.content.sender.index, std::move(opened.content.application_data)};
}

Status verify_public(const GroupContext& context, ByteView membership_key, const PublicMessage& m,
                     ByteView signature_public) {
  DMC_CHECK(m.content.group_id == context.group_id && m.content.epoch == context.epoch, "not_a_message_of_this_epoch");
  DMC_CHECK(m.content.sender.type == kMember, "not_a_member_sender");
  DMC_TRY(ctx, encode(context));
  DMC_TRY(tbs, framed_content_tbs(kPublicMessage, m.content, ctx));
  Writer tbm;
  tbm.raw(tbs);
  write_framed_content_auth(tbm, m.auth, m.content.content_type);
  DMC_TRY(tbm_bytes, tbm.take());
  DMC_CHECK(prim::equal_constant_time(mac(membership_key, tbm_bytes), m.membership_tag), "membership_tag");
  DMC_CHECK(verify_with_label(signature_public, "FramedContentTBS", tbs, m.auth.signature), "content_signature");
  return ok();
}

Result<Group::Received> Group::decrypt(const PrivateMessage& m, const SenderCheck& check_sender) {
  return open_application(context_, sender_data_secret_, secret_tree_, m, [&](std::uint32_t sender) -> Result<Bytes> {
    const LeafNode* leaf = tree_.leaf(sender);
    DMC_CHECK(leaf && sender != own_leaf_, "unknown_sender");
    if (check_sender) DMC_OK(check_sender(sender, *leaf));
    return leaf->signature_key;
  });
}

Result<Bytes> Group::exporter(ByteView label, ByteView context, std::size_t length) const {
  return mls_exporter(exporter_secret_, label, context, length);
}

Result<AuthenticatedContent> Group::open_handshake(const MLSMessage& m) {
  auto signer_of = [&](std::uint32_t sender) -> Result<Bytes> {
    const LeafNode* leaf = tree_.leaf(sender);
    DMC_CHECK(leaf && sender != own_leaf_, "unknown_sender");
    return leaf->signature_key;
  };
  AuthenticatedContent out;
  out.wire_format = m.wire_format;
  if (m.wire_format == kPublicMessage) {
    const PublicMessage& p = m.public_message;
    DMC_CHECK(p.content.sender.type == kMember, "not_a_member_sender");
    DMC_TRY(key, signer_of(p.content.sender.index));
    DMC_OK(verify_public(context_, membership_key_, p, key));
    out.content = p.content;
    out.auth = p.auth;
  } else {
    DMC_CHECK(m.wire_format == kPrivateMessage && m.private_message.content_type != kApplication,
              "not_a_handshake_message");
    DMC_TRY(opened, open_private(context_, sender_data_secret_, secret_tree_, m.private_message, signer_of));
    out.content = std::move(opened.content);
    out.auth = std::move(opened.auth);
  }
  DMC_CHECK(out.content.content_type == kProposal || out.content.content_type == kCommit, "not_a_handshake_message");
  return out;
}

Status Group::process_proposal(const MLSMessage& message) {
  SecretTree before = secret_tree_;
  auto opened = open_handshake(message);
  if (opened && opened->content.content_type != kProposal) opened = Error{"not_a_proposal"};
  if (!opened) {
    secret_tree_ = std::move(before);
    return Error{opened.error()};
  }
  DMC_TRY(encoded, encode(*opened));
  pending_.push_back({ref_hash("MLS 1.0 Proposal Reference", encoded), std::move(opened->content.proposal),
                      opened->content.sender.index});
  return ok();
}

Result<Bytes> Group::process_commit(const MLSMessage& message, std::uint64_t now) {
  SecretTree before = secret_tree_;
  auto next = [&]() -> Result<Bytes> {
    DMC_TRY(opened, open_handshake(message));
    const FramedContent& content = opened.content;
    DMC_CHECK(content.content_type == kCommit, "not_a_commit");
    const std::uint32_t committer = content.sender.index;
    const Commit& commit = content.commit;

    // The proposals, each with its sender (RFC 9420, 12.2).
    struct Applied {
      const Proposal* proposal;
      std::uint32_t sender;
    };
    std::vector<Applied> proposals;
    for (const ProposalOrRef& p : commit.proposals) {
      if (p.type == 1) {
        proposals.push_back({&p.proposal, committer});
        continue;
      }
      auto found = std::find_if(pending_.begin(), pending_.end(),
                                [&](const PendingProposal& q) { return q.reference == p.reference; });
      DMC_CHECK(found != pending_.end(), "commit_unknown_proposal_reference");
      proposals.push_back({&found->proposal, found->sender});
    }
    bool needs_path = proposals.empty();
    std::set<std::uint32_t> changed;  // leaves updated or removed, each at most once
    for (const Applied& a : proposals) {
      const Proposal& p = *a.proposal;
      DMC_CHECK(p.type == kAdd || p.type == kUpdate || p.type == kRemove, "commit_proposal_unsupported");
      if (p.type == kAdd) continue;
      needs_path = true;
      std::uint32_t leaf = p.type == kUpdate ? a.sender : p.remove;
      DMC_CHECK(leaf != committer, p.type == kUpdate ? "commit_with_committer_update" : "commit_removes_committer");
      DMC_CHECK(tree_.leaf(leaf), "commit_proposal_for_blank_leaf");
      DMC_CHECK(changed.insert(leaf).second, "commit_changes_a_leaf_twice");
    }
    DMC_CHECK(!needs_path || commit.path, "commit_without_required_path");

    // Updates, then removes, then adds.
    RatchetTree tree = tree_;
    for (const Applied& a : proposals) {
      if (a.proposal->type != kUpdate) continue;
      const LeafNode& leaf = a.proposal->update;
      DMC_CHECK(leaf.source == kFromUpdate && leaf.credential == tree.leaf(a.sender)->credential,
                "commit_invalid_update_leaf");
      Node n;
      n.leaf = leaf;
      tree.node(tm::leaf_node(a.sender)) = std::move(n);
      tree.blank_direct_path(a.sender);
    }
    for (const Applied& a : proposals) {
      if (a.proposal->type != kRemove) continue;
      DMC_CHECK(a.proposal->remove != own_leaf_, "removed_from_group");
      tree.remove_leaf(a.proposal->remove);
    }
    std::set<std::uint32_t> added;
    for (const Applied& a : proposals) {
      if (a.proposal->type != kAdd) continue;
      auto valid = validate_key_package(a.proposal->add, now);
      DMC_CHECK(valid, "commit_invalid_key_package: " + valid.error());
      added.insert(tree.add_leaf(a.proposal->add.leaf_node));
    }
    std::map<Index, Bytes> keys;
    for (const auto& [node, key] : private_keys_)
      if (node < tree.width() && tree.node(node)) keys.emplace(node, key);

    Bytes commit_secret = zero_secret();
    if (commit.path) {
      DMC_CHECK(commit.path->leaf_node.credential == tree.leaf(committer)->credential, "commit_invalid_path_leaf");
      auto make_context = [&](ByteView tree_hash) {
        GroupContext provisional = context_;
        provisional.epoch += 1;
        provisional.tree_hash = to_bytes(tree_hash);
        return encode(provisional);
      };
      DMC_TRY(processed, process_update_path(tree, committer, *commit.path, own_leaf_, PrivateKeys{keys},
                                             context_.group_id, added, make_context));
      std::erase_if(keys, [&](const auto& entry) { return !tree.node(entry.first); });
      for (auto& [node, key] : processed.new_private_keys) keys[node] = std::move(key);
      commit_secret = std::move(processed.commit_secret);
    }

    DMC_TRY(confirmed, confirmed_transcript_hash(interim_hash_, opened.wire_format, content, opened.auth.signature));
    GroupContext context = context_;
    context.epoch += 1;
    DMC_TRY(tree_hash, tree.root_hash());
    context.tree_hash = std::move(tree_hash);
    context.confirmed_transcript_hash = confirmed;
    DMC_OK(validate_tree(tree, context));
    DMC_TRY(encoded, encode(context));
    DMC_TRY(epoch, derive_epoch(init_secret_, commit_secret, zero_secret(), encoded));
    DMC_CHECK(prim::equal_constant_time(mac(epoch.confirmation_key, confirmed), opened.auth.confirmation_tag),
              "confirmation_tag_mismatch");
    DMC_TRY(interim, interim_transcript_hash(confirmed, opened.auth.confirmation_tag));
    Bytes authenticator = epoch.epoch_authenticator;
    tree_ = std::move(tree);
    context_ = std::move(context);
    private_keys_ = std::move(keys);
    pending_.clear();
    enter_epoch(std::move(epoch), std::move(interim));
    return authenticator;
  }();
  if (!next) secret_tree_ = std::move(before);
  return next;
}

void Group::write_state(Writer& w) const {
  write(w, context_);
  write(w, tree_.to_nodes());
  w.u32(own_leaf_);
  w.u32(signer_);
  w.bytes(signature_private_);
  w.u32(static_cast<std::uint32_t>(private_keys_.size()));
  for (const auto& [node, key] : private_keys_) {
    w.u32(node);
    w.bytes(key);
  }
  for (const Bytes* b : {&sender_data_secret_, &exporter_secret_, &init_secret_, &membership_key_,
                         &confirmation_key_, &interim_hash_})
    w.bytes(*b);
  secret_tree_.write_state(w);
}

bool Group::read_state(Reader& r, Group& g, bool legacy_secrets) {
  TreeNodes nodes;
  std::uint32_t count = 0;
  if (!read(r, g.context_) || !read(r, nodes)) return false;
  auto tree = RatchetTree::from_nodes(nodes);
  if (!tree) return r.fail("invalid tree");
  g.tree_ = tree.take();
  if (!r.u32(g.own_leaf_) || !r.u32(g.signer_) || !r.bytes(g.signature_private_) || !r.u32(count)) return false;
  if (!g.tree_.leaf(g.own_leaf_) || g.signature_private_.size() != prim::kEd25519SeedSize)
    return r.fail("invalid own leaf");
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t node = 0;
    Bytes key;
    if (!r.u32(node) || !r.bytes(key)) return false;
    if (node >= g.tree_.width() || key.size() != prim::kX25519Size) return r.fail("invalid private key");
    g.private_keys_[node] = std::move(key);
  }
  for (Bytes* b : {&g.sender_data_secret_, &g.exporter_secret_, &g.init_secret_, &g.membership_key_,
                   &g.confirmation_key_, &g.interim_hash_}) {
    if (!r.bytes(*b)) return false;
    if (b->size() != kNh) return r.fail("invalid secret");
  }
  return legacy_secrets ? SecretTree::read_legacy_state(r, g.secret_tree_) : SecretTree::read_state(r, g.secret_tree_);
}

}  // namespace dmc::mls
