// The MLS group layer (RFC 9420) for cipher suite 1 with basic credentials: KeyPackages, a group
// made by one commit that adds every member by value, joining from a Welcome, application
// messages as PrivateMessages and the exporter. Errors are short texts of our own; the session
// maps them to its codes.
#pragma once

#include "key_schedule.h"
#include "ratchet_tree.h"

namespace dmc::mls {

struct SignatureKeys {
  Bytes seed, public_key;
};
Result<SignatureKeys> generate_signature_keys();
Result<SignatureKeys> signature_keys_from_seed(ByteView seed);

// A KeyPackage of ours with the private keys a Welcome to it needs.
struct OwnKeyPackage {
  KeyPackage package;
  Bytes init_private, leaf_private;
};
// Valid from an hour before now (clock skew) for 90 days; now in seconds since 1970.
Result<OwnKeyPackage> make_key_package(ByteView identity, const SignatureKeys& keys, std::uint64_t now);
// RFC 9420, 10.1: suite, version, signatures, basic credential, capabilities, lifetime.
Status validate_key_package(const KeyPackage& package, std::uint64_t now);
Status validate_leaf(const LeafNode& leaf);  // what every leaf of our groups must be

Bytes zero_secret();  // Nh zero bytes: the commit secret without a path, the PSK secret without PSKs

// The framed-content signature input (FramedContentTBS) of a member's message.
Result<Bytes> framed_content_tbs(std::uint16_t wire_format, const FramedContent& content, ByteView group_context);
// GroupInfoTBS and its signature.
Result<Bytes> group_info_tbs(const GroupInfo& info);

// The secrets a Welcome gives its new member, and the GroupInfo inside it.
struct OpenedWelcome {
  GroupSecrets secrets;
  GroupInfo info;
};
Result<OpenedWelcome> open_welcome(const Welcome& welcome, const KeyPackage& own, ByteView init_private);
Status verify_group_info(const GroupInfo& info, ByteView signer_public);

// One application PrivateMessage of an epoch (RFC 9420, 6.3): the sender data, then the sender's
// signature key from signer_of (which may refuse the sender before its key is spent), then the
// content and its signature.
struct OpenedApplication {
  std::uint32_t sender = 0;
  Bytes plaintext;
};
using SignerLookup = std::function<Result<Bytes>(std::uint32_t sender)>;
Result<OpenedApplication> open_application(const GroupContext& context, ByteView sender_data_secret, SecretTree& secrets,
                                           const PrivateMessage& message, const SignerLookup& signer_of);
// The same for any content (proposals and commits from the handshake ratchet), with its signature
// and confirmation tag; only the message-protection vectors need the handshake forms.
struct OpenedContent {
  FramedContent content;
  FramedContentAuthData auth;
};
Result<OpenedContent> open_private(const GroupContext& context, ByteView sender_data_secret, SecretTree& secrets,
                                   const PrivateMessage& message, const SignerLookup& signer_of);
// A member's content of this epoch, signed, and protected as a PrivateMessage (from the sender's
// handshake ratchet for proposals and commits, its application ratchet otherwise) or as a
// PublicMessage with its membership tag; each gives an MLSMessage.
Result<Bytes> sign_content(std::uint16_t wire_format, const FramedContent& content, const GroupContext& context,
                           ByteView signature_private);
Result<Bytes> protect_private(const GroupContext& context, ByteView sender_data_secret, SecretTree& secrets,
                              const FramedContent& content, const FramedContentAuthData& auth, std::size_t padding = 0);
Result<Bytes> protect_public(const GroupContext& context, ByteView membership_key, const FramedContent& content,
                             const FramedContentAuthData& auth);
// A member's PublicMessage of this epoch: its membership tag and signature.
Status verify_public(const GroupContext& context, ByteView membership_key, const PublicMessage& message,
                     ByteView signature_public);

class Group {
 public:
  // Creates the group and adds every member by value in one commit without a path; gives the
  // group and the Welcome (an MLSMessage) for the added members.
  struct Created;
  // Every member's KeyPackage is validated first ("invalid_member_key_package: N").
  static Result<Created> create(ByteView group_id, const OwnKeyPackage& own, const SignatureKeys& keys,
                                const std::vector<KeyPackage>& members, std::uint64_t now);
  // Joins from a Welcome to our KeyPackage (RFC 9420, 12.4.3.1); the tree must be in the
  // GroupInfo, and PSKs are refused.
  static Result<Group> join(const Welcome& welcome, const OwnKeyPackage& own, const SignatureKeys& keys);

  // One application message as an MLSMessage (PrivateMessage).
  Result<Bytes> encrypt(ByteView plaintext, std::size_t padding = 0);
  using Received = OpenedApplication;
  // The sender's leaf is looked up before any key is used, so a check of it can refuse a
  // message without spending its key.
  using SenderCheck = std::function<Status(std::uint32_t sender, const LeafNode& leaf)>;
  Result<Received> decrypt(const PrivateMessage& message, const SenderCheck& check_sender = {});
  Result<Bytes> exporter(ByteView label, ByteView context, std::size_t length) const;

  // Handshake messages of other members (PublicMessage or PrivateMessage). A proposal is kept
  // for a commit of this epoch that names it by reference; a commit (RFC 9420, 12.4.2) with Add,
  // Update and Remove proposals, by value or reference, and an optional UpdatePath moves the
  // group to its next epoch and gives that epoch's authenticator. Nothing changes on a failure.
  // A commit that removes this member, or that needs PSKs, extensions or re-initialisation, is
  // refused.
  Status process_proposal(const MLSMessage& message);
  Result<Bytes> process_commit(const MLSMessage& message, std::uint64_t now);

  const GroupContext& context() const { return context_; }
  const RatchetTree& tree() const { return tree_; }
  std::uint32_t own_leaf() const { return own_leaf_; }
  std::uint32_t signer() const { return signer_; }  // the member whose GroupInfo we joined from

  void write_state(Writer& w) const;
  // `legacy_secrets`: the secret tree in its earlier form, which kept the encryption secret.
  static bool read_state(Reader& r, Group& out, bool legacy_secrets = false);

 private:
  Result<Bytes> encoded_context() const { return encode(context_); }
  Result<AuthenticatedContent> open_handshake(const MLSMessage& message);
  void enter_epoch(EpochSecrets epoch, Bytes interim);
  GroupContext context_;
  RatchetTree tree_;
  std::uint32_t own_leaf_ = 0, signer_ = 0;
  Bytes signature_private_;
  std::map<Index, Bytes> private_keys_;
  Bytes sender_data_secret_, exporter_secret_, init_secret_, membership_key_, confirmation_key_, interim_hash_;
  SecretTree secret_tree_;
  // Proposals received in this epoch, by reference; not part of the saved state (a session
  // never leaves an epoch half-way through its handshake).
  struct PendingProposal {
    Bytes reference;
    Proposal proposal;
    std::uint32_t sender = 0;
  };
  std::vector<PendingProposal> pending_;
};

struct Group::Created {
  Group group;
  Bytes welcome;
};

}  // namespace dmc::mls
