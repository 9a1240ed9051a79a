#pragma once
// The built-in tables: games and other applications by executable file name, and media players.
// Both are built once on first use and read without a lock afterwards.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tuvimo::game_detection {

using NameTable = std::unordered_map<std::string, std::string>;

const NameTable& game_names();
const NameTable& media_player_names();

// Removes one trailing ".exe" (lower case only).
std::string_view strip_exe_suffix(std::string_view name);

// The exact key first, then the first key equal to `lowered` once ".exe" is removed from both.
template <typename Table>
std::optional<std::string> find_display_name(const Table& table, const std::string& lowered) {
  if (table.empty()) return std::nullopt;
  if (auto it = table.find(lowered); it != table.end()) return it->second;
  std::string_view stem = strip_exe_suffix(lowered);
  for (const auto& [key, value] : table) {
    if (strip_exe_suffix(key) == stem) return value;
  }
  return std::nullopt;
}

}  // namespace tuvimo::game_detection
