// Array-based tree arithmetic (RFC 9420, appendix C): leaves at even indices, the tree always
// full, n_leaves a power of two.
#pragma once

#include <cstdint>

namespace dmc::mls::tree_math {

using Index = std::uint32_t;

inline Index log2(Index x) {
  Index k = 0;
  while ((x >> k) > 1) ++k;
  return x == 0 ? 0 : k;
}
inline Index level(Index x) {
  Index k = 0;
  while (((x >> k) & 1) == 1) ++k;
  return k;
}
inline Index node_width(Index n_leaves) { return n_leaves == 0 ? 0 : 2 * (n_leaves - 1) + 1; }
inline Index root(Index n_leaves) { return (Index{1} << log2(node_width(n_leaves))) - 1; }
inline bool is_leaf(Index x) { return (x & 1) == 0; }
inline Index leaf_node(Index leaf) { return 2 * leaf; }
inline Index node_leaf(Index x) { return x / 2; }
// Callers check level(x) > 0 and x != root before the next three.
inline Index left(Index x) { return x ^ (Index{1} << (level(x) - 1)); }
inline Index right(Index x) { return x ^ (Index{3} << (level(x) - 1)); }
inline Index parent(Index x) {
  Index k = level(x);
  Index b = (x >> (k + 1)) & 1;
  return (x | (Index{1} << k)) ^ (b << (k + 1));
}
inline Index sibling(Index x) {
  Index p = parent(x);
  return x < p ? right(p) : left(p);
}

}  // namespace dmc::mls::tree_math
