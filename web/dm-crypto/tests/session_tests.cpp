// DmMlsSession end to end inside one process: pairs and groups, checkpoints, limits and the
// error codes, natively and in WebAssembly under node.
#include <cstring>

#include "../src/session.h"
#include "check.h"

using namespace dmc;

namespace {

Bytes id(std::string_view s) { return to_bytes(s); }
const Bytes kGroup = check::hex("0f1e2d3c4b5a49788796a5b4c3d2e1f0");

std::string bytes_json(ByteView b) {
  std::string out = "[";
  for (std::size_t i = 0; i < b.size(); ++i) out += (i ? "," : "") + std::to_string(b[i]);
  return out + "]";
}
std::string peer_json(ByteView credential, ByteView key) {
  return "{\"credential\":" + bytes_json(credential) + ",\"signing_key\":" + bytes_json(key) + "}";
}

struct Pair {
  std::unique_ptr<DmMlsSession> a, b;
};
// a starts with b's KeyPackage; b joins.
Pair make_pair() {
  auto a = DmMlsSession::create_pair(kGroup, id("alice"), id("bob"));
  auto b = DmMlsSession::create_pair(kGroup, id("bob"), id("alice"));
  Pair p{a.take(), b.take()};
  auto kp = p.b->key_package();
  auto welcome = p.a->start(*kp, p.b->signing_public_key());
  if (!welcome) check::fail(__FILE__, __LINE__, "start: " + welcome.error());
  auto joined = p.b->join(*welcome, p.a->signing_public_key());
  if (!joined) check::fail(__FILE__, __LINE__, "join: " + joined.error());
  return p;
}

struct GroupOf {
  std::vector<std::unique_ptr<DmMlsSession>> members;  // 0 is the coordinator
  std::vector<Bytes> ids;
  std::string roster_without(std::size_t i) const {
    std::string out = "[";
    for (std::size_t k = 0; k < members.size(); ++k)
      if (k != i) out += (out.size() > 1 ? "," : "") + peer_json(ids[k], members[k]->signing_public_key());
    return out + "]";
  }
};
GroupOf make_group(std::size_t n) {
  GroupOf g;
  std::string offers = "[";
  for (std::size_t i = 0; i < n; ++i) {
    g.ids.push_back(id("member-" + std::to_string(i)));
    g.members.push_back(DmMlsSession::create_group(kGroup, g.ids.back()).take());
    if (i == 0) continue;
    auto kp = g.members[i]->key_package();
    offers += (i > 1 ? "," : "") + std::string("{\"peer\":") + peer_json(g.ids[i], g.members[i]->signing_public_key()) +
              ",\"key_package\":" + bytes_json(*kp) + "}";
  }
  offers += "]";
  auto welcome = g.members[0]->start_group(as_bytes(offers));
  if (!welcome) check::fail(__FILE__, __LINE__, "start_group: " + welcome.error());
  for (std::size_t i = 1; i < n && welcome; ++i) {
    auto joined = g.members[i]->join_group(*welcome, as_bytes(g.roster_without(i)));
    if (!joined) check::fail(__FILE__, __LINE__, "join_group: " + joined.error());
  }
  return g;
}

}  // namespace

DMC_TEST(pair_messages_both_ways_and_codes_agree) {
  Pair p = make_pair();
  for (std::size_t size : {std::size_t{1}, std::size_t{1024}, limits::kPlaintextMax}) {
    Bytes text(size, static_cast<std::uint8_t>(size));
    ASSERT_OK(wire, p.a->encrypt(text));
    ASSERT_OK(back, p.b->decrypt(wire));
    EXPECT_TRUE(back == text);
    ASSERT_OK(reply, p.b->encrypt(text));
    ASSERT_OK(got, p.a->decrypt(reply));
    EXPECT_TRUE(got == text);
  }
  ASSERT_OK(ca, p.a->verification_code(id("context")));
  ASSERT_OK(cb, p.b->verification_code(id("context")));
  EXPECT_TRUE(ca == cb && ca.size() == 16);
  ASSERT_OK(other, p.a->verification_code(id("another")));
  EXPECT_TRUE(other != ca);
}

