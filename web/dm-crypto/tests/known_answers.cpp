// Known answers of the primitives and HPKE, run natively and in WebAssembly under node.
#include "../src/hpke.h"
#include "../src/primitives.h"
#include "check.h"

using namespace dmc;
using check::hex;

// RFC 7748, 5.2 and 6.1.
DMC_TEST(x25519_rfc7748) {
  ASSERT_OK(out, prim::x25519(hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                              hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")));
  EXPECT_HEX(out, "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  Bytes nine(32);
  nine[0] = 9;
  ASSERT_OK(once, prim::x25519(nine, nine));
  EXPECT_HEX(once, "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");

  Bytes alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  Bytes bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  ASSERT_OK(alice_pub, prim::x25519_public(alice));
  ASSERT_OK(bob_pub, prim::x25519_public(bob));
  EXPECT_HEX(alice_pub, "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_HEX(bob_pub, "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  ASSERT_OK(k1, prim::x25519(alice, bob_pub));
  ASSERT_OK(k2, prim::x25519(bob, alice_pub));
  EXPECT_HEX(k1, "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_TRUE(k1 == k2);
}

DMC_TEST(x25519_refuses_small_order_points) {
  Bytes alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  Bytes zero(32), one(32);
  one[0] = 1;
  EXPECT_ERROR(prim::x25519(alice, zero), "x25519_small_order_point");
  EXPECT_ERROR(prim::x25519(alice, one), "x25519_small_order_point");
  EXPECT_ERROR(prim::x25519(alice, Bytes(31)), "invalid_x25519_public_key");
}

// RFC 8032, 7.1 tests 1 to 3.
DMC_TEST(ed25519_rfc8032) {
  struct Case {
    const char *seed, *pub, *msg, *sig;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    ASSERT_OK(pub, prim::ed25519_public(hex(c.seed)));
    EXPECT_HEX(pub, c.pub);
    ASSERT_OK(sig, prim::ed25519_sign(hex(c.seed), hex(c.msg)));
    EXPECT_HEX(sig, c.sig);
    EXPECT_TRUE(prim::ed25519_verify(pub, hex(c.msg), sig));
    sig[5] ^= 1;
    EXPECT_TRUE(!prim::ed25519_verify(pub, hex(c.msg), sig));
  }
}

// SHA-256 (FIPS 180-2 examples) and RFC 4231 test cases 1, 2, 3 and 6.
DMC_TEST(sha256_and_hmac_rfc4231) {
  EXPECT_HEX(prim::sha256({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_HEX(prim::sha256(as_bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_HEX(prim::hmac_sha256(Bytes(20, 0x0b), as_bytes("Hi There")),
             "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_HEX(prim::hmac_sha256(as_bytes("Jefe"), as_bytes("what do ya want for nothing?")),
             "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_HEX(prim::hmac_sha256(Bytes(20, 0xaa), Bytes(50, 0xdd)),
             "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
  EXPECT_HEX(prim::hmac_sha256(Bytes(131, 0xaa), as_bytes("Test Using Larger Than Block-Size Key - Hash Key First")),
             "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// RFC 5869, A.1 and A.3.
DMC_TEST(hkdf_rfc5869) {
  Bytes prk = prim::hkdf_extract(hex("000102030405060708090a0b0c"), Bytes(22, 0x0b));
  EXPECT_HEX(prk, "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
  ASSERT_OK(okm, prim::hkdf_expand(prk, hex("f0f1f2f3f4f5f6f7f8f9"), 42));
  EXPECT_HEX(okm, "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  Bytes prk3 = prim::hkdf_extract({}, Bytes(22, 0x0b));
  EXPECT_HEX(prk3, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
  ASSERT_OK(okm3, prim::hkdf_expand(prk3, {}, 42));
  EXPECT_HEX(okm3, "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_ERROR(prim::hkdf_expand(prk3, {}, 255 * 32 + 1), "hkdf_length_too_large");
}

// AES-128-GCM test cases 1, 2 and 4 of McGrew and Viega's GCM paper (4 with additional data).
DMC_TEST(aes128gcm_known_answers) {
  struct Case {
    const char *key, *iv, *pt, *aad, *ct_tag;
  } cases[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
       "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091"
       "5bc94fbc3221a5db94fae95ae7121a47"},
  };
  for (const Case& c : cases) {
    ASSERT_OK(ct, prim::aes128gcm_seal(hex(c.key), hex(c.iv), hex(c.aad), hex(c.pt)));
    EXPECT_HEX(ct, c.ct_tag);
    ASSERT_OK(pt, prim::aes128gcm_open(hex(c.key), hex(c.iv), hex(c.aad), ct));
    EXPECT_HEX(pt, c.pt);
    ct.back() ^= 0x80;
    EXPECT_ERROR(prim::aes128gcm_open(hex(c.key), hex(c.iv), hex(c.aad), ct), "aead_authentication_failed");
  }
  EXPECT_ERROR(prim::aes128gcm_open(Bytes(16), Bytes(12), {}, Bytes(15)), "aead_ciphertext_too_short");
}

DMC_TEST(constant_time_compare_and_random) {
  EXPECT_TRUE(prim::equal_constant_time(hex("0102"), hex("0102")));
  EXPECT_TRUE(!prim::equal_constant_time(hex("0102"), hex("0103")));
  EXPECT_TRUE(!prim::equal_constant_time(hex("0102"), hex("010200")));
  ASSERT_OK(a, prim::random_bytes(600));
  ASSERT_OK(b, prim::random_bytes(600));
  EXPECT_TRUE(a.size() == 600 && a != b);
}

// RFC 9180, A.1.1: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, AES-128-GCM, base mode.
DMC_TEST(hpke_rfc9180_a11) {
  Bytes info = hex("4f6465206f6e2061204772656369616e2055726e");
  ASSERT_OK(eph, hpke::derive_key_pair(hex("7268600d403fce431561aef583ee1613527cff655c1343f29812e66706df3234")));
  EXPECT_HEX(eph.private_key, "52c4a758a802cd8b936eceea314432798d5baf2d7e9235dc084ab1b9cfa2f736");
  EXPECT_HEX(eph.public_key, "37fda3567bdbd628e88668c3c8d7e97d1d1253b6d4ea6d44c150f741f1bf4431");
  ASSERT_OK(rcpt, hpke::derive_key_pair(hex("6db9df30aa07dd42ee5e8181afdb977e538f5e1fec8a06223f33f7013e525037")));
  EXPECT_HEX(rcpt.private_key, "4612c550263fc8ad58375df3f557aac531d26850903e55a9f23f21d8534e8ac8");
  EXPECT_HEX(rcpt.public_key, "3948cfe0ad1ddb695d780e59077195da6c56506b027329794ab02bca80815c4d");
  ASSERT_OK(ctx, hpke::sender_context(eph, rcpt.public_key, info));
  EXPECT_HEX(ctx.shared_secret, "fe0e18c9f024ce43799ae393c7e8fe8fce9d218875e8227b0187c04e7d2ea1fc");
  EXPECT_HEX(ctx.key, "4531685d41d65f03dc48f6b8302c05b0");
  EXPECT_HEX(ctx.base_nonce, "56d890e5accaaf011cff4b7d");
  EXPECT_HEX(ctx.exporter_secret, "45ff1c2e220db587171952c0592d5f5ebe103f1561a2614e38f2ffd47e99e3f8");
  Bytes pt = hex("4265617574792069732074727574682c20747275746820626561757479");
  Bytes aad = hex("436f756e742d30");
  ASSERT_OK(sealed, hpke::seal_with_ephemeral(eph, rcpt.public_key, info, aad, pt));
  EXPECT_HEX(sealed.enc, "37fda3567bdbd628e88668c3c8d7e97d1d1253b6d4ea6d44c150f741f1bf4431");
  EXPECT_HEX(sealed.ciphertext,
             "f938558b5d72f1a23810b4be2ab4f84331acc02fc97babc53a52ae8218a355a96d8770ac83d07bea87e13c512a");
  ASSERT_OK(opened, hpke::open(sealed.enc, rcpt.private_key, info, aad, sealed.ciphertext));
  EXPECT_TRUE(opened == pt);
}

DMC_TEST(hpke_round_trip_and_wrong_tag) {
  ASSERT_OK(rcpt, hpke::generate_key_pair());
  Bytes pt = to_bytes("fresh message");
  ASSERT_OK(sealed, hpke::seal(rcpt.public_key, as_bytes("info"), as_bytes("aad"), pt));
  ASSERT_OK(opened, hpke::open(sealed.enc, rcpt.private_key, as_bytes("info"), as_bytes("aad"), sealed.ciphertext));
  EXPECT_TRUE(opened == pt);
  EXPECT_ERROR(hpke::open(sealed.enc, rcpt.private_key, as_bytes("other"), as_bytes("aad"), sealed.ciphertext),
               "hpke_open_failed");
  sealed.ciphertext[0] ^= 1;
  EXPECT_ERROR(hpke::open(sealed.enc, rcpt.private_key, as_bytes("info"), as_bytes("aad"), sealed.ciphertext),
               "hpke_open_failed");
}
