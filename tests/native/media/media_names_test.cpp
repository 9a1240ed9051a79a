// File names, the unique-name rule, the MIME tables, the download address policy and the
// Downloads folder of the desktop.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "media/address_policy.h"
#include "media/media_folder.h"
#include "media/media_names.h"
#include "platform/known_folders.h"

namespace tuvimo::media {
namespace {

namespace fs = std::filesystem;

TEST(SanitizeFileName, ReducesAWindowsPathToOneSafeName) {
  const std::pair<std::string, std::string> cases[] = {
      {"../../song.mp3", "song.mp3"}, {"dir\\song.mp3", "song.mp3"}, {"C:\\Windows\\song.mp3", "song.mp3"},
      {"dir/", "dir"}, {"", "unnamed"}, {".", "unnamed"}, {"..", "unnamed"}, {"C:", "unnamed"},
      {"\\", "unnamed"}, {"a/..", "unnamed"}, {"...", "..."}, {"a/./b.txt", "b.txt"},
      {std::string("a\0b", 3), "a_b"}, {"report.pdf", "report.pdf"}, {"привет.txt", "привет.txt"},
      {"x/y\\z//", "z"}, {"C:song.mp3", "song.mp3"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

TEST(UniqueFilePath, NumbersTakenNamesBeforeTheirSuffix) {
  // A folder of this process's own: two runs of the suite side by side share the temporary folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("unique-names-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report (1).pdf"}, {"archive.tar.gz", "archive.tar (1).gz"}, {"README", "README (1)"},
      {".env", ".env (1)"},             {"notes.", "notes (1)."},                  {"a.txt", "a (1).txt"},
  };
  for (const auto& [name, next] : cases) {
    EXPECT_EQ(*unique_file_path(dir.string(), name), (dir / name).string()) << name;
    std::ofstream(dir / name) << "x";
    EXPECT_EQ(*unique_file_path(dir.string(), name), (dir / next).string()) << name;
  }
  // A folder takes a name too; the count goes on past it.
  fs::create_directory(dir / "a (1).txt");
  EXPECT_EQ(*unique_file_path(dir.string(), "a.txt"), (dir / "a (2).txt").string());
  std::ofstream(dir / "song.mp3") << "x";
  for (int k = 1; k <= 1000; ++k) std::ofstream(dir / ("song (" + std::to_string(k) + ").mp3")) << "x";
  EXPECT_EQ(unique_file_path(dir.string(), "song.mp3").error(), "Too many files with the same name");
  fs::remove_all(dir);
}

TEST(MimeTables, MatchExtensionsExactlyAndDiffer) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      // path, media table, drop table
      {"voice.ogg", "audio/ogg", "audio/ogg"},      {"voice.webm", "audio/webm", "video/webm"},
      {"track.m4a", "audio/mp4", "application/octet-stream"}, {"track.aac", "audio/mp4", "application/octet-stream"},
      {"a.flac", "audio/flac", "application/octet-stream"},   {"clip.MP3", "application/octet-stream", "application/octet-stream"},
      {".mp3", "application/octet-stream", "application/octet-stream"}, {"song", "application/octet-stream", "application/octet-stream"},
      {"photo.JPG", "application/octet-stream", "application/octet-stream"}, {"photo.jpg", "application/octet-stream", "image/jpeg"},
      {"archive.tar.gz", "application/octet-stream", "application/octet-stream"}, {"page.htm", "application/octet-stream", "text/html"},
      {"/home/ann/clip.webm", "audio/webm", "video/webm"}, {"x.svg", "application/octet-stream", "image/svg+xml"},
      {"a.mp4", "video/mp4", "video/mp4"}, {"dir.mp3/file", "application/octet-stream", "application/octet-stream"},
  };
  for (const auto& [path, media, drop] : cases) {
    EXPECT_EQ(media_mime_type(path), media) << path;
    EXPECT_EQ(dropped_file_mime_type(path), drop) << path;
  }
}

TEST(NativeEntryNames, AreThirtyTwoLowerHexDigitsAndADash) {
  EXPECT_TRUE(is_native_entry_name("0123456789abcdef0123456789abcdef-voice.ogg"));
  EXPECT_TRUE(is_native_entry_name("0123456789abcdef0123456789abcdef-"));
  EXPECT_FALSE(is_native_entry_name("0123456789ABCDEF0123456789abcdef-voice.ogg"));
  EXPECT_FALSE(is_native_entry_name("0123456789abcdef0123456789abcde-voice.ogg"));
  EXPECT_FALSE(is_native_entry_name("0123456789abcdef0123456789abcdef_voice.ogg"));
  EXPECT_FALSE(is_native_entry_name("report.pdf"));
}

TEST(DownloadUrlPolicy, TakesOnlyHttpsOnPort443WithoutCredentials) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/a.png", true},   {"https://example.com:443/a.png", true},
      {"HTTPS://Example.COM/a", true},       {"https://10.0.0.5/x", true},
      {"https://[::1]/x", true},             {"https://example.com:8443/a", false},
      {"http://example.com/a", false},       {"ftp://example.com/a", false},
      {"https://user@example.com/a", false}, {"https://user:pw@example.com/a", false},
      {"example.com/a", false},              {"not a url", false},
      // As URL parsers of the web read them: extra slashes before the host, a port with a leading zero.
      {"https:///a", true},                  {"https://example.com:0443/a", true},
      {"https://", false},                   {"https://example.com:443@evil/a", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_download_url(url), allowed) << url;
  EXPECT_EQ(parse_download_url("https://[2001:DB8::1]/x")->host, "2001:db8::1");
  EXPECT_EQ(parse_download_url("https://Media.Example.com/a?b=1#frag")->url, "https://media.example.com/a?b=1");
}

platform::SocketAddress ip(const std::string& text) {
  platform::SocketAddress a;
  EXPECT_TRUE(platform::parse_ip_literal(text, a)) << text;
  return a;
}

TEST(AddressPolicy, RefusesEveryNonPublicBlockOnBothSidesOfItsEdges) {
  const std::pair<std::string, bool> cases[] = {
      {"8.8.8.8", true},          {"0.1.2.3", false},         {"0.0.0.0", false},          {"10.0.0.1", false},
      {"100.63.255.255", true},   {"100.64.0.0", false},      {"100.127.255.255", false},  {"100.128.0.0", true},
      {"127.0.0.1", false},       {"169.254.1.1", false},     {"169.253.1.1", true},       {"172.15.255.255", true},
      {"172.16.0.0", false},      {"172.31.255.255", false},  {"172.32.0.0", true},        {"192.0.78.1", false},
      {"192.1.0.1", true},        {"192.168.1.1", false},     {"198.17.255.255", true},    {"198.18.0.0", false},
      {"198.19.255.255", false},  {"198.20.0.0", true},       {"198.51.99.1", false},      {"198.52.0.1", true},
      {"203.0.113.9", false},     {"203.0.112.9", true},      {"203.0.114.9", true},       {"223.255.255.255", true},
      {"224.0.0.1", false},       {"255.255.255.255", false}, {"2606:4700::1", true},      {"3fff::1", true},
      {"2001:1::1", true},        {"2001::1", false},         {"2001:db8::1", false},      {"2002::1", false},
      {"4000::1", false},         {"1fff::1", false},         {"::ffff:8.8.8.8", true},    {"::ffff:10.0.0.1", false},
      {"::8.8.8.8", false},       {"::", false},              {"::1", false},              {"fe80::1", false},
      {"fc00::1", false},         {"ff02::1", false},
  };
  for (const auto& [text, allowed] : cases) EXPECT_EQ(is_public_ip(ip(text)), allowed) << text;
}

TEST(KnownFolders, DownloadsFromTheUserDirsFileElseHome) {
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;
  auto downloads = [&] {
    return platform::xdg_downloads_folder(
        [&](const char* name) -> std::optional<std::string> {
          auto it = env.find(name);
          return it == env.end() ? std::nullopt : std::optional(it->second);
        },
        [&](const std::string& path) -> std::optional<std::string> {
          auto it = files.find(path);
          return it == files.end() ? std::nullopt : std::optional(it->second);
        });
  };
  EXPECT_EQ(downloads(), std::nullopt);  // no HOME
  env["HOME"] = "/home/ann";
  EXPECT_EQ(downloads(), "/home/ann/Downloads");
  files["/home/ann/.config/user-dirs.dirs"] = "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n";
  EXPECT_EQ(downloads(), "/home/ann/Загрузки");
  env["XDG_CONFIG_HOME"] = "/cfg";
  EXPECT_EQ(downloads(), "/home/ann/Downloads");  // the file is read from XDG_CONFIG_HOME now
  files["/cfg/user-dirs.dirs"] = "XDG_DOWNLOAD_DIR=\"/data/dl/\"\n";
  EXPECT_EQ(downloads(), "/data/dl");
  files["/cfg/user-dirs.dirs"] = "XDG_DOWNLOAD_DIR=\"$HOME\"\nXDG_DOWNLOAD_DIR=\"relative\"\n";
  EXPECT_EQ(downloads(), "/home/ann/Downloads");
  env["HOME"] = "/home/\xff";  // not valid UTF-8: as if unset
  EXPECT_EQ(downloads(), std::nullopt);
  env["HOME"] = "relative";
  EXPECT_EQ(downloads(), std::nullopt);
}

TEST(KnownFolders, Utf8Validity) {
  EXPECT_TRUE(platform::is_valid_utf8("привет 🎵"));
  EXPECT_FALSE(platform::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(platform::is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(platform::is_valid_utf8("abc\xe2\x82"));   // cut short
}

}  // namespace
}  // namespace tuvimo::media