DMC_TEST(replays_and_out_of_order_messages) {
  Pair p = make_pair();
  ASSERT_OK(first, p.a->encrypt(id("one")));
  ASSERT_OK(second, p.a->encrypt(id("two")));
  ASSERT_OK(two, p.b->decrypt(second));
  ASSERT_OK(one, p.b->decrypt(first));
  EXPECT_TRUE(one == id("one") && two == id("two"));
  // A replay finds its key deleted; the session then asks to be reloaded.
  EXPECT_ERROR(p.b->decrypt(first), "decryption_failed");
  EXPECT_ERROR(p.b->decrypt(second), "reload_group_checkpoint");
  EXPECT_ERROR(p.b->encrypt(id("x")), "reload_group_checkpoint");
  EXPECT_ERROR(p.b->save_checkpoint(), "reload_group_checkpoint");
  EXPECT_ERROR(p.b->verification_code(id("x")), "reload_group_checkpoint");
}

DMC_TEST(pair_checkpoints_carry_on_and_keep_deleted_keys_deleted) {
  Pair p = make_pair();
  ASSERT_OK(m1, p.a->encrypt(id("before")));
  ASSERT_OK(r1, p.b->decrypt(m1));
  ASSERT_OK(saved, p.b->save_checkpoint());
  auto fresh = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
  EXPECT_TRUE(fresh->restore_checkpoint(saved));
  ASSERT_OK(m2, p.a->encrypt(id("after")));
  ASSERT_OK(r2, fresh->decrypt(m2));
  EXPECT_TRUE(r2 == id("after"));
  EXPECT_ERROR(fresh->decrypt(m1), "decryption_failed");
  // A failed decryption is cleared by restoring again.
  EXPECT_TRUE(fresh->restore_checkpoint(saved));
  ASSERT_OK(r2_again, fresh->decrypt(m2));

  // Damaged, truncated and foreign checkpoints.
  Bytes flipped = saved;
  flipped[flipped.size() / 2] ^= 1;
  EXPECT_ERROR(fresh->restore_checkpoint(flipped), "invalid_dm_checkpoint");
  EXPECT_ERROR(fresh->restore_checkpoint(ByteView(saved).first(saved.size() - 1)), "invalid_dm_checkpoint");
  EXPECT_ERROR(fresh->restore_checkpoint({}), "invalid_dm_checkpoint");
  ASSERT_OK(alice_saved, p.a->save_checkpoint());
  EXPECT_ERROR(fresh->restore_checkpoint(alice_saved), "invalid_dm_checkpoint");
  auto group = DmMlsSession::create_group(kGroup, id("bob")).take();
  EXPECT_ERROR(group->restore_group_checkpoint(saved, as_bytes("[" + peer_json(id("alice"), p.a->signing_public_key()) + "]")),
               "invalid_dm_checkpoint");
}

DMC_TEST(initiator_saved_between_key_package_and_welcome) {
  auto a = DmMlsSession::create_pair(kGroup, id("alice"), id("bob")).take();
  auto b = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
  ASSERT_OK(kp, b->key_package());
  ASSERT_OK(saved, b->save_checkpoint());
  Bytes b_key = b->signing_public_key();
  b.reset();
  auto restored = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
  EXPECT_TRUE(restored->restore_checkpoint(saved));
  EXPECT_TRUE(restored->signing_public_key() == b_key);
  ASSERT_OK(welcome, a->start(kp, b_key));
  EXPECT_TRUE(restored->join(welcome, a->signing_public_key()));
  ASSERT_OK(wire, restored->encrypt(id("hello")));
  ASSERT_OK(text, a->decrypt(wire));
  EXPECT_TRUE(text == id("hello"));
}

DMC_TEST(group_of_five_everyone_reads_everyone) {
  GroupOf g = make_group(5);
  for (std::size_t from = 0; from < 5; ++from) {
    ASSERT_OK(wire, g.members[from]->encrypt(id("from " + std::to_string(from))));
    for (std::size_t to = 0; to < 5; ++to) {
      if (to == from) continue;
      std::size_t wrong = (from + 1) % 5 == to ? (from + 2) % 5 : (from + 1) % 5;
      EXPECT_ERROR(g.members[to]->decrypt_from(wire, g.ids[wrong]), "unexpected_group_sender");
      ASSERT_OK(text, g.members[to]->decrypt_from(wire, g.ids[from]));
      EXPECT_TRUE(text == id("from " + std::to_string(from)));
    }
  }
  ASSERT_OK(c0, g.members[0]->verification_code(id("ctx")));
  ASSERT_OK(c4, g.members[4]->verification_code(id("ctx")));
  EXPECT_TRUE(c0 == c4);
  ASSERT_OK(saved, g.members[2]->save_checkpoint());
  auto again = DmMlsSession::create_group(kGroup, g.ids[2]).take();
  EXPECT_TRUE(again->restore_group_checkpoint(saved, as_bytes(g.roster_without(2))));
  ASSERT_OK(wire, g.members[3]->encrypt(id("later")));
  ASSERT_OK(text, again->decrypt_from(wire, g.ids[3]));
  EXPECT_TRUE(text == id("later"));
}

