#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "game_detection/detector.h"
#include "game_detection/game_names.h"
#include "game_detection/media_reader.h"
#include "game_detection/text.h"

namespace tuvimo::game_detection {
namespace {

TEST(GameNames, HoldTheTableWithTheLaterRepeatsInForce) {
  const NameTable& table = game_names();
  EXPECT_EQ(table.size(), 530u);
  std::set<std::string> names;
  for (const auto& [key, name] : table) {
    names.insert(name);
    EXPECT_TRUE(key.ends_with(".exe")) << key;
    EXPECT_LE(name.size(), 38u) << name;
  }
  EXPECT_EQ(names.size(), 392u);
  const std::pair<const char*, const char*> cases[] = {
      {"hitman3.exe", "HITMAN World of Assassination"},
      {"cstrike.exe", "Counter-Strike"},
      {"ffxiv_dx11.exe", "Final Fantasy XIV"},
      {"ffxiv.exe", "FINAL FANTASY XIV Online"},
      {"rocketleague.exe", "Rocket League"},
      {"ghost of tsushima.exe", "Ghost of Tsushima Director's Cut"},
      {"javaw.exe", "Minecraft (Java)"},
      {"cs2.exe", "Counter-Strike 2"},
      {"league of legends.exe", "League of Legends"},
      {"yu-gi-oh! master duel.exe", "Yu-Gi-Oh! Master Duel"},
      {"mount&bladewarband.exe", "Mount & Blade: Warband"},
      {"notepad++.exe", "Notepad++"},
      {"gowr.exe", "God of War Ragnarök"},
      {"mahjongsoul.exe", "雀魂麻将 MahjongSoul"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(table.at(key), name) << key;
  EXPECT_FALSE(table.contains("CS2.EXE"));
  EXPECT_FALSE(table.contains("cs2"));
  EXPECT_EQ(media_player_names().size(), 13u);
  EXPECT_EQ(media_player_names().at("yandex.music.exe"), "Яндекс Музыка");
}

TEST(GameNames, AnswerTheSameFromManyThreadsDuringTheFirstBuild) {
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { found += game_names().at("dota2.exe") == "Dota 2"; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, 8);
}

TEST(FindDisplayName, MatchesWithoutTheExeEndingOnEitherSide) {
  std::map<std::string, std::string> custom = {{"dota2", "Mine"}, {"Upper.exe", "U"}, {"lower.exe", "L"}};
  EXPECT_EQ(find_display_name(game_names(), "dota2"), "Dota 2");
  EXPECT_EQ(find_display_name(game_names(), "steam"), "Steam");
  EXPECT_EQ(find_display_name(custom, "dota2.exe"), "Mine");
  EXPECT_EQ(find_display_name(custom, "upper.exe"), std::nullopt);  // keys are not lower-cased
  EXPECT_EQ(find_display_name(custom, "lower"), "L");
  EXPECT_EQ(find_display_name(std::map<std::string, std::string>{}, "x"), std::nullopt);
  EXPECT_EQ(strip_exe_suffix("a.EXE"), "a.EXE");
  EXPECT_EQ(strip_exe_suffix(".exe"), "");
}

TEST(Text, CaseMappingTrimmingAndRepair) {
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma by context
  EXPECT_EQ(to_lower("Яндекс МУЗЫКА"), "яндекс музыка");
  EXPECT_EQ(trim("\u00a0\u2003 a b \u3000\n"), "a b");
  EXPECT_TRUE(is_blank(" \u2028\t"));
  EXPECT_EQ(valid_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(to_lower("G\xc0ME"), "g\xef\xbf\xbdme");
  EXPECT_TRUE(ascii_iequal(" Spotify", " sPOTIFY"));
  EXPECT_FALSE(ascii_iequal("Ä", "ä"));
  // A surrogate pair cut in half by the 255-unit limit.
  std::string title(254, 'a');
  title += "\xf0\x9f\x8e\xae";
  EXPECT_EQ(truncate_utf16(title, 255), std::string(254, 'a') + "\xef\xbf\xbd");
}

TEST(PrettyExeName, BuildsWordsFromTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"my_cool-game.exe", "My Cool Game"}, {"some--tool__x.exe", "Some Tool X"}, {"___.exe", "___.exe"},
      {".exe", ".exe"},                     {"straße.exe", "Straße"},           {"ßig", "SSig"},
      {"ALLCAPS", "Allcaps"},               {"update", "Update"},
  };
  for (const auto& [name, pretty] : cases) EXPECT_EQ(pretty_exe_name(name), pretty) << name;
}

TEST(MediaReaderText, PlayerNamesFromSourceIds) {
  const std::pair<const char*, const char*> cases[] = {
      {"chrome msedge", "Google Chrome"},
      {"yandexmusic", "Яндекс Музыка"},
      {"Yandex.Browser", "Yandex Browser"},
      {"Vendor.Player_abc!Player", "Player"},
      {"Vendor.Player_abc!", ""},
      {"Unknown", "Unknown"},
      {"SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify", "Spotify"},
      {"vlc!VLC media player", "VLC media player"},
      {"org.mozilla.firefox!Firefox", "Mozilla Firefox"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(player_name_for(id), name) << id;
}

TEST(MediaReaderText, PlaceholderTitlesAreNotMeaningful) {
  for (const char* title : {"  Unknown ", "UNTITLED", "Без названия", "unknown - live", "no title -", "   ", ""}) {
    EXPECT_FALSE(is_meaningful_title(title)) << title;
  }
  for (const char* title : {"unknown-live", "Untitled Love Song", "Unknown Pleasures"}) {
    EXPECT_TRUE(is_meaningful_title(title)) << title;
  }
}

TEST(MediaReaderText, DataUrlsAndSearchAddresses) {
  EXPECT_EQ(image_data_url({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(image_data_url({0x89, 0x50, 0x4E, 0x47}), "data:image/jpeg;base64,iVBORw==");
  EXPECT_EQ(image_data_url({0xFF, 0xD8}), "data:image/jpeg;base64,/9g=");
  EXPECT_EQ(artwork_search_url("https://s.test/", "Band & Friends Song/1"),
            "https://s.test/search?term=Band+%26+Friends+Song%2F1&limit=1&entity=song");
}

}  // namespace
}  // namespace tuvimo::game_detection
