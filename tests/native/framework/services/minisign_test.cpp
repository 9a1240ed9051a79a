// Update package signatures: made with Debian's minisign 0.11 (keys without a password) over the
// 22 bytes "tuvimo update package\n".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/services/updater/minisign.h"

namespace mu = tuvimo::framework::services::updater;

namespace {

const std::string kKeyA =
    "untrusted comment: minisign public key 41F09B7B23910B2C\n"
    "RWQsC5Eje5vwQREwpDaAp2Dht5jFPuhnZs03DgXPp1ImFcIZFZlSTqg0\n";
// The configuration's form of key A: base64 of the whole file.
const std::string kKeyABase64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDFGMDlCN0IyMzkxMEIyQwpSV1FzQzVFamU1dndRUkV3cERhQXAy"
    "RGh0NWpGUHVoblpzMDNEZ1hQcDFJbUZjSVpGWmxTVHFnMAo=";

const std::string kSigA =
    "untrusted comment: signature from minisign secret key\n"
    "RUQsC5Eje5vwQbneQZz31B+Lko/Ed7N0ElrgDg+tBHrGPtBcvBPfIP2pebhkAT70zH25ZM9y1e+uZ7XbmnUCKh2iofJTd8J/+A8=\n"
    "trusted comment: timestamp:1700000000\tfile:data.bin\n"
    "7+KJ/i56XGOWfHKK7fc9Ohfhl4n6EsHJGdOlX0BAfA+9ecrPvoCuzWI/bMxx+ExvfQmCfBWB8ner7Xp+15VMCA==\n";
const std::string kSigB =
    "untrusted comment: signature from minisign secret key\n"
    "RUQcosDYnEe70TSi1X387k9autfQQNPybPostW90QQEUYgZr4+qDIUcxq7oZD9KRD7AvGqTmA4fznbwTBJQYGAWQK1rnyWKffgw=\n"
    "trusted comment: timestamp:1700000000\tfile:data.bin\n"
    "rzA7Nt9PUC+fTIUPXTJJA+3CiMcC8RNwjwm46BBC+1h+KCa4TLk/orBCWpc8NlxjTLqXUE43B0TnASnnh9bfCQ==\n";
const std::string kLegacySigA =
    "untrusted comment: signature from minisign secret key\n"
    "RWQsC5Eje5vwQU5COklmNoSgDuxQ09QHRG9c9dtIKrq3HejGOqcTSrl2EG7KBOmueKNyV4pWqWzKpj6tvUTAGj9LMWG1iDqUNww=\n"
    "trusted comment: legacy\n"
    "t3BSSjp+Y/WiXgJUa57jbOTVjuF2bac8spJ7mHPQJ8xsCrCkVJ2AJgiqXYtdaivdJNB1UtuXHVk/lRdAN4+cAA==\n";

std::vector<std::uint8_t> data() {
  const std::string text = "tuvimo update package\n";
  return {text.begin(), text.end()};
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  text.replace(text.find(what), what.size(), with);
  return text;
}

struct Case {
  const char* name;
  std::string key;
  std::string signature;
  std::vector<std::uint8_t> data;
  std::string error;  // empty: verifies
};

}  // namespace

TEST(Minisign, VerifiesOnlyTheExactBytesSignedByTheConfiguredKey) {
  auto flipped = data();
  flipped[3] ^= 0x01;
  const std::vector<Case> cases = {
      {"good (prehashed)", kKeyA, kSigA, data(), ""},
      {"good, key in the configuration's base64 form", kKeyABase64, kSigA, data(), ""},
      {"good, legacy pure Ed25519", kKeyA, kLegacySigA, data(), ""},
      {"one flipped byte", kKeyA, kSigA, flipped, "the signature does not match the data"},
      {"one byte more", kKeyA, kSigA, [] { auto d = data(); d.push_back(0); return d; }(),
       "the signature does not match the data"},
      {"signed by another key", kKeyA, kSigB, data(),
       "the signature was made with another key (key id D1BB479CD8C0A21C, expected 41F09B7B23910B2C)"},
      {"edited trusted comment", kKeyA, replaced(kSigA, "timestamp:1700000000", "timestamp:1900000000"), data(),
       "the signature of the trusted comment does not match"},
      {"trusted comment of another signature", kKeyA, replaced(kLegacySigA, "trusted comment: legacy", "trusted comment: timestamp:1700000000\tfile:data.bin"),
       data(), "the signature of the trusted comment does not match"},
      {"three lines", kKeyA, kSigA.substr(0, kSigA.rfind("7+KJ")), data(), "invalid signature: expected four lines"},
      {"no trusted comment line", kKeyA, replaced(kSigA, "\ntrusted comment: ", "\ncomment: "), data(),
       "invalid signature: no trusted comment"},
      {"signature line not base64", kKeyA, replaced(kSigA, "RUQsC5Eje5vw", "RUQs*5Eje5vw"), data(),
       "invalid signature: the signature line is not base64"},
      {"truncated signature", kKeyA, replaced(kSigA, "d8J/+A8=", "d8J/"), data(),
       "invalid signature: wrong signature length"},
      {"not a signature at all", kKeyA, "hello", data(), "invalid signature: not a minisign signature"},
      {"empty", kKeyA, "", data(), "invalid signature: not a minisign signature"},
      {"malformed key", "untrusted comment: x\nRWQs\n", kSigA, data(), "invalid public key: wrong key length"},
  };
  for (const auto& c : cases) {
    auto result = mu::verify(c.key, c.signature, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error());
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(Minisign, ReadsTheManifestsBase64FormOfASignatureFile) {
  // Update manifests carry the .sig file base64-encoded.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char ch : kSigA) {
    bits = bits << 8 | ch;
    count += 8;
    while (count >= 6) b64 += kAlphabet[(bits >> (count -= 6)) & 63];
  }
  if (count > 0) b64 += kAlphabet[(bits << (6 - count)) & 63];
  while (b64.size() % 4) b64 += '=';
  auto sig = mu::parse_signature(b64);
  ASSERT_TRUE(sig.has_value()) << sig.error();
  EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000\tfile:data.bin");
  EXPECT_TRUE(sig->prehashed);
  EXPECT_EQ(mu::key_id_hex(sig->key_id), "41F09B7B23910B2C");
  auto key = mu::parse_public_key(kKeyA);
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(mu::verify(*key, *sig, data()).has_value());
}
