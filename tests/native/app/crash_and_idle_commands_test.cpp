#include <gtest/gtest.h>

#include <limits>

#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "app/crash_fixtures.h"
#include "platform/fake/fake_idle_time.h"

namespace tuvimo::app::commands {
namespace {

using framework::Json;
using testing::Answer;
using testing::make_call;
using testing::QueueRuntime;

struct CrashAndIdleCommands : ::testing::Test {
  Answer dispatch_now(const std::string& name) {
    auto call = make_call(name);
    EXPECT_TRUE(dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    EXPECT_TRUE(call.answer->has_value());
    return call.answer->value_or(Answer{});
  }

  QueueRuntime runtime;
  CommandServices services;
  crash::testing::TempFolder folder;
  platform::fake::FakeIdleTime idle;
};

TEST_F(CrashAndIdleCommands, TakeCrashReportsAnswersTheReportsAndEmptiesTheFolder) {
  services.crash_report_folder = [this] { return std::optional(folder.path()); };
  crash::testing::write_file(folder.path() / "2-1.json", crash::render_report_file(crash::testing::sample_report(2)));
  crash::testing::write_file(folder.path() / "1-1.json", R"(["exception","unhandled signal SIGSEGV",null,null,null,"","o","x86_64",1])");

  Answer answer = dispatch_now("take_crash_reports");
  ASSERT_TRUE(answer.ok) << answer.value;
  ASSERT_EQ(answer.value.size(), 2u);
  EXPECT_EQ(answer.value[0],
            (Json{{"kind", "exception"}, {"message", "unhandled signal SIGSEGV"}, {"location", nullptr},
                  {"thread", nullptr}, {"backtrace", nullptr}, {"app_version", ""}, {"os", "o"},
                  {"arch", "x86_64"}, {"at", 1}}));
  EXPECT_EQ(answer.value[1], crash::to_json(crash::testing::sample_report(2)));
  EXPECT_TRUE(crash::testing::entry_names(folder.path()).empty());
  EXPECT_EQ(dispatch_now("take_crash_reports").value, Json::array());
}

TEST_F(CrashAndIdleCommands, TakeCrashReportsWithoutAFolderAnswersAnEmptyArray) {
  services.crash_report_folder = [] { return std::optional<std::filesystem::path>(); };
  EXPECT_EQ(dispatch_now("take_crash_reports").value, Json::array());
  services.crash_report_folder = nullptr;
  Answer answer = dispatch_now("take_crash_reports");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json::array());
}

TEST_F(CrashAndIdleCommands, IdleTimeAnswersTheMillisecondsOrNull) {
  Answer unwired = dispatch_now("get_system_idle_ms_command");
  EXPECT_TRUE(unwired.ok);
  EXPECT_TRUE(unwired.value.is_null());

  services.idle_time = &idle;
  for (std::optional<std::uint32_t> value :
       {std::optional<std::uint32_t>(0), std::optional<std::uint32_t>(1234),
        std::optional<std::uint32_t>(std::numeric_limits<std::uint32_t>::max()), std::optional<std::uint32_t>()}) {
    idle.answer(value);
    Answer answer = dispatch_now("get_system_idle_ms_command");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, value ? Json(*value) : Json(nullptr));
  }
  EXPECT_EQ(idle.queries(), 4);
}

}  // namespace
}  // namespace tuvimo::app::commands