DMC_TEST(hundred_member_group_checkpoint) {
  GroupOf g = make_group(100);
  ASSERT_OK(wire, g.members[57]->encrypt(id("hi all")));
  ASSERT_OK(text, g.members[99]->decrypt_from(wire, g.ids[57]));
  EXPECT_TRUE(text == id("hi all"));
  ASSERT_OK(saved, g.members[0]->save_checkpoint());
  EXPECT_TRUE(saved.size() < limits::kGroupCheckpointMax);
  auto again = DmMlsSession::create_group(kGroup, g.ids[0]).take();
  EXPECT_TRUE(again->restore_group_checkpoint(saved, as_bytes(g.roster_without(0))));
  ASSERT_OK(back, again->decrypt_from(wire, g.ids[57]));
}

DMC_TEST(limits_at_both_edges) {
  Pair p = make_pair();
  EXPECT_ERROR(p.a->encrypt({}), "invalid_message_length");
  EXPECT_ERROR(p.a->encrypt(Bytes(limits::kPlaintextMax + 1)), "invalid_message_length");
  EXPECT_ERROR(p.a->decrypt(Bytes(limits::kMessageMax + 1)), "invalid_ciphertext");
  EXPECT_ERROR(p.a->decrypt(Bytes(100)), "invalid_ciphertext");
  EXPECT_ERROR(p.a->verification_code({}), "invalid_dm_verification_context");
  EXPECT_ERROR(p.a->verification_code(Bytes(limits::kContextMax + 1)), "invalid_dm_verification_context");
  EXPECT_TRUE(p.a->verification_code(Bytes(limits::kContextMax)));

  auto c = DmMlsSession::create_pair(kGroup, id("carol"), id("dave")).take();
  auto d = DmMlsSession::create_pair(kGroup, id("dave"), id("carol")).take();
  ASSERT_OK(kp, d->key_package());
  // A KeyPackage of exactly 8,192 bytes is read (and fails as unreadable), one more is refused unread.
  Bytes big(limits::kKeyPackageMax, 0);
  EXPECT_ERROR(c->start(big, d->signing_public_key()), "invalid_key_package");
  big.push_back(0);
  EXPECT_ERROR(c->start(big, d->signing_public_key()), "invalid_key_package");
  EXPECT_ERROR(c->join(Bytes(limits::kPairWelcomeMax + 1), d->signing_public_key()), "invalid_welcome");
}

