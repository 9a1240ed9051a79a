#pragma once
// The embedded web client: every file of the web build stored as one brotli stream under its
// URL path, plus the content-security hashes of its scripts. The table is constant data made at
// build time by tools/asset-pack; nothing is done with it at start-up.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::assets {

struct AssetEntry {
  std::string_view path;                // begins with "/"
  std::span<const std::uint8_t> brotli;  // the file's bytes, one brotli stream
  std::size_t size = 0;                 // decompressed size
};

struct PageInlineHashes {
  std::string_view page;                       // "/index.html"
  std::span<const std::string_view> hashes;     // "'sha256-…'", in document order
};

struct AssetTable {
  std::span<const AssetEntry> entries;               // in path order
  std::span<const std::int32_t> slots;               // open-addressing hash slots: entry index or -1
  std::span<const std::string_view> script_hashes;   // one per ".js" entry, ascending
  std::span<const PageInlineHashes> inline_hashes;

  // Exact, case-sensitive look-up in constant time; allocates nothing.
  const AssetEntry* find(std::string_view path) const;
  // The same for the path `path` + `suffix`, without building the joined text.
  const AssetEntry* find(std::string_view path, std::string_view suffix) const;
  // The script hashes followed by that page's inline-script hashes.
  std::vector<std::string_view> page_script_hashes(std::string_view page) const;
};

// The hash used for the slots (FNV-1a, 64 bits); shared by the generator and the look-up.
// Slot of a path: path_hash(path) & (slots.size() - 1), then linear probing; slots.size() is a
// power of two with at least one free slot.
std::uint64_t path_hash(std::string_view path);

// The table linked into this executable (generated).
const AssetTable& embedded_web_assets();

}  // namespace tuvimo::assets
