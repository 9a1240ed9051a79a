#include "framework/assets/asset_table.h"

namespace tuvimo::assets {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

constexpr std::uint64_t fnv1a(std::uint64_t hash, std::string_view text) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

}  // namespace

std::uint64_t path_hash(std::string_view path) { return fnv1a(kFnvOffset, path); }

const AssetEntry* AssetTable::find(std::string_view path) const { return find(path, {}); }

const AssetEntry* AssetTable::find(std::string_view path, std::string_view suffix) const {
  if (slots.empty()) return nullptr;
  const std::size_t mask = slots.size() - 1;
  const std::size_t length = path.size() + suffix.size();
  std::size_t slot = fnv1a(fnv1a(kFnvOffset, path), suffix) & mask;
  // Bounded by the slot count so a malformed table cannot loop forever.
  for (std::size_t probes = 0; probes < slots.size(); ++probes, slot = (slot + 1) & mask) {
    const std::int32_t index = slots[slot];
    if (index < 0) return nullptr;
    if (static_cast<std::size_t>(index) >= entries.size()) return nullptr;
    const AssetEntry& entry = entries[static_cast<std::size_t>(index)];
    if (entry.path.size() == length && entry.path.starts_with(path) &&
        entry.path.substr(path.size()) == suffix) {
      return &entry;
    }
  }
  return nullptr;
}

std::vector<std::string_view> AssetTable::page_script_hashes(std::string_view page) const {
  std::vector<std::string_view> hashes(script_hashes.begin(), script_hashes.end());
  for (const PageInlineHashes& inline_page : inline_hashes) {
    if (inline_page.page == page) {
      hashes.insert(hashes.end(), inline_page.hashes.begin(), inline_page.hashes.end());
      break;
    }
  }
  return hashes;
}

}  // namespace tuvimo::assets