DMC_TEST(error_table) {
  Bytes key(32, 7);
  auto pair = [] { return DmMlsSession::create_pair(kGroup, id("alice"), id("bob")).take(); };
  auto group = [] { return DmMlsSession::create_group(kGroup, id("alice")).take(); };
  EXPECT_ERROR(DmMlsSession::create_pair(Bytes(15), id("a"), id("b")), "invalid_session_identity");
  EXPECT_ERROR(DmMlsSession::create_pair(kGroup, id("a"), id("a")), "invalid_session_identity");
  EXPECT_ERROR(DmMlsSession::create_pair(kGroup, Bytes(129, 1), id("b")), "invalid_session_identity");
  EXPECT_TRUE(DmMlsSession::create_pair(kGroup, Bytes(128, 1), id("b")));
  EXPECT_ERROR(DmMlsSession::create_pair(kGroup, {}, id("b")), "invalid_session_identity");
  EXPECT_ERROR(DmMlsSession::create_group(Bytes(17), id("a")), "invalid_group_identity");
  EXPECT_ERROR(DmMlsSession::create_group(kGroup, {}), "invalid_group_identity");

  EXPECT_ERROR(pair()->start_group(as_bytes("[]")), "not_a_group_session");
  EXPECT_ERROR(pair()->join_group({}, as_bytes("[]")), "not_a_group_session");
  EXPECT_ERROR(pair()->decrypt_from({}, id("b")), "not_a_group_session");
  EXPECT_ERROR(pair()->restore_group_checkpoint({}, as_bytes("[]")), "not_a_group_session");
  EXPECT_ERROR(group()->start({}, key), "group_roster_required");
  EXPECT_ERROR(group()->join({}, key), "group_roster_required");
  EXPECT_ERROR(group()->decrypt({}), "group_sender_required");
  EXPECT_ERROR(pair()->encrypt(id("x")), "session_not_initialized");
  EXPECT_ERROR(pair()->decrypt(id("x")), "session_not_initialized");
  EXPECT_ERROR(group()->decrypt_from(id("x"), id("b")), "session_not_initialized");
  EXPECT_ERROR(pair()->verification_code(id("x")), "session_not_initialized");

  Pair p = make_pair();
  ASSERT_OK(kp, DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take()->key_package());
  EXPECT_ERROR(p.a->start(kp, key), "session_already_initialized");
  EXPECT_ERROR(p.b->join(kp, key), "session_already_initialized");

  // Wrong peer credential or signing key in a KeyPackage, and in a Welcome.
  auto bob = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
  auto mallory = DmMlsSession::create_pair(kGroup, id("mallory"), id("alice")).take();
  ASSERT_OK(bob_kp, bob->key_package());
  ASSERT_OK(mallory_kp, mallory->key_package());
  EXPECT_ERROR(pair()->start(bob_kp, key), "unexpected_peer_credential");
  EXPECT_ERROR(pair()->start(mallory_kp, mallory->signing_public_key()), "unexpected_peer_credential");
  Bytes tampered = bob_kp;
  tampered[tampered.size() - 1] ^= 1;
  EXPECT_ERROR(pair()->start(tampered, bob->signing_public_key()), "invalid_key_package");
  auto alice = pair();
  ASSERT_OK(welcome, alice->start(bob_kp, bob->signing_public_key()));
  EXPECT_ERROR(bob->join(welcome, key), "unexpected_peer_credential");
  auto other_group = DmMlsSession::create_pair(check::hex("00000000000000000000000000000001"), id("bob"), id("alice")).take();
  EXPECT_ERROR(other_group->join(welcome, alice->signing_public_key()), "invalid_welcome");
  EXPECT_ERROR(mallory->join(welcome, alice->signing_public_key()), "invalid_welcome");
  Bytes broken = welcome;
  broken[broken.size() - 5] ^= 1;
  EXPECT_ERROR(bob->join(broken, alice->signing_public_key()), "invalid_welcome");
  EXPECT_TRUE(bob->join(welcome, alice->signing_public_key()));

  // A Welcome of another group id: made by a creator whose session names another group.
  auto bob2 = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
  auto alice2 = DmMlsSession::create_pair(check::hex("00000000000000000000000000000001"), id("alice"), id("bob")).take();
  ASSERT_OK(bob2_kp, bob2->key_package());
  ASSERT_OK(welcome2, alice2->start(bob2_kp, bob2->signing_public_key()));
  EXPECT_ERROR(bob2->join(welcome2, alice2->signing_public_key()), "unexpected_group");
}

