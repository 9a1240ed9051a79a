#include "mls_types.h"

namespace dmc::mls {
namespace {

void write(Writer& w, std::uint16_t v) { w.u16(v); }
void write(Writer& w, std::uint32_t v) { w.u32(v); }
void write(Writer& w, const Bytes& v) { w.bytes(v); }
bool read(Reader& r, std::uint16_t& v) { return r.u16(v); }
bool read(Reader& r, std::uint32_t& v) { return r.u32(v); }
bool read(Reader& r, Bytes& v) { return r.bytes(v); }

template <class T>
void write_list(Writer& w, const std::vector<T>& items) {
  w.vector_of(items, [](Writer& w, const T& item) { write(w, item); });
}
template <class T>
bool read_list(Reader& r, std::vector<T>& items) {
  return r.vector_of(items, [](Reader& r, T& item) { return read(r, item); });
}

template <class T>
void write_optional(Writer& w, const std::optional<T>& v) {
  w.u8(v ? 1 : 0);
  if (v) write(w, *v);
}
template <class T>
bool read_optional(Reader& r, std::optional<T>& v) {
  bool present;
  if (!r.optional(present)) return false;
  if (!present) return true;
  v.emplace();
  return read(r, *v);
}

}  // namespace

void write(Writer& w, const Extension& v) {
  w.u16(v.type);
  w.bytes(v.data);
}
bool read(Reader& r, Extension& v) {
  Reader::Scope s(r, "Extension");
  return r.u16(v.type) && r.bytes(v.data);
}

void write(Writer& w, const Capabilities& v) {
  write_list(w, v.versions);
  write_list(w, v.cipher_suites);
  write_list(w, v.extensions);
  write_list(w, v.proposals);
  write_list(w, v.credentials);
}
bool read(Reader& r, Capabilities& v) {
  Reader::Scope s(r, "Capabilities");
  return read_list(r, v.versions) && read_list(r, v.cipher_suites) && read_list(r, v.extensions) &&
         read_list(r, v.proposals) && read_list(r, v.credentials);
}

void write(Writer& w, const Credential& v) {
  w.u16(v.type);
  if (v.type == kBasic) w.bytes(v.identity);
  else write_list(w, v.certificates);
}
bool read(Reader& r, Credential& v) {
  Reader::Scope s(r, "Credential");
  if (!r.u16(v.type)) return false;
  if (v.type == kBasic) return r.bytes(v.identity);
  if (v.type == kX509) return read_list(r, v.certificates);
  return r.fail("unknown credential type");
}

void write_leaf_node_tbs_body(Writer& w, const LeafNode& v) {
  w.bytes(v.encryption_key);
  w.bytes(v.signature_key);
  write(w, v.credential);
  write(w, v.capabilities);
  w.u8(v.source);
  if (v.source == kFromKeyPackage) {
    w.u64(v.not_before);
    w.u64(v.not_after);
  } else if (v.source == kFromCommit) {
    w.bytes(v.parent_hash);
  }
  write_list(w, v.extensions);
}
void write(Writer& w, const LeafNode& v) {
  write_leaf_node_tbs_body(w, v);
  w.bytes(v.signature);
}
bool read(Reader& r, LeafNode& v) {
  Reader::Scope s(r, "LeafNode");
  if (!r.bytes(v.encryption_key) || !r.bytes(v.signature_key) || !read(r, v.credential) ||
      !read(r, v.capabilities) || !r.u8(v.source))
    return false;
  if (v.source == kFromKeyPackage) {
    if (!r.u64(v.not_before) || !r.u64(v.not_after)) return false;
  } else if (v.source == kFromCommit) {
    if (!r.bytes(v.parent_hash)) return false;
  } else if (v.source != kFromUpdate) {
    return r.fail("unknown leaf node source");
  }
  return read_list(r, v.extensions) && r.bytes(v.signature);
}

void write_key_package_tbs(Writer& w, const KeyPackage& v) {
  w.u16(v.version);
  w.u16(v.cipher_suite);
  w.bytes(v.init_key);
  write(w, v.leaf_node);
  write_list(w, v.extensions);
}
void write(Writer& w, const KeyPackage& v) {
  write_key_package_tbs(w, v);
  w.bytes(v.signature);
}
bool read(Reader& r, KeyPackage& v) {
  Reader::Scope s(r, "KeyPackage");
  return r.u16(v.version) && r.u16(v.cipher_suite) && r.bytes(v.init_key) && read(r, v.leaf_node) &&
         read_list(r, v.extensions) && r.bytes(v.signature);
}

void write(Writer& w, const ParentNode& v) {
  w.bytes(v.encryption_key);
  w.bytes(v.parent_hash);
  write_list(w, v.unmerged_leaves);
}
bool read(Reader& r, ParentNode& v) {
  Reader::Scope s(r, "ParentNode");
  return r.bytes(v.encryption_key) && r.bytes(v.parent_hash) && read_list(r, v.unmerged_leaves);
}

void write(Writer& w, const Node& v) {
  w.u8(v.type);
  if (v.type == kLeafNode) write(w, v.leaf);
  else write(w, v.parent);
}
bool read(Reader& r, Node& v) {
  Reader::Scope s(r, "Node");
  if (!r.u8(v.type)) return false;
  if (v.type == kLeafNode) return read(r, v.leaf);
  if (v.type == kParentNode) return read(r, v.parent);
  return r.fail("unknown node type");
}

void write(Writer& w, const TreeNodes& v) {
  w.vector_of(v, [](Writer& w, const std::optional<Node>& n) { write_optional(w, n); });
}
bool read(Reader& r, TreeNodes& v) {
  Reader::Scope s(r, "RatchetTree");
  return r.vector_of(v, [](Reader& r, std::optional<Node>& n) { return read_optional(r, n); });
}

void write(Writer& w, const HPKECiphertext& v) {
  w.bytes(v.kem_output);
  w.bytes(v.ciphertext);
}
bool read(Reader& r, HPKECiphertext& v) {
  Reader::Scope s(r, "HPKECiphertext");
  return r.bytes(v.kem_output) && r.bytes(v.ciphertext);
}

void write(Writer& w, const UpdatePathNode& v) {
  w.bytes(v.encryption_key);
  write_list(w, v.encrypted_path_secret);
}
bool read(Reader& r, UpdatePathNode& v) {
  Reader::Scope s(r, "UpdatePathNode");
  return r.bytes(v.encryption_key) && read_list(r, v.encrypted_path_secret);
}

void write(Writer& w, const UpdatePath& v) {
  write(w, v.leaf_node);
  write_list(w, v.nodes);
}
bool read(Reader& r, UpdatePath& v) {
  Reader::Scope s(r, "UpdatePath");
  return read(r, v.leaf_node) && read_list(r, v.nodes);
}

void write(Writer& w, const PreSharedKeyID& v) {
  w.u8(v.psktype);
  if (v.psktype == 1) {
    w.bytes(v.psk_id);
  } else {
    w.u8(v.usage);
    w.bytes(v.psk_group_id);
    w.u64(v.psk_epoch);
  }
  w.bytes(v.psk_nonce);
}
bool read(Reader& r, PreSharedKeyID& v) {
  Reader::Scope s(r, "PreSharedKeyID");
  if (!r.u8(v.psktype)) return false;
  if (v.psktype == 1) {
    if (!r.bytes(v.psk_id)) return false;
  } else if (v.psktype == 2) {
    if (!r.u8(v.usage) || !r.bytes(v.psk_group_id) || !r.u64(v.psk_epoch)) return false;
    if (v.usage < 1 || v.usage > 3) return r.fail("unknown resumption usage");
  } else {
    return r.fail("unknown pre-shared key type");
  }
  return r.bytes(v.psk_nonce);
}

void write(Writer& w, const ReInit& v) {
  w.bytes(v.group_id);
  w.u16(v.version);
  w.u16(v.cipher_suite);
  write_list(w, v.extensions);
}
bool read(Reader& r, ReInit& v) {
  Reader::Scope s(r, "ReInit");
  return r.bytes(v.group_id) && r.u16(v.version) && r.u16(v.cipher_suite) && read_list(r, v.extensions);
}

void write(Writer& w, const Proposal& v) {
  w.u16(v.type);
  switch (v.type) {
    case kAdd: write(w, v.add); break;
    case kUpdate: write(w, v.update); break;
    case kRemove: w.u32(v.remove); break;
    case kPsk: write(w, v.psk); break;
    case kReInit: write(w, v.reinit); break;
    case kExternalInit: w.bytes(v.external_init); break;
    default: write_list(w, v.group_context_extensions); break;
  }
}
bool read(Reader& r, Proposal& v) {
  Reader::Scope s(r, "Proposal");
  if (!r.u16(v.type)) return false;
  switch (v.type) {
    case kAdd: return read(r, v.add);
    case kUpdate: return read(r, v.update);
    case kRemove: return r.u32(v.remove);
    case kPsk: return read(r, v.psk);
    case kReInit: return read(r, v.reinit);
    case kExternalInit: return r.bytes(v.external_init);
    case kGroupContextExtensions: return read_list(r, v.group_context_extensions);
    default: return r.fail("unknown proposal type");
  }
}

void write(Writer& w, const ProposalOrRef& v) {
  w.u8(v.type);
  if (v.type == 1) write(w, v.proposal);
  else w.bytes(v.reference);
}
bool read(Reader& r, ProposalOrRef& v) {
  Reader::Scope s(r, "ProposalOrRef");
  if (!r.u8(v.type)) return false;
  if (v.type == 1) return read(r, v.proposal);
  if (v.type == 2) return r.bytes(v.reference);
  return r.fail("unknown proposal-or-reference type");
}

void write(Writer& w, const Commit& v) {
  write_list(w, v.proposals);
  write_optional(w, v.path);
}
bool read(Reader& r, Commit& v) {
  Reader::Scope s(r, "Commit");
  return read_list(r, v.proposals) && read_optional(r, v.path);
}

void write(Writer& w, const Sender& v) {
  w.u8(v.type);
  if (v.type == kMember || v.type == kExternal) w.u32(v.index);
}
bool read(Reader& r, Sender& v) {
  Reader::Scope s(r, "Sender");
  if (!r.u8(v.type)) return false;
  if (v.type == kMember || v.type == kExternal) return r.u32(v.index);
  if (v.type == kNewMemberProposal || v.type == kNewMemberCommit) return true;
  return r.fail("unknown sender type");
}

void write(Writer& w, const FramedContent& v) {
  w.bytes(v.group_id);
  w.u64(v.epoch);
  write(w, v.sender);
  w.bytes(v.authenticated_data);
  w.u8(v.content_type);
  if (v.content_type == kApplication) w.bytes(v.application_data);
  else if (v.content_type == kProposal) write(w, v.proposal);
  else write(w, v.commit);
}
bool read(Reader& r, FramedContent& v) {
  Reader::Scope s(r, "FramedContent");
  if (!r.bytes(v.group_id) || !r.u64(v.epoch) || !read(r, v.sender) || !r.bytes(v.authenticated_data) ||
      !r.u8(v.content_type))
    return false;
  if (v.content_type == kApplication) return r.bytes(v.application_data);
  if (v.content_type == kProposal) return read(r, v.proposal);
  if (v.content_type == kCommit) return read(r, v.commit);
  return r.fail("unknown content type");
}

void write_framed_content_auth(Writer& w, const FramedContentAuthData& v, std::uint8_t content_type) {
  w.bytes(v.signature);
  if (content_type == kCommit) w.bytes(v.confirmation_tag);
}

void write(Writer& w, const PublicMessage& v) {
  write(w, v.content);
  write_framed_content_auth(w, v.auth, v.content.content_type);
  if (v.content.sender.type == kMember) w.bytes(v.membership_tag);
}
bool read(Reader& r, PublicMessage& v) {
  Reader::Scope s(r, "PublicMessage");
  if (!read(r, v.content) || !r.bytes(v.auth.signature)) return false;
  if (v.content.content_type == kCommit && !r.bytes(v.auth.confirmation_tag)) return false;
  return v.content.sender.type != kMember || r.bytes(v.membership_tag);
}

void write(Writer& w, const PrivateMessage& v) {
  w.bytes(v.group_id);
  w.u64(v.epoch);
  w.u8(v.content_type);
  w.bytes(v.authenticated_data);
  w.bytes(v.encrypted_sender_data);
  w.bytes(v.ciphertext);
}
bool read(Reader& r, PrivateMessage& v) {
  Reader::Scope s(r, "PrivateMessage");
  if (!r.bytes(v.group_id) || !r.u64(v.epoch) || !r.u8(v.content_type)) return false;
  if (v.content_type < kApplication || v.content_type > kCommit) return r.fail("unknown content type");
  return r.bytes(v.authenticated_data) && r.bytes(v.encrypted_sender_data) && r.bytes(v.ciphertext);
}

void write(Writer& w, const GroupContext& v) {
  w.u16(v.version);
  w.u16(v.cipher_suite);
  w.bytes(v.group_id);
  w.u64(v.epoch);
  w.bytes(v.tree_hash);
  w.bytes(v.confirmed_transcript_hash);
  write_list(w, v.extensions);
}
bool read(Reader& r, GroupContext& v) {
  Reader::Scope s(r, "GroupContext");
  return r.u16(v.version) && r.u16(v.cipher_suite) && r.bytes(v.group_id) && r.u64(v.epoch) &&
         r.bytes(v.tree_hash) && r.bytes(v.confirmed_transcript_hash) && read_list(r, v.extensions);
}

void write(Writer& w, const GroupInfo& v) {
  write(w, v.group_context);
  write_list(w, v.extensions);
  w.bytes(v.confirmation_tag);
  w.u32(v.signer);
  w.bytes(v.signature);
}
bool read(Reader& r, GroupInfo& v) {
  Reader::Scope s(r, "GroupInfo");
  return read(r, v.group_context) && read_list(r, v.extensions) && r.bytes(v.confirmation_tag) &&
         r.u32(v.signer) && r.bytes(v.signature);
}

void write(Writer& w, const EncryptedGroupSecrets& v) {
  w.bytes(v.new_member);
  write(w, v.encrypted_group_secrets);
}
bool read(Reader& r, EncryptedGroupSecrets& v) {
  Reader::Scope s(r, "EncryptedGroupSecrets");
  return r.bytes(v.new_member) && read(r, v.encrypted_group_secrets);
}

void write(Writer& w, const Welcome& v) {
  w.u16(v.cipher_suite);
  write_list(w, v.secrets);
  w.bytes(v.encrypted_group_info);
}
bool read(Reader& r, Welcome& v) {
  Reader::Scope s(r, "Welcome");
  return r.u16(v.cipher_suite) && read_list(r, v.secrets) && r.bytes(v.encrypted_group_info);
}

void write(Writer& w, const GroupSecrets& v) {
  w.bytes(v.joiner_secret);
  write_optional(w, v.path_secret);
  write_list(w, v.psks);
}
bool read(Reader& r, GroupSecrets& v) {
  Reader::Scope s(r, "GroupSecrets");
  return r.bytes(v.joiner_secret) && read_optional(r, v.path_secret) && read_list(r, v.psks);
}

void write(Writer& w, const MLSMessage& v) {
  w.u16(v.version);
  w.u16(v.wire_format);
  switch (v.wire_format) {
    case kPublicMessage: write(w, v.public_message); break;
    case kPrivateMessage: write(w, v.private_message); break;
    case kWelcome: write(w, v.welcome); break;
    case kGroupInfo: write(w, v.group_info); break;
    default: write(w, v.key_package); break;
  }
}
bool read(Reader& r, MLSMessage& v) {
  Reader::Scope s(r, "MLSMessage");
  if (!r.u16(v.version) || !r.u16(v.wire_format)) return false;
  if (v.version != kProtocolVersion) return r.fail("unknown protocol version");
  switch (v.wire_format) {
    case kPublicMessage: return read(r, v.public_message);
    case kPrivateMessage: return read(r, v.private_message);
    case kWelcome: return read(r, v.welcome);
    case kGroupInfo: return read(r, v.group_info);
    case kKeyPackage: return read(r, v.key_package);
    default: return r.fail("unknown wire format");
  }
}

void write(Writer& w, const AuthenticatedContent& v) {
  w.u16(v.wire_format);
  write(w, v.content);
  write_framed_content_auth(w, v.auth, v.content.content_type);
}
bool read(Reader& r, AuthenticatedContent& v) {
  Reader::Scope s(r, "AuthenticatedContent");
  if (!r.u16(v.wire_format) || !read(r, v.content) || !r.bytes(v.auth.signature)) return false;
  return v.content.content_type != kCommit || r.bytes(v.auth.confirmation_tag);
}

void write(Writer& w, const Add& v) { write(w, v.key_package); }
bool read(Reader& r, Add& v) { return read(r, v.key_package); }
void write(Writer& w, const Update& v) { write(w, v.leaf_node); }
bool read(Reader& r, Update& v) { return read(r, v.leaf_node); }
void write(Writer& w, const Remove& v) { w.u32(v.removed); }
bool read(Reader& r, Remove& v) {
  Reader::Scope s(r, "Remove");
  return r.u32(v.removed);
}
void write(Writer& w, const PreSharedKey& v) { write(w, v.psk); }
bool read(Reader& r, PreSharedKey& v) { return read(r, v.psk); }
void write(Writer& w, const ExternalInit& v) { w.bytes(v.kem_output); }
bool read(Reader& r, ExternalInit& v) {
  Reader::Scope s(r, "ExternalInit");
  return r.bytes(v.kem_output);
}
void write(Writer& w, const GroupContextExtensions& v) { write_list(w, v.extensions); }
bool read(Reader& r, GroupContextExtensions& v) {
  Reader::Scope s(r, "GroupContextExtensions");
  return read_list(r, v.extensions);
}

}  // namespace dmc::mls
