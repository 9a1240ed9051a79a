#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/crash/crash_report.h"
#include "app/crash/crash_store.h"
#include "app/crash_fixtures.h"

namespace tuvimo::app::crash {
namespace {

using testing::entry_names;
using testing::TempFolder;
using testing::write_file;

const std::string kFull =
    R"({"kind":"panic","message":"boom","location":"a.cpp:1:2","thread":"main","backtrace":"0: f\n",)"
    R"("app_version":"1.2.5","os":"Linux 6.1","arch":"x86_64","at":17})";

CrashReport full_report() { return {"panic", "boom", "a.cpp:1:2", "main", "0: f\n", "1.2.5", "Linux 6.1", "x86_64", 17}; }

std::string with_at(const std::string& at) {
  return R"({"kind":"exception","message":"m","app_version":"","os":"o","arch":"x86_64","at":)" + at + "}";
}

struct ParseCase {
  const char* name;
  std::string text;
  std::optional<CrashReport> expected;  // nullopt: the text is refused
};

TEST(CrashReportParsing, AcceptsTheDocumentedFormsAndRefusesTheRest) {
  CrashReport minimal{"exception", "m", std::nullopt, std::nullopt, std::nullopt, "", "o", "x86_64", 0};
  auto at = [&](std::uint64_t value) {
    CrashReport r = minimal;
    r.at = value;
    return r;
  };
  const std::vector<ParseCase> cases = {
      {"all nine keys", kFull, full_report()},
      {"keys in another order, a tenth key ignored",
       R"({"at":17,"tenth":{"x":[1]},"arch":"x86_64","os":"Linux 6.1","app_version":"1.2.5","backtrace":"0: f\n",)"
       R"("thread":"main","location":"a.cpp:1:2","message":"boom","kind":"panic"})",
       full_report()},
      {"optional keys missing", with_at("0"), minimal},
      {"optional keys null",
       R"({"kind":"exception","message":"m","location":null,"thread":null,"backtrace":null,"app_version":"","os":"o","arch":"x86_64","at":0})",
       minimal},
      {"white space after the value", kFull + " \n\t\r\n", full_report()},
      {"the nine values as an array",
       R"(["panic","boom","a.cpp:1:2","main","0: f\n","1.2.5","Linux 6.1","x86_64",17])", full_report()},
      {"an array with null optional values", R"(["exception","m",null,null,null,"","o","x86_64",0])", minimal},
      {"the largest at", with_at("18446744073709551615"), at(18446744073709551615ull)},
      {"a backtrace at its 6000-byte limit",
       R"({"kind":"panic","message":"m","backtrace":")" + std::string(6000, 'b') +
           R"(","app_version":"","os":"o","arch":"x86_64","at":0})",
       [&] {
         CrashReport r = minimal;
         r.kind = "panic";
         r.backtrace = std::string(6000, 'b');
         return r;
       }()},
      {"at beyond 64 bits", with_at("18446744073709551616"), std::nullopt},
      {"a negative at", with_at("-1"), std::nullopt},
      {"a fractional at", with_at("1.5"), std::nullopt},
      {"an at in exponent form", with_at("1e3"), std::nullopt},
      {"at as text", with_at("\"5\""), std::nullopt},
      {"at missing", R"({"kind":"exception","message":"m","app_version":"","os":"o","arch":"x86_64"})", std::nullopt},
      {"kind missing", R"({"message":"m","app_version":"","os":"o","arch":"x86_64","at":0})", std::nullopt},
      {"kind of the wrong type", R"({"kind":1,"message":"m","app_version":"","os":"o","arch":"x86_64","at":0})",
       std::nullopt},
      {"thread of the wrong type",
       R"({"kind":"exception","message":"m","thread":7,"app_version":"","os":"o","arch":"x86_64","at":0})",
       std::nullopt},
      {"a key given twice",
       R"({"kind":"exception","message":"m","message":"n","app_version":"","os":"o","arch":"x86_64","at":0})",
       std::nullopt},
      {"an array of eight values", R"(["exception","m",null,null,null,"","o","x86_64"])", std::nullopt},
      {"an array of ten values", R"(["exception","m",null,null,null,"","o","x86_64",0,0])", std::nullopt},
      {"an array with a null kind", R"([null,"m",null,null,null,"","o","x86_64",0])", std::nullopt},
      {"something after the value", kFull + " x", std::nullopt},
      {"two values", kFull + kFull, std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF" + kFull, std::nullopt},
      {"invalid UTF-8 inside a text",
       R"({"kind":"exception","message":")" "\xFF" R"(","app_version":"","os":"o","arch":"x86_64","at":0})",
       std::nullopt},
      {"an empty file", "", std::nullopt},
      {"not JSON", "hello", std::nullopt},
      {"a truncated object", kFull.substr(0, 40), std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    auto parsed = parse_crash_report(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(parsed.has_value()) << c.name;
    }
  }
}

TEST(CrashReportParsing, TheFileExtensionRule) {
  const std::vector<std::pair<const char*, bool>> names = {
      {"1700000000-42.json", true}, {"a.b.json", true},  {"..json", true},  {".json", false},
      {"a.JSON", false},            {"json", false},     {"a.json.txt", false}, {"a.", false},
      {"..", false},                {"a.jsonx", false},
  };
  for (const auto& [name, expected] : names) EXPECT_EQ(has_json_extension(name), expected) << name;
}

std::string report_text(std::uint64_t at) {
  return R"({"kind":"panic","message":"m)" + std::to_string(at) +
         R"(","app_version":"1.2.5","os":"o","arch":"x86_64","at":)" + std::to_string(at) + "}";
}