DMC_TEST(group_error_table) {
  GroupOf g = make_group(3);
  auto coordinator = DmMlsSession::create_group(kGroup, id("coord")).take();
  auto member = DmMlsSession::create_group(kGroup, id("m1")).take();
  ASSERT_OK(kp, member->key_package());
  std::string real_peer = peer_json(id("m1"), member->signing_public_key());
  std::string wrong_key = peer_json(id("m1"), Bytes(32, 9));
  std::string wrong_id = peer_json(id("m2"), member->signing_public_key());
  auto offer = [&](const std::string& peer) { return "[{\"peer\":" + peer + ",\"key_package\":" + bytes_json(kp) + "}]"; };
  EXPECT_ERROR(coordinator->start_group(as_bytes(offer(wrong_key))), "unexpected_peer_credential");
  EXPECT_ERROR(coordinator->start_group(as_bytes(offer(wrong_id))), "unexpected_peer_credential");
  Bytes bad_kp = kp;
  bad_kp.back() ^= 1;
  EXPECT_ERROR(coordinator->start_group(as_bytes("[{\"peer\":" + real_peer + ",\"key_package\":" + bytes_json(bad_kp) + "}]")),
               "group_commit_failed");
  struct Case {
    const char* json;
  } const bad_offers[] = {
      {""}, {"[]"}, {"{}"}, {"[{}]"}, {"[1]"}, {"[{\"peer\":1,\"key_package\":[1]}]"},
      {"[{\"peer\":{\"credential\":[1],\"signing_key\":[1]},\"key_package\":[1]}]"},
      {"[{\"peer\":{\"credential\":[256],\"signing_key\":[]},\"key_package\":[1]}]"},
  };
  for (const Case& c : bad_offers) EXPECT_ERROR(coordinator->start_group(as_bytes(c.json)), "invalid_group_offers");
  EXPECT_ERROR(coordinator->start_group(as_bytes(offer(real_peer).substr(0, 20))), "invalid_group_offers");
  std::string twice = offer(real_peer);
  twice = twice.substr(0, twice.size() - 1) + "," + twice.substr(1);
  EXPECT_ERROR(coordinator->start_group(as_bytes(twice)), "invalid_group_offers");
  EXPECT_ERROR(coordinator->start_group(Bytes(limits::kOffersBytes + 1, ' ')), "invalid_group_offers");

  // Rosters: shape, byte values, counts, duplicates, this member, size.
  std::string k = bytes_json(Bytes(32, 1));
  auto entry = [&](int i) { return "{\"credential\":[" + std::to_string(i / 200 + 1) + "," + std::to_string(i % 200) + "],\"signing_key\":" + k + "}"; };
  std::string r99 = "[", r100 = "[";
  for (int i = 0; i < 100; ++i) {
    if (i < 99) r99 += (i ? "," : "") + entry(i);
    r100 += (i ? "," : "") + entry(i);
  }
  r99 += "]";
  r100 += "]";
  auto fresh = [&] { return DmMlsSession::create_group(kGroup, id("m1")).take(); };
  const std::string bad_rosters[] = {
      "[]", "[{\"credential\":[1]}]", "[{\"credential\":[],\"signing_key\":" + k + "}]",
      "[{\"credential\":[1.0],\"signing_key\":" + k + "}]", "[{\"credential\":[\"1\"],\"signing_key\":" + k + "}]",
      "[{\"credential\":[01],\"signing_key\":" + k + "}]", "[" + entry(1) + "," + entry(1) + "]",
      "[" + peer_json(id("m1"), Bytes(32, 2)) + "]", r100, "[" + entry(1) + "] x",
  };
  for (const std::string& r : bad_rosters) EXPECT_ERROR(fresh()->join_group({}, as_bytes(r)), "invalid_group_roster");
  EXPECT_ERROR(fresh()->join_group({}, as_bytes(r99)), "invalid_welcome");
  // At the byte limit the roster is read (and the empty Welcome refused); one byte more is not.
  std::string r99_full = r99 + std::string(limits::kRosterBytes - r99.size(), ' ');
  EXPECT_ERROR(fresh()->join_group({}, as_bytes(r99_full)), "invalid_welcome");
  EXPECT_ERROR(fresh()->join_group({}, as_bytes(r99_full + " ")), "invalid_group_roster");
  EXPECT_ERROR(fresh()->join_group({}, Bytes(limits::kRosterBytes + 1, ' ')), "invalid_group_roster");

  // Offers: 99 entries at the byte limit are read (their KeyPackages then fail to add); 100
  // entries, or one byte more, are refused before any KeyPackage is looked at.
  std::string o99 = "[", o100 = "[";
  for (int i = 0; i < 100; ++i) {
    std::string o = "{\"peer\":" + entry(i) + ",\"key_package\":[1]}";
    if (i < 99) o99 += (i ? "," : "") + o;
    o100 += (i ? "," : "") + o;
  }
  o99 += "]";
  o100 += "]";
  std::string o99_full = o99 + std::string(limits::kOffersBytes - o99.size(), ' ');
  EXPECT_ERROR(coordinator->start_group(as_bytes(o99_full)), "group_commit_failed");
  EXPECT_ERROR(coordinator->start_group(as_bytes(o99_full + " ")), "invalid_group_offers");
  EXPECT_ERROR(coordinator->start_group(as_bytes(o100)), "invalid_group_offers");

  // A Welcome whose members differ from the roster.
  auto m = DmMlsSession::create_group(kGroup, id("joiner")).take();
  ASSERT_OK(m_kp, m->key_package());
  auto c = DmMlsSession::create_group(kGroup, id("coord")).take();
  ASSERT_OK(welcome, c->start_group(as_bytes("[{\"peer\":" + peer_json(id("joiner"), m->signing_public_key()) +
                                             ",\"key_package\":" + bytes_json(m_kp) + "}]")));
  EXPECT_ERROR(m->join_group(welcome, as_bytes("[" + peer_json(id("coord"), Bytes(32, 3)) + "]")),
               "unexpected_peer_credential");
  EXPECT_ERROR(m->join_group(welcome, as_bytes("[" + peer_json(id("other"), c->signing_public_key()) + "]")),
               "unexpected_group");
  EXPECT_ERROR(m->join_group(welcome, as_bytes("[" + peer_json(id("coord"), c->signing_public_key()) + "," +
                                              peer_json(id("other"), Bytes(32, 4)) + "]")),
               "unexpected_group");
  EXPECT_TRUE(m->join_group(welcome, as_bytes("[" + peer_json(id("coord"), c->signing_public_key()) + "]")));
  EXPECT_ERROR(m->join_group(welcome, as_bytes("[" + peer_json(id("coord"), c->signing_public_key()) + "]")),
               "session_already_initialized");
  EXPECT_ERROR(g.members[0]->start_group(as_bytes(offer(real_peer))), "session_already_initialized");
}

