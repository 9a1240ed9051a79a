// The messages kind: every field decodes as its structure and encodes again to the same bytes.
#include "kinds.h"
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

}  // namespace dmc::vectors
