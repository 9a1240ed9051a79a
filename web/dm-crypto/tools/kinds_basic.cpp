// Vector kinds of the primitives, the codec, tree math and the key schedule.
#include "key_schedule.h"
#include "kinds.h"
#include "tree_math.h"

namespace dmc::vectors {
namespace {

// Unwraps a Result into the vector's failure.
template <class T>
T value(Vector& v, const char* what, Result<T> r) {
  if (!r) {
    v.error(std::string(what) + ": " + r.error());
    return T{};
  }
  return r.take();
}

bool check_suite(Vector& v) {
  v.expect("cipher_suite", v.number("cipher_suite"), mls::kCipherSuite);
  return !v.failed();
}

std::string label_text(Vector& v, const char* name) { return v.text(name); }

}  // namespace

void check_crypto_basics(Vector& v) {
  if (!check_suite(v)) return;
  {
    Vector c = v.sub("ref_hash");
    c.expect("out", mls::ref_hash(label_text(c, "label"), c.bytes("value")), c.bytes("out"));
  }
  {
    Vector c = v.sub("expand_with_label");
    Bytes out = value(c, "expand_with_label",
                      mls::expand_with_label(c.bytes("secret"), label_text(c, "label"), c.bytes("context"),
                                             c.number("length")));
    c.expect("out", out, c.bytes("out"));
  }
  {
    Vector c = v.sub("derive_secret");
    c.expect("out", value(c, "derive_secret", mls::derive_secret(c.bytes("secret"), label_text(c, "label"))),
             c.bytes("out"));
  }
  {
    Vector c = v.sub("derive_tree_secret");
    Bytes out = value(c, "derive_tree_secret",
                      mls::derive_tree_secret(c.bytes("secret"), label_text(c, "label"),
                                              static_cast<std::uint32_t>(c.number("generation")),
                                              c.number("length")));
    c.expect("out", out, c.bytes("out"));
  }
  {
    Vector c = v.sub("sign_with_label");
    std::string label = label_text(c, "label");
    Bytes content = c.bytes("content"), pub = c.bytes("pub");
    c.expect_true("signature: does not verify",
                  mls::verify_with_label(pub, label, content, c.bytes("signature")));
    Bytes fresh = value(c, "sign_with_label", mls::sign_with_label(c.bytes("priv"), label, content));
    c.expect_true("signature: a fresh signature does not verify", mls::verify_with_label(pub, label, content, fresh));
  }
  {
    Vector c = v.sub("encrypt_with_label");
    std::string label = label_text(c, "label");
    Bytes context = c.bytes("context"), priv = c.bytes("priv"), pub = c.bytes("pub");
    mls::HPKECiphertext ct{c.bytes("kem_output"), c.bytes("ciphertext")};
    c.expect("plaintext", value(c, "decrypt_with_label", mls::decrypt_with_label(priv, label, context, ct)),
             c.bytes("plaintext"));
    auto fresh = value(c, "encrypt_with_label", mls::encrypt_with_label(pub, label, context, c.bytes("plaintext")));
    c.expect("plaintext (fresh ciphertext)",
             value(c, "decrypt_with_label", mls::decrypt_with_label(priv, label, context, fresh)),
             c.bytes("plaintext"));
  }
}

void check_deserialization(Vector& v) {
  Bytes header = v.bytes("vlbytes_header");
  std::uint64_t length = v.number("length");
  if (v.failed()) return;
  codec::Reader r(header);
  std::uint64_t decoded = 0;
  if (!r.varint(decoded) || !r.finish()) return v.error("vlbytes_header: " + r.error());
  v.expect("length", decoded, length);
  codec::Writer w;
  w.varint(length);
  v.expect("vlbytes_header", value(v, "encode", w.take()), header);
}

void check_tree_math(Vector& v) {
  using namespace mls::tree_math;
  std::uint64_t n_leaves = v.number("n_leaves");
  if (v.failed()) return;
  if (n_leaves == 0 || n_leaves > (1u << 20) || (n_leaves & (n_leaves - 1)) != 0)
    return v.error("n_leaves: not a power of two up to 2^20");
  Index n = static_cast<Index>(n_leaves);
  Index width = node_width(n);
  v.expect("n_nodes", width, v.number("n_nodes"));
  v.expect("root", root(n), v.number("root"));
  struct {
    const char* name;
    bool (*defined)(Index x, Index n);
    Index (*op)(Index x);
  } const ops[] = {
      {"left", [](Index x, Index) { return level(x) > 0; }, left},
      {"right", [](Index x, Index) { return level(x) > 0; }, right},
      {"parent", [](Index x, Index n) { return x != root(n); }, parent},
      {"sibling", [](Index x, Index n) { return x != root(n); }, sibling},
  };
  for (const auto& op : ops) {
    const json* expected = v.field(op.name);
    if (!expected) return;
    if (!expected->is_array() || expected->size() != width) return v.error(std::string(op.name) + ": not " + std::to_string(width) + " entries");
    for (Index x = 0; x < width && !v.failed(); ++x) {
      const json& e = (*expected)[x];
      std::string field = std::string(op.name) + "[" + std::to_string(x) + "]";
      bool defined = op.defined(x, n);
      if (e.is_null() != !defined) {
        v.error(field + ": expected " + (e.is_null() ? "none" : e.dump()) + ", got " +
                (defined ? std::to_string(op.op(x)) : "none"));
      } else if (defined && (!e.is_number_unsigned() || e.get<std::uint64_t>() != op.op(x))) {
        v.error(field + ": expected " + e.dump() + ", got " + std::to_string(op.op(x)));
      }
    }
  }
}

void check_key_schedule(Vector& v) {
  if (!check_suite(v)) return;
  Bytes group_id = v.bytes("group_id");
  Bytes init_secret = v.bytes("initial_init_secret");
  std::uint64_t epoch = 0;
  for (Vector& e : v.list("epochs")) {
    if (v.failed()) return;
    mls::GroupContext gc;
    gc.group_id = group_id;
    gc.epoch = epoch++;
    gc.tree_hash = e.bytes("tree_hash");
    gc.confirmed_transcript_hash = e.bytes("confirmed_transcript_hash");
    Bytes context = value(e, "group_context", mls::encode(gc));
    e.expect("group_context", context, e.bytes("group_context"));
    if (e.failed()) return;
    auto s = value(e, "key schedule", mls::derive_epoch(init_secret, e.bytes("commit_secret"), e.bytes("psk_secret"), context));
    if (e.failed()) return;
    struct {
      const char* name;
      const Bytes& got;
    } const fields[] = {
        {"joiner_secret", s.joiner_secret},       {"welcome_secret", s.welcome_secret},
        {"init_secret", s.init_secret},           {"sender_data_secret", s.sender_data_secret},
        {"encryption_secret", s.encryption_secret}, {"exporter_secret", s.exporter_secret},
        {"epoch_authenticator", s.epoch_authenticator}, {"external_secret", s.external_secret},
        {"confirmation_key", s.confirmation_key}, {"membership_key", s.membership_key},
        {"resumption_psk", s.resumption_psk},     {"external_pub", s.external_pub},
    };
    for (const auto& f : fields) e.expect(f.name, f.got, e.bytes(f.name));
    // The exporter's label is used as the text it is written in, not as hex.
    Vector x = e.sub("exporter");
    x.expect("secret",
             value(x, "exporter", mls::mls_exporter(s.exporter_secret, to_bytes(x.text("label")), x.bytes("context"), x.number("length"))),
             x.bytes("secret"));
    init_secret = s.init_secret;
  }
}

void check_secret_tree(Vector& v) {
  if (!check_suite(v)) return;
  {
    Vector sd = v.sub("sender_data");
    auto keys = value(sd, "sender data keys", mls::sender_data_keys(sd.bytes("sender_data_secret"), sd.bytes("ciphertext")));
    sd.expect("key", keys.key, sd.bytes("key"));
    sd.expect("nonce", keys.nonce, sd.bytes("nonce"));
  }
  std::vector<Vector> leaves = v.list("leaves");
  if (v.failed()) return;
  std::uint32_t n_leaves = static_cast<std::uint32_t>(leaves.size());
  if (n_leaves == 0 || (n_leaves & (n_leaves - 1)) != 0) return v.error("leaves: not a power of two");
  mls::SecretTree tree(v.bytes("encryption_secret"), n_leaves);
  for (std::uint32_t leaf = 0; leaf < n_leaves; ++leaf) {
    Vector& l = leaves[leaf];
    for (Vector& g : l.elements()) {
      auto generation = static_cast<std::uint32_t>(g.number("generation"));
      if (v.failed()) return;
      auto hs = value(g, "handshake ratchet", tree.key(leaf, true, generation));
      auto app = value(g, "application ratchet", tree.key(leaf, false, generation));
      g.expect("handshake_key", hs.key, g.bytes("handshake_key"));
      g.expect("handshake_nonce", hs.nonce, g.bytes("handshake_nonce"));
      g.expect("application_key", app.key, g.bytes("application_key"));
      g.expect("application_nonce", app.nonce, g.bytes("application_nonce"));
    }
  }
}

void check_transcript_hashes(Vector& v) {
  if (!check_suite(v)) return;
  Bytes encoded = v.bytes("authenticated_content");
  if (v.failed()) return;
  auto content = mls::decode<mls::AuthenticatedContent>(encoded);
  if (!content) return v.error("authenticated_content: " + content.error());
  if (content->content.content_type != mls::kCommit) return v.error("authenticated_content: not a commit");
  Bytes confirmed = value(v, "confirmed transcript hash",
                          mls::confirmed_transcript_hash(v.bytes("interim_transcript_hash_before"), content->wire_format,
                                                         content->content, content->auth.signature));
  v.expect("confirmed_transcript_hash_after", confirmed, v.bytes("confirmed_transcript_hash_after"));
  v.expect("confirmation_tag (authenticated_content)", content->auth.confirmation_tag,
           mls::mac(v.bytes("confirmation_key"), confirmed));
  v.expect("interim_transcript_hash_after",
           value(v, "interim transcript hash", mls::interim_transcript_hash(confirmed, content->auth.confirmation_tag)),
           v.bytes("interim_transcript_hash_after"));
}

}  // namespace dmc::vectors
