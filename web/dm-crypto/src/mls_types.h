// The MLS structures (RFC 9420) that cipher suite 1 sessions exchange, with their strict codec.
// Fields keep their bytes as received, so decoding and encoding again gives the same bytes
// (extensions of unknown types included).
#pragma once

#include <optional>

#include "codec.h"

namespace dmc::mls {

using codec::Reader;
using codec::Writer;

constexpr std::uint16_t kProtocolVersion = 1;  // mls10
constexpr std::uint16_t kCipherSuite = 1;      // MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519

enum WireFormat : std::uint16_t {
  kPublicMessage = 1, kPrivateMessage = 2, kWelcome = 3, kGroupInfo = 4, kKeyPackage = 5 };
enum ContentType : std::uint8_t { kApplication = 1, kProposal = 2, kCommit = 3 };
enum SenderType : std::uint8_t { kMember = 1, kExternal = 2, kNewMemberProposal = 3, kNewMemberCommit = 4 };
enum LeafNodeSource : std::uint8_t { kFromKeyPackage = 1, kFromUpdate = 2, kFromCommit = 3 };
enum NodeType : std::uint8_t { kLeafNode = 1, kParentNode = 2 };
enum ProposalType : std::uint16_t {
  kAdd = 1, kUpdate = 2, kRemove = 3, kPsk = 4, kReInit = 5, kExternalInit = 6, kGroupContextExtensions = 7 };
enum CredentialType : std::uint16_t { kBasic = 1, kX509 = 2 };
enum ExtensionType : std::uint16_t {
  kApplicationId = 1, kRatchetTree = 2, kRequiredCapabilities = 3, kExternalPub = 4, kExternalSenders = 5 };

struct Extension {
  std::uint16_t type = 0;
  Bytes data;
  bool operator==(const Extension&) const = default;
};

struct Capabilities {
  std::vector<std::uint16_t> versions, cipher_suites, extensions, proposals, credentials;
  bool operator==(const Capabilities&) const = default;
};

struct Credential {
  std::uint16_t type = kBasic;
  Bytes identity;                  // basic
  std::vector<Bytes> certificates;  // x509
  bool operator==(const Credential&) const = default;
};

struct LeafNode {
  Bytes encryption_key, signature_key;
  Credential credential;
  Capabilities capabilities;
  std::uint8_t source = kFromKeyPackage;
  std::uint64_t not_before = 0, not_after = 0;  // key_package
  Bytes parent_hash;                            // commit
  std::vector<Extension> extensions;
  Bytes signature;
  bool operator==(const LeafNode&) const = default;
};

struct KeyPackage {
  std::uint16_t version = kProtocolVersion, cipher_suite = kCipherSuite;
  Bytes init_key;
  LeafNode leaf_node;
  std::vector<Extension> extensions;
  Bytes signature;
};

struct ParentNode {
  Bytes encryption_key, parent_hash;
  std::vector<std::uint32_t> unmerged_leaves;
  bool operator==(const ParentNode&) const = default;
};

struct Node {
  std::uint8_t type = kLeafNode;
  LeafNode leaf;
  ParentNode parent;
};
using TreeNodes = std::vector<std::optional<Node>>;  // the ratchet_tree extension's value

struct HPKECiphertext {
  Bytes kem_output, ciphertext;
};

struct UpdatePathNode {
  Bytes encryption_key;
  std::vector<HPKECiphertext> encrypted_path_secret;
};

struct UpdatePath {
  LeafNode leaf_node;
  std::vector<UpdatePathNode> nodes;
};

struct PreSharedKeyID {
  std::uint8_t psktype = 1;  // 1 external, 2 resumption
  Bytes psk_id;              // external
  std::uint8_t usage = 1;    // resumption
  Bytes psk_group_id;
  std::uint64_t psk_epoch = 0;
  Bytes psk_nonce;
};

struct ReInit {
  Bytes group_id;
  std::uint16_t version = kProtocolVersion, cipher_suite = kCipherSuite;
  std::vector<Extension> extensions;
};

struct Proposal {
  std::uint16_t type = kAdd;
  KeyPackage add;
  LeafNode update;
  std::uint32_t remove = 0;
  PreSharedKeyID psk;
  ReInit reinit;
  Bytes external_init;  // kem_output
  std::vector<Extension> group_context_extensions;
};

struct ProposalOrRef {
  std::uint8_t type = 1;  // 1 proposal, 2 reference
  Proposal proposal;
  Bytes reference;
};

struct Commit {
  std::vector<ProposalOrRef> proposals;
  std::optional<UpdatePath> path;
};

struct Sender {
  std::uint8_t type = kMember;
  std::uint32_t index = 0;  // leaf index of a member, sender index of an external sender
};

struct FramedContent {
  Bytes group_id;
  std::uint64_t epoch = 0;
  Sender sender;
  Bytes authenticated_data;
  std::uint8_t content_type = kApplication;
  Bytes application_data;
  Proposal proposal;
  Commit commit;
};

struct FramedContentAuthData {
  Bytes signature;
  Bytes confirmation_tag;  // commits only
};

struct PublicMessage {
  FramedContent content;
  FramedContentAuthData auth;
  Bytes membership_tag;  // member senders only
};

struct PrivateMessage {
  Bytes group_id;
  std::uint64_t epoch = 0;
  std::uint8_t content_type = kApplication;
  Bytes authenticated_data, encrypted_sender_data, ciphertext;
};

struct GroupContext {
  std::uint16_t version = kProtocolVersion, cipher_suite = kCipherSuite;
  Bytes group_id;
  std::uint64_t epoch = 0;
  Bytes tree_hash, confirmed_transcript_hash;
  std::vector<Extension> extensions;
};

struct GroupInfo {
  GroupContext group_context;
  std::vector<Extension> extensions;
  Bytes confirmation_tag;
  std::uint32_t signer = 0;
  Bytes signature;
};

struct EncryptedGroupSecrets {
  Bytes new_member;  // KeyPackageRef
  HPKECiphertext encrypted_group_secrets;
};

struct Welcome {
  std::uint16_t cipher_suite = kCipherSuite;
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encrypted_group_info;
};

struct GroupSecrets {
  Bytes joiner_secret;
  std::optional<Bytes> path_secret;
  std::vector<PreSharedKeyID> psks;
};

struct MLSMessage {
  std::uint16_t version = kProtocolVersion;
  std::uint16_t wire_format = kPublicMessage;
  PublicMessage public_message;
  PrivateMessage private_message;
  Welcome welcome;
  GroupInfo group_info;
  KeyPackage key_package;
};

// What a commit's transcript hash and signature cover, with the signature's result.
struct AuthenticatedContent {
  std::uint16_t wire_format = kPublicMessage;
  FramedContent content;
  FramedContentAuthData auth;
};

// The bodies of the proposals, as they appear alone in the messages vectors.
struct Add { KeyPackage key_package; };
struct Update { LeafNode leaf_node; };
struct Remove { std::uint32_t removed = 0; };
struct PreSharedKey { PreSharedKeyID psk; };
struct ExternalInit { Bytes kem_output; };
struct GroupContextExtensions { std::vector<Extension> extensions; };

#define DMC_CODEC(T)               \
  void write(Writer& w, const T& v); \
  bool read(Reader& r, T& v);
DMC_CODEC(Extension)
DMC_CODEC(Capabilities)
DMC_CODEC(Credential)
DMC_CODEC(LeafNode)
DMC_CODEC(KeyPackage)
DMC_CODEC(ParentNode)
DMC_CODEC(Node)
DMC_CODEC(TreeNodes)
DMC_CODEC(HPKECiphertext)
DMC_CODEC(UpdatePathNode)
DMC_CODEC(UpdatePath)
DMC_CODEC(PreSharedKeyID)
DMC_CODEC(ReInit)
DMC_CODEC(Proposal)
DMC_CODEC(ProposalOrRef)
DMC_CODEC(Commit)
DMC_CODEC(Sender)
DMC_CODEC(FramedContent)
DMC_CODEC(PublicMessage)
DMC_CODEC(PrivateMessage)
DMC_CODEC(GroupContext)
DMC_CODEC(GroupInfo)
DMC_CODEC(EncryptedGroupSecrets)
DMC_CODEC(Welcome)
DMC_CODEC(GroupSecrets)
DMC_CODEC(MLSMessage)
DMC_CODEC(AuthenticatedContent)
DMC_CODEC(Add)
DMC_CODEC(Update)
DMC_CODEC(Remove)
DMC_CODEC(PreSharedKey)
DMC_CODEC(ExternalInit)
DMC_CODEC(GroupContextExtensions)
#undef DMC_CODEC

// Pieces that signatures and hashes cover.
void write_leaf_node_tbs_body(Writer& w, const LeafNode& v);  // LeafNodeTBS without the group part
void write_key_package_tbs(Writer& w, const KeyPackage& v);
void write_framed_content_auth(Writer& w, const FramedContentAuthData& v, std::uint8_t content_type);

template <class T>
Result<T> decode(ByteView data) {
  return codec::decode_all<T>(data, [](Reader& r, T& v) { return read(r, v); });
}
template <class T>
Result<Bytes> encode(const T& value) {
  Writer w;
  write(w, value);
  return w.take();
}

}  // namespace dmc::mls
