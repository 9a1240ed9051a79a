// The messages kind: every field decodes as its structure and encodes again to the same bytes.
// The welcome kind: the Welcome opens with the KeyPackage's init key, its GroupInfo carries the
// signer's signature and a confirmation tag that the joiner's key schedule confirms.
// The passive-client-welcome kind: the client joins from the Welcome with its KeyPackage's
// private keys (every check of the join) and reaches the given epoch authenticator, then processes
// each later epoch's proposals and commit and reaches that epoch's. A vector that needs what the
// group layer does not do (a tree outside the Welcome, PSKs) fails.
#include <ctime>

#include "kinds.h"
#include "group.h"
#include "mls_types.h"

namespace dmc::vectors {
namespace {

template <class T>
void round_trip(Vector& v, const char* field) {
  Bytes wire = v.bytes(field);
  if (v.failed()) return;
  auto decoded = mls::decode<T>(wire);
  if (!decoded) return v.error(std::string(field) + ": " + decoded.error());
  auto encoded = mls::encode(*decoded);
  if (!encoded) return v.error(std::string(field) + ": " + encoded.error());
  v.expect(field, *encoded, wire);
}

}  // namespace

void check_messages(Vector& v) {
  round_trip<mls::MLSMessage>(v, "mls_welcome");
  round_trip<mls::MLSMessage>(v, "mls_group_info");
  round_trip<mls::MLSMessage>(v, "mls_key_package");
  round_trip<mls::TreeNodes>(v, "ratchet_tree");
  round_trip<mls::GroupSecrets>(v, "group_secrets");
  round_trip<mls::Add>(v, "add_proposal");
  round_trip<mls::Update>(v, "update_proposal");
  round_trip<mls::Remove>(v, "remove_proposal");
  round_trip<mls::PreSharedKey>(v, "pre_shared_key_proposal");
  round_trip<mls::ReInit>(v, "re_init_proposal");
  round_trip<mls::ExternalInit>(v, "external_init_proposal");
  round_trip<mls::GroupContextExtensions>(v, "group_context_extensions_proposal");
  round_trip<mls::Commit>(v, "commit");
  round_trip<mls::MLSMessage>(v, "public_message_application");
  round_trip<mls::MLSMessage>(v, "public_message_proposal");
  round_trip<mls::MLSMessage>(v, "public_message_commit");
  round_trip<mls::MLSMessage>(v, "private_message");
}

// The message-protection kind: the proposal, the commit and the application data each open from
// their PrivateMessage (a two-leaf epoch with the given secrets, handshake or application ratchet)
// and the proposal and commit from their PublicMessage (membership tag and signature), carrying
// the expected content; each is then protected again by us, with the vector's signing key.
void check_message_protection(Vector& v) {
  mls::GroupContext context;
  context.group_id = v.bytes("group_id");
  context.epoch = v.number("epoch");
  context.tree_hash = v.bytes("tree_hash");
  context.confirmed_transcript_hash = v.bytes("confirmed_transcript_hash");
  Bytes sender_data = v.bytes("sender_data_secret"), signature_pub = v.bytes("signature_pub");
  Bytes signature_priv = v.bytes("signature_priv");
  Bytes encryption = v.bytes("encryption_secret"), membership = v.bytes("membership_key");
  if (v.failed()) return;
  auto content_of = [](const mls::FramedContent& c) -> Result<Bytes> {
    if (c.content_type == mls::kApplication) return c.application_data;
    if (c.content_type == mls::kProposal) return mls::encode(c.proposal);
    return mls::encode(c.commit);
  };
  struct Form {
    const char *content, *priv, *pub;
    std::uint8_t type;
  } const forms[] = {{"proposal", "proposal_priv", "proposal_pub", mls::kProposal},
                     {"commit", "commit_priv", "commit_pub", mls::kCommit},
                     {"application", "application_priv", nullptr, mls::kApplication}};
  for (const Form& f : forms) {
    Bytes expected = v.bytes(f.content), priv = v.bytes(f.priv);
    if (v.failed()) return;
    mls::SecretTree secrets(encryption, 2);
    auto m = mls::decode<mls::MLSMessage>(priv);
    if (!m || m->wire_format != mls::kPrivateMessage) return v.error(std::string(f.priv) + " does not decode");
    auto opened = mls::open_private(context, sender_data, secrets, m->private_message,
                                    [&](std::uint32_t) -> Result<Bytes> { return signature_pub; });
    if (!opened) return v.error(std::string(f.priv) + ": " + opened.error());
    v.expect_true(f.priv, opened->content.content_type == f.type);
    auto got = content_of(opened->content);
    if (!got) return v.error(std::string(f.priv) + ": " + got.error());
    v.expect(f.priv, *got, expected);
    // Made again by us: the same signature, and our PrivateMessage opens to the same content.
    auto signature = mls::sign_content(mls::kPrivateMessage, opened->content, context, signature_priv);
    if (!signature) return v.error(std::string(f.priv) + ": " + signature.error());
    v.expect((std::string(f.priv) + " signature").c_str(), *signature, opened->auth.signature);
    mls::SecretTree ours(encryption, 2), theirs(encryption, 2);
    auto remade = mls::protect_private(context, sender_data, ours, opened->content, opened->auth, 7);
    auto remade_message = remade ? mls::decode<mls::MLSMessage>(*remade) : Result<mls::MLSMessage>(Error{remade.error()});
    if (!remade_message) return v.error(std::string(f.priv) + " made again: " + remade_message.error());
    auto reopened = mls::open_private(context, sender_data, theirs, remade_message->private_message,
                                      [&](std::uint32_t) -> Result<Bytes> { return signature_pub; });
    if (!reopened) return v.error(std::string(f.priv) + " made again: " + reopened.error());
    auto again = content_of(reopened->content);
    if (!again) return v.error(std::string(f.priv) + " made again: " + again.error());
    v.expect((std::string(f.priv) + " made again").c_str(), *again, expected);
    if (!f.pub) continue;
    Bytes pub = v.bytes(f.pub);
    if (v.failed()) return;
    auto p = mls::decode<mls::MLSMessage>(pub);
    if (!p || p->wire_format != mls::kPublicMessage) return v.error(std::string(f.pub) + " does not decode");
    auto verified = mls::verify_public(context, membership, p->public_message, signature_pub);
    if (!verified) return v.error(std::string(f.pub) + ": " + verified.error());
    v.expect_true(f.pub, p->public_message.content.content_type == f.type);
    auto pub_content = content_of(p->public_message.content);
    if (!pub_content) return v.error(std::string(f.pub) + ": " + pub_content.error());
    v.expect(f.pub, *pub_content, expected);
    // Made again by us: Ed25519 and the membership tag are deterministic, so the same bytes.
    mls::FramedContentAuthData auth = p->public_message.auth;
    auto pub_signature = mls::sign_content(mls::kPublicMessage, p->public_message.content, context, signature_priv);
    if (!pub_signature) return v.error(std::string(f.pub) + ": " + pub_signature.error());
    auth.signature = *pub_signature;
    auto remade_pub = mls::protect_public(context, membership, p->public_message.content, auth);
    if (!remade_pub) return v.error(std::string(f.pub) + " made again: " + remade_pub.error());
    v.expect((std::string(f.pub) + " made again").c_str(), *remade_pub, pub);
  }
}

void check_welcome(Vector& v) {
  Bytes kp_wire = v.bytes("key_package"), welcome_wire = v.bytes("welcome");
  Bytes init_priv = v.bytes("init_priv"), signer_pub = v.bytes("signer_pub");
  if (v.failed()) return;
  auto kp = mls::decode<mls::MLSMessage>(kp_wire);
  auto welcome = mls::decode<mls::MLSMessage>(welcome_wire);
  if (!kp || !welcome) return v.error("key_package or welcome: " + (kp ? welcome.error() : kp.error()));
  auto opened = mls::open_welcome(welcome->welcome, kp->key_package, init_priv);
  if (!opened) return v.error("welcome: " + opened.error());
  v.expect_true("group_info signature", bool(mls::verify_group_info(opened->info, signer_pub)));
  auto context = mls::encode(opened->info.group_context);
  auto epoch = mls::derive_epoch_from_joiner(opened->secrets.joiner_secret, mls::zero_secret(), *context);
  if (!epoch) return v.error("key schedule: " + epoch.error());
  v.expect("confirmation_tag", mls::mac(epoch->confirmation_key, opened->info.group_context.confirmed_transcript_hash),
           opened->info.confirmation_tag);
}

void check_passive_client(Vector& v) {
  if (v.has("ratchet_tree") || (v.has("external_psks") && !v.field("external_psks")->empty()))
    return v.error("needs a tree outside the Welcome or PSKs");
  mls::OwnKeyPackage own;
  Bytes kp_wire = v.bytes("key_package"), welcome_wire = v.bytes("welcome"), seed = v.bytes("signature_priv");
  own.init_private = v.bytes("init_priv");
  own.leaf_private = v.bytes("encryption_priv");
  Bytes expected = v.bytes("initial_epoch_authenticator");
  if (v.failed()) return;
  auto kp = mls::decode<mls::MLSMessage>(kp_wire);
  auto welcome = mls::decode<mls::MLSMessage>(welcome_wire);
  if (!kp || !welcome || kp->wire_format != mls::kKeyPackage || welcome->wire_format != mls::kWelcome)
    return v.error("key_package or welcome does not decode");
  own.package = kp->key_package;
  auto keys = mls::signature_keys_from_seed(seed);
  if (!keys || keys->public_key != own.package.leaf_node.signature_key) return v.error("signature_priv: not the package's key");
  auto joined = mls::Group::join(welcome->welcome, own, *keys);
  if (!joined) return v.error("join: " + joined.error());
  auto opened = mls::open_welcome(welcome->welcome, own.package, own.init_private);
  auto context = opened ? mls::encode(opened->info.group_context) : Result<Bytes>(Error{opened.error()});
  if (!context) return v.error("welcome: " + context.error());
  auto epoch = mls::derive_epoch_from_joiner(opened->secrets.joiner_secret, mls::zero_secret(), *context);
  if (!epoch) return v.error("key schedule: " + epoch.error());
  v.expect("epoch", joined->context().epoch, opened->info.group_context.epoch);
  v.expect("initial_epoch_authenticator", epoch->epoch_authenticator, expected);
  // Each epoch: its proposals, then the commit, reaching the epoch's authenticator.
  if (!v.has("epochs")) return;
  std::size_t n = 0;
  for (Vector& e : v.list("epochs")) {
    std::string at = "epochs[" + std::to_string(n++) + "]";
    for (Vector& p : e.list("proposals")) {
      Bytes wire = p.value_bytes();
      if (v.failed()) return;
      auto m = mls::decode<mls::MLSMessage>(wire);
      if (!m) return v.error(at + ".proposals: " + m.error());
      auto kept = joined->process_proposal(*m);
      if (!kept) return v.error(at + ".proposals: " + kept.error());
    }
    Bytes commit = e.bytes("commit"), authenticator = e.bytes("epoch_authenticator");
    if (v.failed()) return;
    auto m = mls::decode<mls::MLSMessage>(commit);
    if (!m) return v.error(at + ".commit: " + m.error());
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // The commit with its last byte changed is refused and leaves the group as it was (a
    // private one has spent no key), so the genuine commit still goes through.
    Bytes broken = commit;
    broken.back() ^= 1;
    auto tampered = mls::decode<mls::MLSMessage>(broken);
    if (tampered && joined->process_commit(*tampered, now)) return v.error(at + ".commit: a changed commit was accepted");
    auto reached = joined->process_commit(*m, now);
    if (!reached) return v.error(at + ".commit: " + reached.error());
    v.expect((at + ".epoch_authenticator").c_str(), *reached, authenticator);
  }
}

}  // namespace dmc::vectors