DMC_TEST(failing_primitives_give_their_codes) {
  fail_next_for_testing("signing_key");
  EXPECT_ERROR(DmMlsSession::create_pair(kGroup, id("a"), id("b")), "signing_key_creation_failed");
  fail_next_for_testing("signing_key");
  EXPECT_ERROR(DmMlsSession::create_group(kGroup, id("a")), "signing_key_creation_failed");
  auto b = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
  fail_next_for_testing("key_package");
  EXPECT_ERROR(b->key_package(), "key_package_creation_failed");
  fail_next_for_testing("encoding");
  EXPECT_ERROR(b->key_package(), "encoding_failed");
  ASSERT_OK(kp, b->key_package());
  struct Step {
    const char* step;
    const char* code;
  } const steps[] = {{"group_creation", "group_creation_failed"}, {"welcome", "welcome_creation_failed"},
                     {"key_package", "key_package_creation_failed"}, {"encoding", "encoding_failed"}};
  for (const Step& s : steps) {
    auto a = DmMlsSession::create_pair(kGroup, id("alice"), id("bob")).take();
    fail_next_for_testing(s.step);
    EXPECT_ERROR(a->start(kp, b->signing_public_key()), s.code);
  }
  // The same steps of start_group, each before any group is kept.
  auto member = DmMlsSession::create_group(kGroup, id("m1")).take();
  ASSERT_OK(member_kp, member->key_package());
  std::string offers = "[{\"peer\":" + peer_json(id("m1"), member->signing_public_key()) +
                       ",\"key_package\":" + bytes_json(member_kp) + "}]";
  for (const Step& s : steps) {
    auto c = DmMlsSession::create_group(kGroup, id("coord")).take();
    fail_next_for_testing(s.step);
    EXPECT_ERROR(c->start_group(as_bytes(offers)), s.code);
    EXPECT_ERROR(c->encrypt(id("x")), "session_not_initialized");
    EXPECT_TRUE(c->start_group(as_bytes(offers)));
  }
  Pair p = make_pair();
  fail_next_for_testing("encoding");
  EXPECT_ERROR(p.a->encrypt(id("x")), "encoding_failed");
  fail_next_for_testing("checkpoint_size");
  EXPECT_ERROR(p.a->save_checkpoint(), "dm_checkpoint_too_large");
  fail_next_for_testing("encryption");
  EXPECT_ERROR(p.a->encrypt(id("x")), "encryption_failed");
  fail_next_for_testing("encoding");
  EXPECT_ERROR(p.a->save_checkpoint(), "encoding_failed");
  fail_next_for_testing("exporter");
  EXPECT_ERROR(p.a->verification_code(id("x")), "dm_verification_code_unavailable");
  ASSERT_OK(still, p.a->encrypt(id("x")));
  ASSERT_OK(text, p.b->decrypt(still));
}
