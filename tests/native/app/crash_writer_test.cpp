#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/crash/crash_environment.h"
#include "app/crash/report_text.h"
#include "app/crash/report_writer.h"
#include "app/crash_fixtures.h"
#include "platform/system_version.h"

namespace tuvimo::app::crash {
namespace {

using testing::entry_names;
using testing::read_file;
using testing::sample_report;
using testing::TempFolder;
using testing::write_file;

std::string expected_name(std::uint64_t at) { return std::to_string(at) + "-" + std::to_string(::getpid()) + ".json"; }

TEST(CrashReportWriting, WritesOnePrettyPrintedFileNamedAfterTimeAndProcess) {
  TempFolder folder;
  CrashReport report = sample_report(1700000123);
  report.thread = std::nullopt;
  write_crash_report(report, folder.path());

  ASSERT_EQ(entry_names(folder.path()), std::set<std::string>{expected_name(1700000123)});
  nlohmann::ordered_json expected = {{"kind", "panic"},
                                     {"message", "index out of range"},
                                     {"location", "src/app/x.cpp:10:5"},
                                     {"thread", nullptr},
                                     {"backtrace", "0: a\n1: b\n"},
                                     {"app_version", "1.2.5"},
                                     {"os", "Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))"},
                                     {"arch", "x86_64"},
                                     {"at", 1700000123}};
  EXPECT_EQ(read_file(folder.path() / expected_name(1700000123)), expected.dump(2));
}

TEST(CrashReportWriting, EscapesEveryTextSoTheFileReadsBack) {
  TempFolder folder;
  CrashReport report = sample_report(5);
  report.message = "quote \" backslash \\ line\nfeed\ttab \x01 Ошибка 😀";
  report.location = std::nullopt;
  report.backtrace = std::string("bad byte \xFF here");
  write_crash_report(report, folder.path());

  auto parsed = parse_crash_report(read_file(folder.path() / expected_name(5)));
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  CrashReport expected = report;
  expected.backtrace = "bad byte \xEF\xBF\xBD here";  // U+FFFD
  EXPECT_EQ(*parsed, expected);
}

TEST(CrashReportWriting, WritesOnlyWhileTheFolderHoldsFewerThanFiveEntries) {
  struct Case {
    const char* name;
    int files;
    bool with_subfolder;
    bool written;
  };
  for (const Case& c : {Case{"empty", 0, false, true}, Case{"four files", 4, false, true},
                        Case{"three files and a folder", 3, true, true}, Case{"five foreign files", 5, false, false},
                        Case{"four files and a folder", 4, true, false}}) {
    TempFolder folder;
    for (int i = 0; i < c.files; ++i) write_file(folder.path() / ("foreign-" + std::to_string(i) + ".txt"), "x");
    if (c.with_subfolder) std::filesystem::create_directory(folder.path() / "sub");
    const std::size_t before = entry_names(folder.path()).size();
    write_crash_report(sample_report(77), folder.path());
    EXPECT_EQ(entry_names(folder.path()).contains(expected_name(77)), c.written) << c.name;
    EXPECT_EQ(entry_names(folder.path()).size(), before + (c.written ? 1 : 0)) << c.name;
  }
}

TEST(CrashReportWriting, CreatesMissingFoldersAndReplacesAFileOfTheSameName) {
  TempFolder folder;
  const auto nested = folder.path() / "data" / "com.tuvimo.app" / "crash-reports";
  write_crash_report(sample_report(9), nested);
  CrashReport second = sample_report(9);
  second.message = "later";
  write_crash_report(second, nested);
  ASSERT_EQ(entry_names(nested).size(), 1u);
  EXPECT_EQ(parse_crash_report(read_file(nested / expected_name(9)))->message, "later");
}

TEST(CrashReportWriting, FailuresEndTheAttemptSilently) {
  TempFolder folder;
  write_file(folder.path() / "a-file", "x");
  write_crash_report(sample_report(), folder.path() / "a-file");                 // the folder is a file
  write_crash_report(sample_report(), folder.path() / "a-file" / "below");       // a parent is a file
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::geteuid() != 0) {
    write_crash_report(sample_report(), folder.path());                          // not writable
    EXPECT_EQ(entry_names(folder.path()), std::set<std::string>{"a-file"});
  }
}

TEST(CrashReportText, CutsAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", emoji = "\xF0\x9F\x98\x80";
  for (const Case& c : {Case{std::string(6000, 'a'), 6000}, Case{std::string(6001, 'a'), 6000},
                        Case{std::string(5999, 'a') + e_acute, 5999}, Case{std::string(5998, 'a') + euro, 5998},
                        Case{std::string(5998, 'a') + e_acute + "b", 6000},
                        Case{std::string(5997, 'a') + emoji, 5997}, Case{"", 0}}) {
    EXPECT_EQ(utf8_prefix_length(c.text, kMaxBacktraceBytes), c.expected) << c.text.size();
  }
}

TEST(CrashReportText, NumbersAndOverflow) {
  char memory[8];
  TextBuffer out(memory, sizeof memory);
  out.append_hex(0);
  out.append(' ');
  out.append_hex(0xDEADBEEF);
  EXPECT_EQ(out.view(), "0 deadbe");
  EXPECT_TRUE(out.overflowed());
  out.clear();
  out.append_decimal(18446744073709551615ull);
  EXPECT_TRUE(out.overflowed());
  char name_memory[16];
  TextBuffer name(name_memory, sizeof name_memory);
  append_report_file_name(0, 12, name);
  EXPECT_EQ(name.view(), "0-12.json");
}

TEST(CrashEnvironment, FillsTheReportForTheCallingThread) {
  const std::uint64_t before = seconds_since_epoch();
  CrashReport report = collect_crash_environment("panic", "boom");
  EXPECT_EQ(report.kind, "panic");
  EXPECT_EQ(report.message, "boom");
  EXPECT_EQ(report.location, std::nullopt);
  EXPECT_EQ(report.backtrace, std::nullopt);
  EXPECT_EQ(report.thread, "main");
  EXPECT_EQ(report.arch, "x86_64");
  EXPECT_TRUE(report.os.starts_with("Linux ")) << report.os;
  EXPECT_GE(report.at, before);
  EXPECT_LE(report.at, seconds_since_epoch());

  std::optional<std::string> named, unnamed;
  std::thread([&] {
    pthread_setname_np(pthread_self(), "tuvimo-worker");
    named = collect_crash_environment("panic", "x").thread;
  }).join();
  std::thread([&] { unnamed = collect_crash_environment("panic", "x").thread; }).join();
  EXPECT_EQ(named, "tuvimo-worker");
  EXPECT_EQ(unnamed, std::nullopt);
}

TEST(SystemVersion, DistributionFromOsRelease) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"# comment\nNAME='Arch Linux'\n", "Arch Linux"},
      {"PRETTY_NAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
      {"PRETTY_NAME=\"\"\nNAME=Alpine\n", "Alpine"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(platform::distribution_from_os_release(text), expected) << text;
  EXPECT_EQ(platform::describe_system({"Linux", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)"}),
            "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))");
  EXPECT_EQ(platform::describe_system({"Linux", "6.1.0", ""}), "Linux 6.1.0");
}

}  // namespace
}  // namespace tuvimo::app::crash