TEST(TakeCrashReports, ReturnsTheReportsOldestFirstAndDeletesEveryJsonFile) {
  TempFolder folder;
  const auto& dir = folder.path();
  write_file(dir / "a.json", report_text(30));
  write_file(dir / "b.json", report_text(10));
  write_file(dir / "broken.json", "{\"kind\":");
  write_file(dir / "empty.json", "");
  write_file(dir / "no-at.json", R"({"kind":"panic","message":"m","app_version":"","os":"o","arch":"x86_64"})");
  write_file(dir / "notes.txt", "not a report");
  write_file(dir / "REPORT.JSON", report_text(5));
  write_file(dir / ".json", report_text(6));
  write_file(dir / "old.json.bak", report_text(7));
  std::filesystem::create_directory(dir / "folder.json");
  std::filesystem::create_directory(dir / "sub");

  std::vector<CrashReport> reports = take_crash_reports(dir);

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].at, 10u);
  EXPECT_EQ(reports[1].at, 30u);
  EXPECT_EQ(reports[0].message, "m10");
  EXPECT_EQ(entry_names(dir), (std::set<std::string>{"notes.txt", "REPORT.JSON", ".json", "old.json.bak",
                                                      "folder.json", "sub"}));
}

TEST(TakeCrashReports, AnswersAtMostFiveButDeletesAll) {
  TempFolder folder;
  for (std::uint64_t at : {70, 20, 50, 10, 60, 40, 30}) {
    write_file(folder.path() / (std::to_string(at) + "-1.json"), report_text(at));
  }
  std::vector<CrashReport> reports = take_crash_reports(folder.path());
  ASSERT_EQ(reports.size(), 5u);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].at, reports[i].at);
  EXPECT_TRUE(entry_names(folder.path()).empty());
}

TEST(TakeCrashReports, NoFolderNoFilesOrNoValidFilesAnswerNothing) {
  EXPECT_TRUE(take_crash_reports(std::nullopt).empty());
  TempFolder folder;
  EXPECT_TRUE(take_crash_reports(folder.path() / "missing").empty());
  EXPECT_TRUE(take_crash_reports(folder.path()).empty());
  write_file(folder.path() / "x.json", "[1,2]");
  EXPECT_TRUE(take_crash_reports(folder.path()).empty());
  EXPECT_TRUE(entry_names(folder.path()).empty());
}

}  // namespace
}  // namespace tuvimo::app::crash
