// DmMlsSession: one MLS session for a pinned pair of devices or for a group whose roster the web
// client has authenticated. Every failure is one of the session's error codes (short snake_case
// texts); the checks and limits run before any MLS work.
#pragma once

#include <memory>

#include "group.h"

namespace dmc {

namespace limits {
constexpr std::size_t kCredentialMax = 128;
constexpr std::size_t kGroupId = 16;
constexpr std::size_t kSigningKey = 32;
constexpr std::size_t kMembersMax = 99;
constexpr std::size_t kRosterBytes = 101'376;
constexpr std::size_t kOffersBytes = 3'345'408;
constexpr std::size_t kPlaintextMax = 65'536;
constexpr std::size_t kMessageMax = 69'632;
constexpr std::size_t kKeyPackageMax = 8'192;
constexpr std::size_t kPairWelcomeMax = 32'768;
constexpr std::size_t kGroupWelcomeMax = 524'288;
constexpr std::size_t kPairCheckpointMax = 1'048'576;
constexpr std::size_t kGroupCheckpointMax = 8'388'608;
constexpr std::size_t kContextMax = 1'024;
constexpr std::size_t kVerificationCode = 16;
}  // namespace limits

struct Peer {
  Bytes credential, signing_key;
};
// The roster and offer JSON forms; errors are "invalid_group_roster" / "invalid_group_offers".
Result<std::vector<Peer>> parse_roster(ByteView json);
struct Offer {
  Peer peer;
  Bytes key_package;
};
Result<std::vector<Offer>> parse_offers(ByteView json);

class DmMlsSession {
 public:
  static Result<std::unique_ptr<DmMlsSession>> create_pair(ByteView group_id, ByteView local_id, ByteView peer_id);
  static Result<std::unique_ptr<DmMlsSession>> create_group(ByteView group_id, ByteView local_id);

  Result<Bytes> key_package();
  Bytes signing_public_key() const { return keys_.public_key; }
  Result<Bytes> start(ByteView peer_package, ByteView peer_signing_key);
  Status join(ByteView wire, ByteView peer_signing_key);
  Result<Bytes> start_group(ByteView offers);
  Status join_group(ByteView wire, ByteView roster);
  Result<Bytes> encrypt(ByteView content);
  Result<Bytes> decrypt(ByteView wire);
  Result<Bytes> decrypt_from(ByteView wire, ByteView sender);
  Result<Bytes> save_checkpoint();
  Status restore_checkpoint(ByteView encoded);
  Status restore_group_checkpoint(ByteView encoded, ByteView roster);
  Result<Bytes> verification_code(ByteView context);

  bool is_group() const { return is_group_; }

 private:
  DmMlsSession() = default;
  Status usable() const;  // the order of the "reload" and "not initialized" checks
  Result<Bytes> decrypt_checked(ByteView wire, const mls::Group::SenderCheck& check);
  Status restore(ByteView encoded);
  std::size_t checkpoint_limit() const;

  bool is_group_ = false, invalid_ = false;
  Bytes group_id_, local_id_;
  Peer peer_;                 // pair sessions; its signing key once started or joined
  std::vector<Peer> roster_;  // group sessions: the other members
  mls::SignatureKeys keys_;
  std::optional<mls::OwnKeyPackage> own_package_;
  std::optional<mls::Group> group_;
};

// Test seam: makes the named step fail once ("signing_key", "key_package", "encoding",
// "group_creation", "welcome", "encryption", "exporter", "checkpoint_size"), for the codes no
// input can cause.
void fail_next_for_testing(std::string_view step);

// Seconds since 1970 from the platform clock (Date.now under WebAssembly).
std::uint64_t now_seconds();

}  // namespace dmc
