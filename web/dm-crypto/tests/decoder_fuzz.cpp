// The decoder under bad input, meant for the sanitizer build: every truncation of every wire
// value of the messages vectors, and a fixed-seed set of byte flips and length rewrites (up to
// 2^30-1), must fail to decode or encode back to exactly the bytes decoded.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mls_types.h"
#include "session.h"

using namespace dmc;

namespace {

using Check = bool (*)(ByteView);  // true when the bytes are refused or round-trip exactly

template <class T>
bool round_trips_or_fails(ByteView data) {
  auto decoded = mls::decode<T>(data);
  if (!decoded) return decoded.error().rfind("decode_error: ", 0) == 0;
  auto encoded = mls::encode(*decoded);
  return encoded && same(*encoded, data);
}

struct Field {
  const char* name;
  Check check;
};
const Field kFields[] = {
    {"mls_welcome", round_trips_or_fails<mls::MLSMessage>},
    {"mls_group_info", round_trips_or_fails<mls::MLSMessage>},
    {"mls_key_package", round_trips_or_fails<mls::MLSMessage>},
    {"ratchet_tree", round_trips_or_fails<mls::TreeNodes>},
    {"group_secrets", round_trips_or_fails<mls::GroupSecrets>},
    {"add_proposal", round_trips_or_fails<mls::Add>},
    {"update_proposal", round_trips_or_fails<mls::Update>},
    {"pre_shared_key_proposal", round_trips_or_fails<mls::PreSharedKey>},
    {"re_init_proposal", round_trips_or_fails<mls::ReInit>},
    {"commit", round_trips_or_fails<mls::Commit>},
    {"public_message_application", round_trips_or_fails<mls::MLSMessage>},
    {"public_message_proposal", round_trips_or_fails<mls::MLSMessage>},
    {"public_message_commit", round_trips_or_fails<mls::MLSMessage>},
    {"private_message", round_trips_or_fails<mls::MLSMessage>},
};

// A small fixed-seed generator, so that every run tries the same inputs.
struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Writes a vector header for length at pos, in one of the three sizes.
Bytes rewrite_length(ByteView data, std::size_t pos, std::uint64_t length, int size) {
  Bytes out(data.begin(), data.begin() + pos);
  if (size == 1) out.push_back(static_cast<std::uint8_t>(length & 0x3f));
  else if (size == 2) out.insert(out.end(), {static_cast<std::uint8_t>(0x40 | ((length >> 8) & 0x3f)), static_cast<std::uint8_t>(length)});
  else
    out.insert(out.end(), {static_cast<std::uint8_t>(0x80 | ((length >> 24) & 0x3f)), static_cast<std::uint8_t>(length >> 16),
                           static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  std::size_t skip = std::min<std::size_t>(data.size(), pos + static_cast<std::size_t>(size));
  out.insert(out.end(), data.begin() + skip, data.end());
  return out;
}

Bytes mutate(ByteView data, Rng& rng) {
  Bytes out = to_bytes(data);
  switch (rng.next() % 3) {
    case 0: out[rng.next() % out.size()] ^= static_cast<std::uint8_t>(1 + rng.next() % 255); break;
    case 1: out.resize(rng.next() % out.size()); break;
    default:
      for (int i = 0; i < 4; ++i) out[rng.next() % out.size()] = static_cast<std::uint8_t>(rng.next());
  }
  return out;
}

// Each mutated input is refused with one of the session's codes or, rarely, accepted.
bool session_mutations(Rng& rng, long& inputs) {
  const Bytes group = to_bytes(std::string_view("0123456789abcdef"));
  const Bytes alice = to_bytes(std::string_view("alice")), bob = to_bytes(std::string_view("bob"));
  auto a = DmMlsSession::create_pair(group, alice, bob).take();
  auto b = DmMlsSession::create_pair(group, bob, alice).take();
  Bytes kp = *b->key_package();
  Bytes before_join = *b->save_checkpoint();
  Bytes welcome = *a->start(kp, b->signing_public_key());
  if (!b->join(welcome, a->signing_public_key())) return false;
  Bytes joined = *b->save_checkpoint();
  Bytes message = *a->encrypt(to_bytes(std::string_view("hello")));
  auto coded = [](const auto& r) { return r || r.error().find(' ') == std::string::npos; };
  bool ok = true;
  for (int round = 0; round < 64; ++round, inputs += 4) {
    auto starter = DmMlsSession::create_pair(group, alice, bob).take();
    ok &= coded(starter->start(mutate(kp, rng), b->signing_public_key()));
    auto joiner = DmMlsSession::create_pair(group, bob, alice).take();
    ok &= bool(joiner->restore_checkpoint(before_join));
    ok &= coded(joiner->join(mutate(welcome, rng), a->signing_public_key()));
    ok &= bool(joiner->restore_checkpoint(joined));
    auto text = joiner->decrypt(mutate(message, rng));
    ok &= coded(text);
    ok &= coded(joiner->restore_checkpoint(mutate(joined, rng)));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: dm_crypto_fuzz messages.json\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!in || doc.is_discarded() || !doc.is_array()) {
    std::printf("dm_crypto_fuzz: cannot read %s\n", argv[1]);
    return 2;
  }
  Rng rng;
  long inputs = 0;
  int passed = 0, failed = 0;
  for (const Field& f : kFields) {
    bool ok = true;
    for (const auto& vec : doc) {
      if (!vec.is_object() || !vec.contains(f.name) || !vec[f.name].is_string()) continue;
      auto wire = from_hex(vec[f.name].get<std::string>());
      if (!wire) continue;
      for (std::size_t n = 0; n < wire->size(); ++n, ++inputs)
        if (f.check(ByteView(wire->data(), n)) == false) ok = false;
      for (int round = 0; round < 16 && !wire->empty(); ++round, inputs += 2) {
        Bytes flipped = *wire;
        flipped[rng.next() % flipped.size()] ^= static_cast<std::uint8_t>(1 + rng.next() % 255);
        if (!f.check(flipped)) ok = false;
        static constexpr std::uint64_t kLengths[] = {0, 1, 63, 64, 16383, 16384, (1u << 30) - 1};
        std::uint64_t length = kLengths[rng.next() % 7];
        int size = length < 64 ? 1 + static_cast<int>(rng.next() % 3) : (length < 16384 ? 2 + static_cast<int>(rng.next() % 2) : 4);
        if (!f.check(rewrite_length(*wire, rng.next() % wire->size(), length, size))) ok = false;
      }
    }
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", f.name);
    (ok ? passed : failed)++;
  }
  bool sessions = session_mutations(rng, inputs);
  std::printf("%s session inputs\n", sessions ? "ok  " : "FAIL");
  (sessions ? passed : failed)++;
  std::printf("%ld inputs\n%d passed, %d failed\n", inputs, passed, failed);
  return failed == 0 ? 0 : 1;
}
