// The deletion schedule of the secret tree: what a checkpoint holds after messages were read, and
// checkpoints of the earlier form (which kept the epoch's encryption secret) read and rewritten.
// Natively and in WebAssembly under node.
#include <algorithm>

#include "../src/key_schedule.h"
#include "../src/session.h"
#include "check.h"

using namespace dmc;
using check::hex;

namespace {

Bytes id(std::string_view s) { return to_bytes(s); }
bool contains(ByteView haystack, ByteView needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}
const Bytes kGroup = hex("0f1e2d3c4b5a49788796a5b4c3d2e1f0");

// Written by the earlier form for the pair alice → bob of group kGroup: bob's checkpoint after
// reading m1 ("m1"), alice's m1 and the m2 ("m2") she sent after it, and that epoch's encryption secret.
const Bytes kLegacyCheckpoint = hex(
    "5456444d434b50540101100f1e2d3c4b5a49788796a5b4c3d2e1f003626f6205616c6963652060bedbd70db909bf0263"
    "c0439e4f8e17cc6a757cc640b8360ff68b6535ab5764203d5daf3f6cf5038b918c3f816f176057bc337a041f735457fe"
    "d3b6f5fa93356d000100010001100f1e2d3c4b5a49788796a5b4c3d2e1f0000000000000000120ddd83935bdef1bb14a"
    "ce8b638a6a92e77a631c7b2add837e13df52f5398faa2520556df672ddb14412776e17425870358e9713b47ee59623c0"
    "9863924c69c415d300415501012006e7705e88191647a19cd4e873c5f7e1abe415f03fb91e230edd287a972432062060"
    "bedbd70db909bf0263c0439e4f8e17cc6a757cc640b8360ff68b6535ab5764000105616c696365020001020001000002"
    "000101000000006b2d8cea000000006ba441fa004040769631d4182192cca78a7def8439ce89f2bc19146f1f7875a9cc"
    "813b9c06af3672a7aacef089d4bed780e9085e0e3c5d9264dbbc6746021c50d5f89ab27f0c0c00010120e06ad4e4dac0"
    "2433ed4aa9b5681379237c195a75125d31ff758ec213c4e3651f20df57e5fb6cad241fbbbc820437bf5903567339e897"
    "46542b41750f531eb0d3c4000103626f62020001020001000002000101000000006b2d8cea000000006ba441fa004040"
    "aae2fb0486f08c4a338b94b500315a66c325a6fb8ccf514d3c4c532404d46952d8817e9f84660b9f1c209c03433816a1"
    "40327a852e5a483f3b7480cf03ca3f020000000100000000203d5daf3f6cf5038b918c3f816f176057bc337a041f7354"
    "57fed3b6f5fa93356d000000010000000220be2ecdd180eca2ccc255dfdbe22353a0a5c1279fba548fb14710e4fd8b6f"
    "6a3520d329ad90df944dac240e06b781b2ac1bfeb6a387ce64ddfb9a37c7f4b8cf72462078d66fe01e4547e1efb98c0a"
    "51e9831d755b060a62f0a9a80ee32622f05d38a6203f045001f823dc867f6fe1c170b4643a4c2cdde1faafb754529226"
    "5ad55921c1207bf96c7cb57e380f393bd97f461ae143932bb2b7b89e1020fc2f24268fe3c89e201fa86dd66f5390c64d"
    "b5358d0bcf8d8b60eada0a16382b1df14f6edc1cde8a4020e5d6690f7cc50323e89b2644046c2d57534c662d59289a56"
    "ef34e5e36273e3fb2024ef2fc1ac5a2e35c673203070204224a5b663c70f266064d889339e11910df500000002000000"
    "00000000010000000000000001208604f6c75a0e6207001ff33769ec3815885f054f49bdc7254cc58e3830e73b720000"
    "0000bb856564ff80777cb27427c3ea670d1115eb5b30c1573f78b0825082bc4c1f25");
const Bytes kM1 = hex(
    "00010002100f1e2d3c4b5a49788796a5b4c3d2e1f0000000000000000101001c461d2034ab959f0cf563b9426a9c4148"
    "0a75c8b26d9e87ff45caebf84055a166ad6f75e8031eb6f0d27a463218002947a45ffc7399b1446f791095cd442908f9"
    "c6ef00fae05f54bd4b8ca1db0993715465d77941c478bbf35b53997cac6fd62122f7f2376eed3f085dbc7f3a029c82e2"
    "e0fa04");
const Bytes kM2 = hex(
    "00010002100f1e2d3c4b5a49788796a5b4c3d2e1f0000000000000000101001cb883aa817793b892b895f1d31160f160"
    "0b2bfda17a5767d4901986a740556c7ecace90f0367b791d7d258453ee47f8bfce7c40780f930466cb20aacfd193d804"
    "74e422168bd3a121bc82f39f300d4806a4ab32101501673d284ee5170b34e0e33f3a3b9729e997cf0e81384d78d6d2ee"
    "70d44c");
const Bytes kEncryptionSecret = hex("24ef2fc1ac5a2e35c673203070204224a5b663c70f266064d889339e11910df5");

Bytes tree_state(const mls::SecretTree& tree) {
  codec::Writer w;
  tree.write_state(w);
  return w.take().take();
}

}  // namespace

