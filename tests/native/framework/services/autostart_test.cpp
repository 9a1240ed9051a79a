// The autostart entry: where it lives, how its Exec line quotes the program, and the files that
// enable, disable and is_enabled leave and read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/services/autostart.h"

namespace fs = std::filesystem;
using namespace tuvimo::framework::services;

namespace {

fs::path fresh_dir() {
  auto dir = fs::temp_directory_path() / ("tuvimo-autostart-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(std::rand()));
  fs::remove_all(dir);
  return dir;
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Autostart, FolderFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(autostart_folder("/x/config", "/home/u"), "/x/config/autostart");
  EXPECT_EQ(autostart_folder("", "/home/u"), "/home/u/.config/autostart");
  EXPECT_EQ(autostart_folder("relative/config", "/home/u"), "/home/u/.config/autostart");
  EXPECT_EQ(autostart_folder(nullptr, "/home/u"), "/home/u/.config/autostart");
}

TEST(Autostart, ExecArgumentsAreQuotedAndEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/tuvimo/tuvimo", R"("/opt/tuvimo/tuvimo")"},
      {"/home/u/My Apps/tuvimo", R"("/home/u/My Apps/tuvimo")"},
      {"/a/100%/b", R"("/a/100%%/b")"},
      {"/a/$HOME/`x`", R"("/a/\\$HOME/\\`x\\`")"},
      {"/a/\"q\"", R"("/a/\\"q\\"")"},
      // A literal backslash is escaped for quoting, then again as a string value: four in all.
      {"/a\\b", R"("/a\\\\b")"},
      {"/a\nb", R"("/a\nb")"},
  };
  for (const auto& [argument, expected] : cases) EXPECT_EQ(exec_argument(argument), expected) << argument;
}

TEST(Autostart, EnableWritesTheEntryDisableRemovesItIsEnabledReadsIt) {
  const auto dir = fresh_dir();
  const auto file = dir / "autostart" / "com.tuvimo.app.desktop";
  Autostart autostart(file.string(), {"Tuvimo", "/opt/Tu vimo/tuvimo", {}});

  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable().has_value()) << "disabling twice is fine";
  ASSERT_TRUE(autostart.enable().has_value());
  ASSERT_TRUE(autostart.enable().has_value()) << "enabling twice replaces the entry";
  EXPECT_EQ(read(file),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tuvimo\nComment=Tuvimo startup script\n"
            "Exec=\"/opt/Tu vimo/tuvimo\"\nStartupNotify=false\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ((fs::status(file).permissions() & fs::perms::all), fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
  EXPECT_EQ(autostart.is_enabled(), true);

  ASSERT_TRUE(autostart.disable().has_value());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(autostart.is_enabled(), false);

  // Entries that session managers skip, or that are no entries at all.
  for (const char* content : {"[Desktop Entry]\nExec=x\nHidden=true\n", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n",
                              "garbage", ""}) {
    std::ofstream(file) << content;
    EXPECT_EQ(autostart.is_enabled(), false) << content;
  }
  std::ofstream(file) << "[Desktop Entry]\nExec=x\n[Other]\nHidden=true\n";
  EXPECT_EQ(autostart.is_enabled(), true);
  fs::remove_all(dir);
}

TEST(Autostart, RefusesToWriteAnEntryWithoutTheProgramsPath) {
  const auto dir = fresh_dir();
  Autostart autostart((dir / "a.desktop").string(), {"Tuvimo", "", {}});
  auto done = autostart.enable();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "the program's own path is unknown");
  EXPECT_FALSE(fs::exists(dir / "a.desktop"));
}
