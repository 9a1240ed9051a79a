#include "game_detection/game_names.h"

#include <utility>

namespace tuvimo::game_detection {
namespace {

constexpr std::pair<const char*, const char*> kGameNames[] = {
#include "game_detection/game_names.inc"
};

constexpr std::pair<const char*, const char*> kMediaPlayerNames[] = {
    {"яндекс музыка.exe", "Яндекс Музыка"}, {"yandex music.exe", "Yandex Music"}, {"spotify.exe", "Spotify"},
    {"vkw.exe", "VK Музыка"},               {"voicy.exe", "Voicy"},              {"apple music.exe", "Apple Music"},
    {"tidal.exe", "TIDAL"},                 {"deezer.exe", "Deezer"},            {"soundcloud.exe", "SoundCloud"},
    {"yandex.music.exe", "Яндекс Музыка"},  {"vlc.exe", "VLC Media Player"},     {"mpc-hc64.exe", "MPC-HC"},
    {"mpc-be64.exe", "MPC-BE"},
};

template <std::size_t N>
NameTable build(const std::pair<const char*, const char*> (&rows)[N]) {
  NameTable table;
  table.reserve(N);
  for (const auto& [key, name] : rows) table.insert_or_assign(key, name);  // a later pair wins
  return table;
}

}  // namespace

const NameTable& game_names() {
  static const NameTable table = build(kGameNames);
  return table;
}

const NameTable& media_player_names() {
  static const NameTable table = build(kMediaPlayerNames);
  return table;
}

std::string_view strip_exe_suffix(std::string_view name) {
  if (name.size() >= 4 && name.ends_with(".exe")) name.remove_suffix(4);
  return name;
}

}  // namespace tuvimo::game_detection