DMC_TEST(secret_tree_keeps_no_spent_secret) {
  const Bytes encryption(32, 0x11);
  mls::SecretTree tree(encryption, 4);
  // Made but unused: the encryption secret is already gone.
  EXPECT_TRUE(!contains(tree_state(tree), encryption));
  ASSERT_OK(m1, tree.consume(0, false, 0));
  ASSERT_OK(m2, tree.consume(0, false, 1));
  const Bytes saved = tree_state(tree);
  ASSERT_OK(left, mls::expand_with_label(encryption, "tree", as_bytes("left"), mls::kNh));
  ASSERT_OK(leaf0, mls::expand_with_label(left, "tree", as_bytes("left"), mls::kNh));
  for (const Bytes* spent : std::initializer_list<const Bytes*>{&encryption, &left, &leaf0, &m1.key, &m1.nonce, &m2.key, &m2.nonce})
    EXPECT_TRUE(!contains(saved, *spent));

  // Restored, the tree derives neither spent generation again, by either way in, and goes on.
  mls::SecretTree again;
  codec::Reader r(saved);
  EXPECT_TRUE(mls::SecretTree::read_state(r, again) && r.finish());
  EXPECT_ERROR(again.consume(0, false, 0), "generation_already_used");
  EXPECT_ERROR(again.key(0, false, 1), "generation_already_used");
  mls::SecretTree fresh(encryption, 4);
  ASSERT_OK(expected, fresh.key(0, false, 2));
  ASSERT_OK(m3, again.consume(0, false, 2));
  EXPECT_TRUE(m3.key == expected.key && m3.nonce == expected.nonce);
  // Another leaf still derives from what is held.
  ASSERT_OK(other, again.consume(3, false, 0));
  ASSERT_OK(other_expected, fresh.key(3, false, 0));
  EXPECT_TRUE(other.key == other_expected.key);
}

DMC_TEST(legacy_checkpoint_read_once_and_rewritten_without_the_encryption_secret) {
  // The fixture is what the earlier form wrote: it holds the secret, so the probe below can see it.
  EXPECT_TRUE(contains(kLegacyCheckpoint, kEncryptionSecret));
  EXPECT_TRUE(kLegacyCheckpoint[8] == 1);  // the version byte, after the magic
  auto b = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
  EXPECT_TRUE(b->restore_checkpoint(kLegacyCheckpoint));
  ASSERT_OK(saved, b->save_checkpoint());
  EXPECT_TRUE(saved[8] == 2);
  EXPECT_TRUE(!contains(saved, kEncryptionSecret));
  ASSERT_OK(m2, b->decrypt(kM2));
  EXPECT_TRUE(m2 == id("m2"));
  ASSERT_OK(after, b->save_checkpoint());
  EXPECT_TRUE(!contains(after, kEncryptionSecret));
  // From the checkpoint after m2, neither message reads again.
  for (const Bytes* wire : {&kM1, &kM2}) {
    auto again = DmMlsSession::create_pair(kGroup, id("bob"), id("alice")).take();
    EXPECT_TRUE(again->restore_checkpoint(after));
    EXPECT_ERROR(again->decrypt(*wire), "decryption_failed");
  }
}
