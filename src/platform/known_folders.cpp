#include "platform/known_folders.h"

#include <cstdint>
#include <string_view>

namespace tuvimo::platform {
namespace {

std::optional<std::string> usable(std::optional<std::string> value) {
  if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The value of XDG_DOWNLOAD_DIR in the user-dirs file's shell syntax: "$HOME/…" or "/…", quoted.
std::optional<std::string> user_dirs_entry(std::string_view text, const std::string& home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    if (line.size() < 2 || line.front() != '"') continue;
    const auto close = line.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = line.substr(1, close - 1);
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        path += value[++i];
      } else {
        path += value[i];
      }
    }
    if (path.starts_with("$HOME/")) {
      path = home + path.substr(5);
    } else if (!path.starts_with('/')) {
      continue;  // "$HOME" alone disables the folder; relative paths are not allowed
    }
    found = std::move(path);  // the last assignment wins, as in the shell
  }
  return found;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    const unsigned c = s[i];
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> xdg_downloads_folder(
    const std::function<std::optional<std::string>(const char*)>& env,
    const std::function<std::optional<std::string>(const std::string&)>& read_file) {
  auto home = usable(env("HOME"));
  if (!home || !home->starts_with('/')) return std::nullopt;
  while (home->size() > 1 && home->ends_with('/')) home->pop_back();
  std::string config;
  if (auto xdg = usable(env("XDG_CONFIG_HOME")); xdg && xdg->starts_with('/')) {
    config = *xdg;
  } else {
    config = *home + "/.config";
  }
  if (auto text = read_file(config + "/user-dirs.dirs")) {
    if (auto entry = user_dirs_entry(*text, *home); entry && is_valid_utf8(*entry)) {
      while (entry->size() > 1 && entry->ends_with('/')) entry->pop_back();
      return entry;
    }
  }
  return (*home == "/" ? std::string() : *home) + "/Downloads";
}

}  // namespace tuvimo::platform
