#include "ratchet_tree.h"

#include <algorithm>

#include "hpke.h"
#include "mls_crypto.h"
#include "primitives.h"

namespace dmc::mls {
namespace tm = tree_math;

namespace {

bool in_subtree(Index x, Index node) {
  Index span = (Index{1} << tm::level(node)) - 1;
  return x + span >= node && x <= node + span;
}

const Bytes* own_parent_hash(const Node& n) {
  if (n.type == kParentNode) return &n.parent.parent_hash;
  return n.leaf.source == kFromCommit ? &n.leaf.parent_hash : nullptr;
}

}  // namespace

Result<RatchetTree> RatchetTree::from_nodes(const TreeNodes& nodes) {
  DMC_CHECK(!nodes.empty() && nodes.size() % 2 == 1, "invalid_ratchet_tree: an even number of nodes");
  DMC_CHECK(nodes.back().has_value(), "invalid_ratchet_tree: the last node is blank");
  DMC_CHECK(nodes.size() <= (std::size_t{1} << 21), "invalid_ratchet_tree: too many nodes");
  RatchetTree t;
  std::uint32_t leaves = 1;
  while (tm::node_width(leaves) < nodes.size()) leaves *= 2;
  t.n_leaves_ = leaves;
  t.nodes_.assign(tm::node_width(leaves), std::nullopt);
  for (Index x = 0; x < nodes.size(); ++x) {
    if (!nodes[x]) continue;
    DMC_CHECK((nodes[x]->type == kLeafNode) == tm::is_leaf(x), "invalid_ratchet_tree: a node of the wrong type");
    if (nodes[x]->type == kParentNode)
      for (std::uint32_t u : nodes[x]->parent.unmerged_leaves)
        DMC_CHECK(u < leaves && in_subtree(tm::leaf_node(u), x) && nodes.size() > tm::leaf_node(u) &&
                      nodes[tm::leaf_node(u)].has_value(),
                  "invalid_ratchet_tree: an unmerged leaf outside its node");
    t.nodes_[x] = nodes[x];
  }
  return t;
}

TreeNodes RatchetTree::to_nodes() const {
  TreeNodes out(nodes_.begin(), nodes_.end());
  while (!out.empty() && !out.back()) out.pop_back();
  return out;
}

std::uint32_t RatchetTree::add_leaf(LeafNode leaf) {
  std::uint32_t index = 0;
  while (index < n_leaves_ && nodes_[tm::leaf_node(index)]) ++index;
  if (index == n_leaves_) {
    n_leaves_ = n_leaves_ == 0 ? 1 : n_leaves_ * 2;
    nodes_.resize(tm::node_width(n_leaves_));
  }
  Node n;
  n.leaf = std::move(leaf);
  nodes_[tm::leaf_node(index)] = std::move(n);
  Index root = tm::root(n_leaves_);
  for (Index x = tm::leaf_node(index); x != root;) {
    x = tm::parent(x);
    if (!nodes_[x]) continue;
    auto& unmerged = nodes_[x]->parent.unmerged_leaves;  // kept in increasing order
    unmerged.insert(std::lower_bound(unmerged.begin(), unmerged.end(), index), index);
  }
  return index;
}

void RatchetTree::blank_direct_path(std::uint32_t leaf) {
  Index root = tm::root(n_leaves_);
  for (Index x = tm::leaf_node(leaf); x != root;) {
    x = tm::parent(x);
    nodes_[x].reset();
  }
}

void RatchetTree::remove_leaf(std::uint32_t leaf) {
  nodes_[tm::leaf_node(leaf)].reset();
  blank_direct_path(leaf);
  while (n_leaves_ > 1) {
    bool right_blank = true;
    for (std::uint32_t l = n_leaves_ / 2; l < n_leaves_ && right_blank; ++l) right_blank = !nodes_[tm::leaf_node(l)];
    if (!right_blank) break;
    n_leaves_ /= 2;
    nodes_.resize(tm::node_width(n_leaves_));
  }
}

const LeafNode* RatchetTree::leaf(std::uint32_t leaf) const {
  if (leaf >= n_leaves_) return nullptr;
  const auto& n = nodes_[tm::leaf_node(leaf)];
  return n ? &n->leaf : nullptr;
}

std::vector<Index> RatchetTree::resolution_without(Index x, const std::set<std::uint32_t>& removed) const {
  const auto& n = nodes_[x];
  if (tm::is_leaf(x)) {
    if (!n || removed.count(tm::node_leaf(x))) return {};
    return {x};
  }
  if (n) {
    std::vector<Index> out{x};
    for (std::uint32_t u : n->parent.unmerged_leaves)
      if (!removed.count(u)) out.push_back(tm::leaf_node(u));
    return out;
  }
  std::vector<Index> out = resolution_without(tm::left(x), removed);
  std::vector<Index> right = resolution_without(tm::right(x), removed);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

std::vector<Index> RatchetTree::resolution(Index x) const { return resolution_without(x, {}); }

Result<Bytes> RatchetTree::hash_without(Index x, const std::set<std::uint32_t>& removed) const {
  Writer w;
  const auto& n = nodes_[x];
  if (tm::is_leaf(x)) {
    w.u8(kLeafNode);
    w.u32(tm::node_leaf(x));
    bool present = n && !removed.count(tm::node_leaf(x));
    w.u8(present ? 1 : 0);
    if (present) write(w, n->leaf);
  } else {
    w.u8(kParentNode);
    w.u8(n ? 1 : 0);
    if (n) {
      ParentNode p = n->parent;
      std::erase_if(p.unmerged_leaves, [&](std::uint32_t u) { return removed.count(u) > 0; });
      write(w, p);
    }
    DMC_TRY(left, hash_without(tm::left(x), removed));
    DMC_TRY(right, hash_without(tm::right(x), removed));
    w.bytes(left);
    w.bytes(right);
  }
  DMC_TRY(input, w.take());
  return hash(input);
}

Result<Bytes> RatchetTree::tree_hash(Index x) const { return hash_without(x, {}); }

Result<Bytes> RatchetTree::parent_hash(Index parent, Index sibling) const {
  const auto& p = nodes_[parent];
  DMC_CHECK(p && p->type == kParentNode, "parent_hash_of_a_blank_node");
  std::set<std::uint32_t> unmerged(p->parent.unmerged_leaves.begin(), p->parent.unmerged_leaves.end());
  DMC_TRY(sibling_hash, hash_without(sibling, unmerged));
  Writer w;
  w.bytes(p->parent.encryption_key);
  w.bytes(p->parent.parent_hash);
  w.bytes(sibling_hash);
  DMC_TRY(input, w.take());
  return hash(input);
}

Status RatchetTree::verify_parent_hashes() const {
  for (Index x = 1; x < width(); x += 2) {
    if (!nodes_[x]) continue;
    const auto& unmerged = nodes_[x]->parent.unmerged_leaves;
    bool valid = false;
    for (auto children : {std::pair{tm::left(x), tm::right(x)}, std::pair{tm::right(x), tm::left(x)}}) {
      Index child = children.first, sibling = children.second;
      // Below this child, the resolution must be one node D plus this node's unmerged leaves,
      // and D must carry this node's parent hash.
      std::vector<Index> res = resolution(child);
      std::vector<Index> rest;
      std::size_t unmerged_here = 0;
      for (Index r : res) {
        bool is_unmerged = tm::is_leaf(r) && std::find(unmerged.begin(), unmerged.end(), tm::node_leaf(r)) != unmerged.end();
        if (is_unmerged) ++unmerged_here;
        else rest.push_back(r);
      }
      std::size_t unmerged_below = std::count_if(unmerged.begin(), unmerged.end(),
                                                 [&](std::uint32_t u) { return in_subtree(tm::leaf_node(u), child); });
      if (rest.size() != 1 || unmerged_here != unmerged_below) continue;
      const Bytes* carried = own_parent_hash(*nodes_[rest[0]]);
      if (!carried) continue;
      DMC_TRY(expected, parent_hash(x, sibling));
      if (*carried == expected) valid = true;
    }
    DMC_CHECK(valid, "parent_hash_invalid: node " + std::to_string(x));
  }
  return ok();
}

Bytes RatchetTree::leaf_tbs(std::uint32_t leaf, const LeafNode& node, ByteView group_id) const {
  Writer w;
  write_leaf_node_tbs_body(w, node);
  if (node.source != kFromKeyPackage) {
    w.bytes(group_id);
    w.u32(leaf);
  }
  auto out = w.take();
  return out ? out.take() : Bytes{};
}

Status RatchetTree::verify_leaf_signature(std::uint32_t leaf, ByteView group_id) const {
  const LeafNode* n = this->leaf(leaf);
  DMC_CHECK(n, "leaf_signature: leaf " + std::to_string(leaf) + " is blank");
  DMC_CHECK(verify_with_label(n->signature_key, "LeafNodeTBS", leaf_tbs(leaf, *n, group_id), n->signature),
            "leaf_signature_invalid: leaf " + std::to_string(leaf));
  return ok();
}

std::vector<RatchetTree::PathStep> RatchetTree::filtered_direct_path(std::uint32_t leaf) const {
  std::vector<PathStep> out;
  Index root = tm::root(n_leaves_);
  for (Index x = tm::leaf_node(leaf); x != root; x = tm::parent(x)) {
    Index copath = tm::sibling(x);
    if (!resolution(copath).empty()) out.push_back({tm::parent(x), copath});
  }
  return out;
}

Result<Bytes> RatchetTree::merge_path(std::uint32_t sender, const std::vector<Bytes>& public_keys) {
  std::vector<PathStep> path = filtered_direct_path(sender);
  DMC_CHECK(path.size() == public_keys.size(), "invalid_update_path: wrong number of path nodes");
  Index root = tm::root(n_leaves_);
  for (Index x = tm::leaf_node(sender); x != root;) {
    x = tm::parent(x);
    nodes_[x].reset();
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    Node n;
    n.type = kParentNode;
    n.parent.encryption_key = public_keys[i];
    nodes_[path[i].node] = std::move(n);
  }
  // Top down: each node carries the parent hash of the next one up.
  Bytes above;
  for (std::size_t i = path.size(); i-- > 0;) {
    nodes_[path[i].node]->parent.parent_hash = above;
    DMC_TRY(h, parent_hash(path[i].node, path[i].copath_child));
    above = std::move(h);
  }
  return above;
}

Result<PathKeys> node_keys(ByteView path_secret) {
  DMC_TRY(node_secret, derive_secret(path_secret, "node"));
  DMC_TRY(pair, hpke::derive_key_pair(node_secret));
  return PathKeys{std::move(pair.private_key), std::move(pair.public_key)};
}

Result<ProcessedPath> process_update_path(RatchetTree& tree, std::uint32_t sender, const UpdatePath& path,
                                          std::uint32_t receiver, const PrivateKeys& keys, ByteView group_id,
                                          const std::set<std::uint32_t>& excluded, const ContextMaker& make_context) {
  DMC_CHECK(sender < tree.n_leaves() && receiver < tree.n_leaves() && sender != receiver && tree.leaf(sender),
            "invalid_update_path: sender or receiver outside the tree");
  std::vector<RatchetTree::PathStep> steps = tree.filtered_direct_path(sender);
  DMC_CHECK(steps.size() == path.nodes.size(), "invalid_update_path: wrong number of path nodes");
  Index receiver_node = tm::leaf_node(receiver);
  std::size_t i = 0;
  while (i < steps.size() && !in_subtree(receiver_node, steps[i].copath_child)) ++i;
  DMC_CHECK(i < steps.size(), "invalid_update_path: the receiver is not below the path");
  std::vector<Index> res = tree.resolution_without(steps[i].copath_child, excluded);
  const auto& cts = path.nodes[i].encrypted_path_secret;
  DMC_CHECK(cts.size() == res.size(), "invalid_update_path: wrong number of encrypted path secrets");
  std::size_t j = 0;
  while (j < res.size() && !keys.by_node.count(res[j])) ++j;
  DMC_CHECK(j < res.size(), "invalid_update_path: no private key for the copath resolution");

  std::vector<Bytes> public_keys;
  for (const auto& n : path.nodes) public_keys.push_back(n.encryption_key);
  DMC_CHECK(path.leaf_node.source == kFromCommit, "invalid_update_path: the leaf node is not from a commit");
  Node leaf;
  leaf.leaf = path.leaf_node;
  tree.node(tm::leaf_node(sender)) = leaf;
  DMC_TRY(leaf_parent_hash, tree.merge_path(sender, public_keys));
  DMC_CHECK(path.leaf_node.parent_hash == leaf_parent_hash, "invalid_update_path: the leaf's parent hash differs");
  DMC_OK(tree.verify_leaf_signature(sender, group_id));

  DMC_TRY(tree_hash, tree.root_hash());
  DMC_TRY(context, make_context(tree_hash));
  auto secret = decrypt_with_label(keys.by_node.at(res[j]), "UpdatePathNode", context, cts[j]);
  DMC_CHECK(secret, "invalid_update_path: the path secret does not decrypt");
  ProcessedPath out;
  out.path_secret = *secret;
  Bytes current = secret.take();
  for (std::size_t k = i; k < steps.size(); ++k) {
    DMC_TRY(pair, node_keys(current));
    DMC_CHECK(pair.public_key == path.nodes[k].encryption_key,
              "invalid_update_path: a path key does not match its path secret");
    out.new_private_keys[steps[k].node] = std::move(pair.private_key);
    DMC_TRY(next, derive_secret(current, "path"));
    current = std::move(next);
  }
  out.commit_secret = std::move(current);
  return out;
}

Result<MadePath> make_update_path(RatchetTree& tree, std::uint32_t sender, ByteView signature_private,
                                  ByteView group_id, const std::set<std::uint32_t>& excluded,
                                  const ContextMaker& make_context) {
  const LeafNode* old_leaf = tree.leaf(sender);
  DMC_CHECK(old_leaf, "invalid_update_path: the sender's leaf is blank");
  std::vector<RatchetTree::PathStep> steps = tree.filtered_direct_path(sender);
  std::vector<std::vector<Index>> resolutions;
  for (const auto& s : steps) resolutions.push_back(tree.resolution_without(s.copath_child, excluded));

  DMC_TRY(secret, prim::random_bytes(kNh));
  std::vector<Bytes> secrets, public_keys;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    DMC_TRY(pair, node_keys(secret));
    public_keys.push_back(std::move(pair.public_key));
    secrets.push_back(secret);
    DMC_TRY(next, derive_secret(secret, "path"));
    secret = std::move(next);
  }
  DMC_TRY(leaf_keys, hpke::generate_key_pair());
  MadePath out;
  out.commit_secret = std::move(secret);
  LeafNode leaf = *old_leaf;
  leaf.encryption_key = leaf_keys.public_key;
  leaf.source = kFromCommit;
  leaf.not_before = leaf.not_after = 0;
  Node placed;
  placed.leaf = leaf;
  tree.node(tm::leaf_node(sender)) = placed;
  DMC_TRY(parent_hash, tree.merge_path(sender, public_keys));
  leaf.parent_hash = std::move(parent_hash);
  DMC_TRY(signature, sign_with_label(signature_private, "LeafNodeTBS", tree.leaf_tbs(sender, leaf, group_id)));
  leaf.signature = std::move(signature);
  tree.node(tm::leaf_node(sender))->leaf = leaf;

  DMC_TRY(tree_hash, tree.root_hash());
  DMC_TRY(context, make_context(tree_hash));
  out.path.leaf_node = std::move(leaf);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    UpdatePathNode n;
    n.encryption_key = public_keys[k];
    for (Index r : resolutions[k]) {
      const Node& target = *tree.node(r);
      const Bytes& key = target.type == kLeafNode ? target.leaf.encryption_key : target.parent.encryption_key;
      DMC_TRY(ct, encrypt_with_label(key, "UpdatePathNode", context, secrets[k]));
      n.encrypted_path_secret.push_back(std::move(ct));
    }
    out.path.nodes.push_back(std::move(n));
  }
  return out;
}

}  // namespace dmc::mls
