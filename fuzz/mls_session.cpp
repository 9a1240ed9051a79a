// A session of the encryption module fed a peer's hostile input at each step: a welcome to join,
// a message to decrypt, a checkpoint to restore, a roster or offers of a group. The first byte
// chooses the step.
#include "session.h"
#include "fuzz_support.h"

using namespace dmc;

namespace {

ByteView text(const char* s) { return as_bytes(s); }
const ByteView kGroup = text("fuzz-group-id-16");  // a group id is 16 bytes

// One established pair (alice started, bob joined), made once: the handshake costs far more than
// a step.
struct Pair {
  std::unique_ptr<DmMlsSession> alice, bob;
  Bytes message;  // one real message from alice, for mutations to start near
};
Pair& pair() {
  static Pair p = [] {
    Pair made;
    auto alice = DmMlsSession::create_pair(kGroup, text("alice"), text("bob"));
    auto bob = DmMlsSession::create_pair(kGroup, text("bob"), text("alice"));
    FUZZ_CHECK(alice && bob);
    made.alice = alice.take();
    made.bob = bob.take();
    auto package = made.bob->key_package();
    auto welcome = made.alice->start(*package, made.bob->signing_public_key());
    FUZZ_CHECK(welcome && made.bob->join(*welcome, made.alice->signing_public_key()));
    made.message = made.alice->encrypt(text("hello")).take();
    return made;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  Pair& p = pair();
  switch (data[0] % 6) {
    case 0: {
      auto fresh = DmMlsSession::create_pair(kGroup, text("bob"), text("alice"));
      FUZZ_CHECK(fresh);
      (void)fresh.take()->join(input, p.alice->signing_public_key());
      break;
    }
    case 1: (void)p.bob->decrypt(input); break;
    case 2: {
      // The real message with the input laid over its start.
      Bytes wire = p.message;
      for (std::size_t i = 0; i < input.size() && i < wire.size(); ++i) wire[i] ^= input[i];
      (void)p.bob->decrypt(wire);
      break;
    }
    case 3: {
      auto fresh = DmMlsSession::create_pair(kGroup, text("bob"), text("alice"));
      FUZZ_CHECK(fresh);
      (void)fresh.take()->restore_checkpoint(input);
      break;
    }
    case 4: (void)parse_roster(input); break;
    default: (void)parse_offers(input); break;
  }
  return 0;
}
