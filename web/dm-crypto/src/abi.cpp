// The C interface the script bindings call: one handle per session, byte arguments as pointer
// and length, the last result kept in the handle until the caller has copied and cleared it.
// Failures are numbers into the session's table of codes.
#include <array>
#include <cstring>

#include "session.h"

namespace {

constexpr std::array<const char*, 30> kCodes = {
    "invalid_session_identity", "invalid_group_identity", "signing_key_creation_failed",
    "key_package_creation_failed", "encoding_failed", "invalid_key_package", "unexpected_peer_credential",
    "session_already_initialized", "not_a_group_session", "group_roster_required", "group_sender_required",
    "invalid_group_roster", "invalid_group_offers", "group_creation_failed", "group_commit_failed",
    "welcome_creation_failed", "invalid_welcome", "unexpected_group", "session_not_initialized",
    "reload_group_checkpoint", "invalid_message_length", "encryption_failed", "invalid_ciphertext",
    "unexpected_group_sender", "decryption_failed", "dm_checkpoint_too_large", "invalid_dm_checkpoint",
    "invalid_dm_verification_context", "dm_verification_code_unavailable", "session_freed",
};

int code_of(const std::string& text) {
  for (std::size_t i = 0; i < kCodes.size(); ++i)
    if (text == kCodes[i]) return static_cast<int>(i) + 1;
  return 5;  // our own failure without a code of its own: reported as the serialisation one
}

dmc::ByteView view(const std::uint8_t* data, std::size_t size) {
  return data == nullptr ? dmc::ByteView{} : dmc::ByteView{data, size};
}

enum Op {
  kKeyPackage = 1, kSigningPublicKey, kStart, kJoin, kStartGroup, kJoinGroup, kEncrypt, kDecrypt, kDecryptFrom,
  kSaveCheckpoint, kRestoreCheckpoint, kRestoreGroupCheckpoint, kVerificationCode };

}  // namespace

struct DmHandle {
  std::unique_ptr<dmc::DmMlsSession> session;
  dmc::Bytes result;
};

extern "C" {

const char* dm_error_code(int code) {
  return code >= 1 && code <= static_cast<int>(kCodes.size()) ? kCodes[code - 1] : "";
}

int dm_session_new(const std::uint8_t* group_id, std::size_t group_id_size, const std::uint8_t* local_id,
                   std::size_t local_id_size, const std::uint8_t* peer_id, std::size_t peer_id_size, int group,
                   DmHandle** out) {
  *out = nullptr;
  auto s = group ? dmc::DmMlsSession::create_group(view(group_id, group_id_size), view(local_id, local_id_size))
                 : dmc::DmMlsSession::create_pair(view(group_id, group_id_size), view(local_id, local_id_size),
                                                  view(peer_id, peer_id_size));
  if (!s) return code_of(s.error());
  *out = new DmHandle{s.take(), {}};
  return 0;
}

int dm_session_call(DmHandle* h, int op, const std::uint8_t* a, std::size_t a_size, const std::uint8_t* b,
                    std::size_t b_size) {
  if (h == nullptr || !h->session) return code_of("session_freed");
  h->result.clear();
  dmc::DmMlsSession& s = *h->session;
  dmc::ByteView x = view(a, a_size), y = view(b, b_size);
  auto give = [&](dmc::Result<dmc::Bytes> r) {
    if (!r) return code_of(r.error());
    h->result = r.take();
    return 0;
  };
  auto done = [&](dmc::Status r) { return r ? 0 : code_of(r.error()); };
  switch (op) {
    case kKeyPackage: return give(s.key_package());
    case kSigningPublicKey: return give(s.signing_public_key());
    case kStart: return give(s.start(x, y));
    case kJoin: return done(s.join(x, y));
    case kStartGroup: return give(s.start_group(x));
    case kJoinGroup: return done(s.join_group(x, y));
    case kEncrypt: return give(s.encrypt(x));
    case kDecrypt: return give(s.decrypt(x));
    case kDecryptFrom: return give(s.decrypt_from(x, y));
    case kSaveCheckpoint: return give(s.save_checkpoint());
    case kRestoreCheckpoint: return done(s.restore_checkpoint(x));
    case kRestoreGroupCheckpoint: return done(s.restore_group_checkpoint(x, y));
    case kVerificationCode: return give(s.verification_code(x));
    default: return code_of("encoding_failed");
  }
}

const std::uint8_t* dm_session_result(const DmHandle* h) { return h->result.data(); }
std::size_t dm_session_result_size(const DmHandle* h) { return h->result.size(); }
void dm_session_result_clear(DmHandle* h) { dmc::Bytes().swap(h->result); }
int dm_session_is_group(const DmHandle* h) { return h->session && h->session->is_group() ? 1 : 0; }
void dm_session_free(DmHandle* h) { delete h; }

}  // extern "C"
