// The messages kind: every field decodes as its structure and encodes again to the same bytes.
// The welcome kind: the Welcome opens with the KeyPackage's init key, its GroupInfo carries the
// signer's signature and a confirmation tag that the joiner's key schedule confirms.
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

// The message-protection kind, for application data: the PrivateMessage opens in a two-leaf
// epoch with the given secrets and signature key and carries the expected application bytes.
void check_message_protection(Vector& v) {
  mls::GroupContext context;
  context.group_id = v.bytes("group_id");
  context.epoch = v.number("epoch");
  context.tree_hash = v.bytes("tree_hash");
  context.confirmed_transcript_hash = v.bytes("confirmed_transcript_hash");
  Bytes sender_data = v.bytes("sender_data_secret"), signature_pub = v.bytes("signature_pub");
  Bytes application = v.bytes("application"), wire = v.bytes("application_priv");
  Bytes encryption = v.bytes("encryption_secret");
  if (v.failed()) return;
  mls::SecretTree secrets(encryption, 2);
  auto m = mls::decode<mls::MLSMessage>(wire);
  if (!m || m->wire_format != mls::kPrivateMessage) return v.error("application_priv does not decode");
  auto opened = mls::open_application(context, sender_data, secrets, m->private_message,
                                      [&](std::uint32_t) -> Result<Bytes> { return signature_pub; });
  if (!opened) return v.error("application_priv: " + opened.error());
  v.expect("application", opened->plaintext, application);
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

}  // namespace dmc::vectors
