// The ratchet tree (RFC 9420, 7): blank nodes, unmerged leaves, resolutions, tree and parent
// hashes, parent-hash validity, leaf signatures; and TreeKEM: making and processing UpdatePaths.
#pragma once

#include <functional>
#include <map>
#include <set>

#include "mls_types.h"
#include "tree_math.h"

namespace dmc::mls {

using tree_math::Index;

class RatchetTree {
 public:
  // From the ratchet_tree extension's nodes: leaves at even places, parents at odd, the last
  // node not blank; the tree is padded with blanks to a full one.
  static Result<RatchetTree> from_nodes(const TreeNodes& nodes);
  TreeNodes to_nodes() const;  // without the trailing blanks
  // Places a new member at the leftmost blank leaf (growing the tree when it is full) and lists
  // it as unmerged at every non-blank parent above it (RFC 9420, 12.1.1).
  std::uint32_t add_leaf(LeafNode leaf);
  // Blanks the parents on a leaf's direct path (an Update's or a Remove's, RFC 9420, 12.1).
  void blank_direct_path(std::uint32_t leaf);
  // Blanks the leaf and its direct path, then drops right halves left without a member.
  void remove_leaf(std::uint32_t leaf);

  std::uint32_t n_leaves() const { return n_leaves_; }
  Index width() const { return static_cast<Index>(nodes_.size()); }
  const std::optional<Node>& node(Index x) const { return nodes_[x]; }
  std::optional<Node>& node(Index x) { return nodes_[x]; }
  const LeafNode* leaf(std::uint32_t leaf) const;

  std::vector<Index> resolution(Index x) const;
  Result<Bytes> tree_hash(Index x) const;
  Result<Bytes> root_hash() const { return tree_hash(tree_math::root(n_leaves_)); }
  // Every non-blank parent node chains back to a leaf by parent hashes.
  Status verify_parent_hashes() const;
  Status verify_leaf_signature(std::uint32_t leaf, ByteView group_id) const;

  // The sender's direct path without the nodes whose copath child has an empty resolution,
  // with each one's copath child. Members added by the same commit count here; they are left
  // out only of the resolutions the path secrets are encrypted to.
  struct PathStep {
    Index node, copath_child;
  };
  std::vector<PathStep> filtered_direct_path(std::uint32_t leaf) const;
  // Sets the path's keys on the tree (blanking the rest of the direct path) and the parent
  // hashes; returns the parent hash the sender's leaf must carry.
  Result<Bytes> merge_path(std::uint32_t sender, const std::vector<Bytes>& public_keys);

  Result<Bytes> parent_hash(Index parent, Index sibling) const;
  // The resolution and tree hash as if the given leaves were blank and in no unmerged list.
  std::vector<Index> resolution_without(Index x, const std::set<std::uint32_t>& removed) const;
  Result<Bytes> hash_without(Index x, const std::set<std::uint32_t>& removed) const;
  Bytes leaf_tbs(std::uint32_t leaf, const LeafNode& node, ByteView group_id) const;

 private:
  std::vector<std::optional<Node>> nodes_;
  std::uint32_t n_leaves_ = 0;
};

// The private keys a member holds: its leaf's and those of the parent nodes above it.
struct PrivateKeys {
  std::map<Index, Bytes> by_node;
};

struct PathKeys {
  Bytes private_key, public_key;
};
Result<PathKeys> node_keys(ByteView path_secret);

// Builds the GroupContext that encrypts the path secrets, from the merged tree's hash.
using ContextMaker = std::function<Result<Bytes>(ByteView tree_hash)>;

// Processes an UpdatePath from sender: merges it into the tree, checks the sender's leaf's
// parent hash and signature, decrypts the path secret meant for this member (at its node in the
// copath child's resolution, leaving out excluded leaves), checks the public keys derived from it
// and gives the commit secret.
struct ProcessedPath {
  Bytes path_secret, commit_secret;
  std::map<Index, Bytes> new_private_keys;
};
Result<ProcessedPath> process_update_path(RatchetTree& tree, std::uint32_t sender, const UpdatePath& path,
                                          std::uint32_t receiver, const PrivateKeys& keys, ByteView group_id,
                                          const std::set<std::uint32_t>& excluded_leaves,
                                          const ContextMaker& make_context);

// Makes a fresh UpdatePath for sender (whose signature key is given) and merges it into tree.
struct MadePath {
  UpdatePath path;
  Bytes commit_secret;
};
Result<MadePath> make_update_path(RatchetTree& tree, std::uint32_t sender, ByteView signature_private,
                                  ByteView group_id, const std::set<std::uint32_t>& excluded_leaves,
                                  const ContextMaker& make_context);

}  // namespace dmc::mls
