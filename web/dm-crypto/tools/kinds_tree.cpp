// The ratchet-tree kinds: tree-validation and treekem.
#include "hpke.h"
#include "kinds.h"
#include "mls_crypto.h"
#include "primitives.h"
#include "ratchet_tree.h"

namespace dmc::vectors {
namespace {

std::optional<mls::RatchetTree> read_tree(Vector& v, const char* field) {
  Bytes encoded = v.bytes(field);
  if (v.failed()) return std::nullopt;
  auto nodes = mls::decode<mls::TreeNodes>(encoded);
  if (!nodes) return v.error(std::string(field) + ": " + nodes.error()), std::nullopt;
  auto tree = mls::RatchetTree::from_nodes(*nodes);
  if (!tree) return v.error(std::string(field) + ": " + tree.error()), std::nullopt;
  return tree.take();
}

void expect_ok(Vector& v, const char* what, const Status& s) {
  if (!s) v.error(std::string(what) + ": " + s.error());
}

struct Member {
  std::uint32_t leaf = 0;
  Bytes signature_priv;
  mls::PrivateKeys keys;
};

}  // namespace

void check_tree_validation(Vector& v) {
  if (v.number("cipher_suite") != mls::kCipherSuite) return v.error("cipher_suite: not 1");
  auto tree = read_tree(v, "tree");
  Bytes group_id = v.bytes("group_id");
  if (!tree) return;
  std::vector<Vector> hashes = v.list("tree_hashes");
  if (hashes.size() > tree->width()) return v.error("tree_hashes: more entries than nodes");
  const json* hash_list = v.field("tree_hashes");
  for (mls::Index x = 0; x < hashes.size() && !v.failed(); ++x) {
    auto h = tree->tree_hash(x);
    if (!h) return v.error("tree_hash: " + h.error());
    auto expected = from_hex((*hash_list)[x].is_string() ? (*hash_list)[x].get<std::string>() : "");
    std::string field = "tree_hashes[" + std::to_string(x) + "]";
    if (!expected) return v.error(field + ": malformed hex");
    v.expect(field.c_str(), *h, *expected);
  }
  const json* res = v.field("resolutions");
  if (!res || !res->is_array() || res->size() > tree->width()) return v.error("resolutions: not an array of nodes");
  for (mls::Index x = 0; x < res->size() && !v.failed(); ++x) {
    json got = json::array();
    for (mls::Index r : tree->resolution(x)) got.push_back(r);
    if (got != (*res)[x])
      v.error("resolutions[" + std::to_string(x) + "]: expected " + (*res)[x].dump() + ", got " + got.dump());
  }
  expect_ok(v, "parent hashes", tree->verify_parent_hashes());
  for (std::uint32_t l = 0; l < tree->n_leaves() && !v.failed(); ++l)
    if (tree->leaf(l)) expect_ok(v, "leaf signatures", tree->verify_leaf_signature(l, group_id));
}

void check_treekem(Vector& v) {
  if (v.number("cipher_suite") != mls::kCipherSuite) return v.error("cipher_suite: not 1");
  auto tree = read_tree(v, "ratchet_tree");
  Bytes group_id = v.bytes("group_id"), transcript = v.bytes("confirmed_transcript_hash");
  std::uint64_t epoch = v.number("epoch");
  if (!tree) return;
  mls::ContextMaker make_context = [&](ByteView tree_hash) -> Result<Bytes> {
    mls::GroupContext gc;
    gc.group_id = group_id;
    gc.epoch = epoch;
    gc.tree_hash = to_bytes(tree_hash);
    gc.confirmed_transcript_hash = transcript;
    return mls::encode(gc);
  };

  // The private leaves agree with the tree.
  std::vector<Member> members;
  for (Vector& p : v.list("leaves_private")) {
    Member m;
    m.leaf = static_cast<std::uint32_t>(p.number("index"));
    m.signature_priv = p.bytes("signature_priv");
    Bytes encryption_priv = p.bytes("encryption_priv");
    if (v.failed()) return;
    const mls::LeafNode* leaf = tree->leaf(m.leaf);
    if (!leaf) return p.error("index: a blank leaf");
    auto pub = prim::x25519_public(encryption_priv);
    p.expect("encryption_priv (its public key)", pub ? *pub : Bytes{}, leaf->encryption_key);
    m.keys.by_node[mls::tree_math::leaf_node(m.leaf)] = encryption_priv;
    for (Vector& ps : p.list("path_secrets")) {
      auto node = static_cast<mls::Index>(ps.number("node"));
      Bytes secret = ps.bytes("path_secret");
      if (v.failed()) return;
      if (node >= tree->width() || !tree->node(node) || tree->node(node)->type != mls::kParentNode)
        return ps.error("node: not a parent node of the tree");
      auto keys = mls::node_keys(secret);
      if (!keys) return ps.error("path_secret: " + keys.error());
      ps.expect("path_secret (its public key)", keys->public_key, tree->node(node)->parent.encryption_key);
      m.keys.by_node[node] = keys->private_key;
    }
    members.push_back(std::move(m));
  }

  for (Vector& u : v.list("update_paths")) {
    auto sender = static_cast<std::uint32_t>(u.number("sender"));
    Bytes encoded = u.bytes("update_path"), commit_secret = u.bytes("commit_secret"),
          tree_hash_after = u.bytes("tree_hash_after");
    const json* secrets = u.field("path_secrets");
    if (v.failed()) return;
    auto path = mls::decode<mls::UpdatePath>(encoded);
    if (!path) return u.error("update_path: " + path.error());
    if (sender >= tree->n_leaves()) return u.error("sender: outside the tree");

    // The merged tree: its parent hashes and hash.
    {
      mls::RatchetTree merged = *tree;
      mls::Node leaf;
      leaf.leaf = path->leaf_node;
      merged.node(mls::tree_math::leaf_node(sender)) = leaf;
      std::vector<Bytes> keys;
      for (const auto& n : path->nodes) keys.push_back(n.encryption_key);
      auto leaf_hash = merged.merge_path(sender, keys);
      if (!leaf_hash) return u.error("update_path: " + leaf_hash.error());
      u.expect("update_path (leaf parent_hash)", path->leaf_node.parent_hash, *leaf_hash);
      expect_ok(u, "update_path (parent hashes)", merged.verify_parent_hashes());
      auto h = merged.root_hash();
      u.expect("tree_hash_after", h ? *h : Bytes{}, tree_hash_after);
    }

    for (const Member& m : members) {
      if (m.leaf == sender || v.failed()) continue;
      mls::RatchetTree copy = *tree;
      auto processed = mls::process_update_path(copy, sender, *path, m.leaf, m.keys, group_id, {}, make_context);
      std::string who = "leaf " + std::to_string(m.leaf);
      if (!processed) return u.error(who + ": " + processed.error());
      std::string field = "path_secrets[" + std::to_string(m.leaf) + "]";
      const json* expected = secrets && secrets->is_array() && m.leaf < secrets->size() ? &(*secrets)[m.leaf] : nullptr;
      auto expected_bytes = expected && expected->is_string() ? from_hex(expected->get<std::string>()) : std::nullopt;
      if (!expected_bytes) return u.error(field + ": missing for a private leaf");
      u.expect(field.c_str(), processed->path_secret, *expected_bytes);
      u.expect(("commit_secret (" + who + ")").c_str(), processed->commit_secret, commit_secret);
    }

    // A fresh path from the same sender reaches every other private leaf with one commit secret.
    auto sender_member = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.leaf == sender; });
    if (sender_member == members.end() || u.failed()) continue;
    mls::RatchetTree fresh_tree = *tree;
    auto made = mls::make_update_path(fresh_tree, sender, sender_member->signature_priv, group_id, {}, make_context);
    if (!made) return u.error("fresh path: " + made.error());
    for (const Member& m : members) {
      if (m.leaf == sender) continue;
      mls::RatchetTree copy = *tree;
      auto processed = mls::process_update_path(copy, sender, made->path, m.leaf, m.keys, group_id, {}, make_context);
      std::string who = "fresh path, leaf " + std::to_string(m.leaf);
      if (!processed) return u.error(who + ": " + processed.error());
      u.expect(("commit_secret (" + who + ")").c_str(), processed->commit_secret, made->commit_secret);
    }
  }
}

}  // namespace dmc::vectors
