// The jump list: the list as the page sends it, the entries it becomes, the build on its own
// thread, the desktop entry that carries the entries as actions, and set_jump_list through the
// dispatcher.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../app/commands_fixtures.h"
#include "app/commands/dispatcher.h"
#include "app/second_launch/launch_switches.h"
#include "framework/services/atomic_file.h"
#include "jump_list/desktop_actions.h"
#include "jump_list/jump_list.h"
#include "platform/fake/fake_jump_list.h"

namespace tuvimo::jump_list {
namespace {

using framework::Json;

const auto kAnyAction = [](std::string_view) { return true; };

TEST(JumpListSpec, ReadsBothFormsAndRefusesWhatIsNotExact) {
  auto spec = read_jump_list_spec(Json::parse(R"({"tasks":[{"title":"Mute","action":"toggle-mute"},["Settings","open-settings"]],
    "recentTitle":"Recent","recent":[{"title":"Ann","channelId":-42,"dmUserId":7},["Bob",9],["Cat",10,null]],"extra":1})"));
  ASSERT_TRUE(spec) << spec.error();
  ASSERT_EQ(spec->tasks.size(), 2u);
  EXPECT_EQ(spec->tasks[1].action, "open-settings");
  EXPECT_EQ(spec->recent_title, "Recent");
  ASSERT_EQ(spec->recent.size(), 3u);
  EXPECT_EQ(chat_switch(spec->recent[0]), "--tuvimo-chat=-42:7");
  EXPECT_EQ(chat_switch(spec->recent[1]), "--tuvimo-chat=9:0");
  EXPECT_FALSE(spec->recent[2].dm_user_id);
  EXPECT_EQ(task_switch(spec->tasks[0]), "--tuvimo-action=toggle-mute");

  auto minimal = read_jump_list_spec(Json::parse(R"([[]])"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->recent_title, "");
  EXPECT_TRUE(minimal->recent.empty());

  struct Case {
    const char* json;
    const char* error;
  };
  const Case refused[] = {
      {R"({})", "missing field `tasks`"},
      {R"([])", "invalid length 0, expected struct JumpListSpec with 3 elements"},
      {R"([[],"",[],1])", "invalid length 4, expected fewer elements in array"},
      {R"({"tasks":[],"recentTitle":null})", "invalid type: null, expected a string"},
      {R"({"tasks":[["Mute"]]})", "invalid length 1, expected struct JumpTask with 2 elements"},
      {R"({"tasks":[{"title":1,"action":"x"}]})", "invalid type: integer `1`, expected a string"},
      {R"({"tasks":[],"recent":[{"title":"A","channelId":1.0}]})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"tasks":[],"recent":[{"title":"A","channelId":1e3}]})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"tasks":[],"recent":[["A",9223372036854775808]]})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"tasks":[],"recent":[["A"]]})", "invalid length 1, expected struct JumpChat with 3 elements"},
      {R"({"tasks":[],"recent":[{"channelId":1}]})", "missing field `title`"},
      {R"("spec")", "invalid type: string \"spec\", expected struct JumpListSpec"},
  };
  for (const Case& c : refused) {
    auto read = read_jump_list_spec(Json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

JumpListSpec spec_with(std::size_t recent, std::string heading = "Recent chats") {
  JumpListSpec spec;
  spec.recent_title = std::move(heading);
  for (std::size_t i = 0; i < recent; ++i) spec.recent.push_back({"Chat " + std::to_string(i), 100 + std::int64_t(i), std::nullopt});
  spec.tasks = {{"Toggle microphone", "toggle-mute"}, {"Evil", "rm -rf"}, {"Settings", "open-settings"}};
  return spec;
}

TEST(JumpListEntries, RecentComeFirstWithinTheRoomThenTheAcceptedTasks) {
  const auto accepts = [](std::string_view action) { return action != "rm -rf"; };
  struct Case {
    std::size_t recent, slots;
    std::string heading;
    std::size_t chats;
  };
  const Case cases[] = {{12, 10, "Recent chats", 8}, {12, 5, "Recent chats", 5}, {3, 10, "Recent chats", 3},
                        {3, 0, "Recent chats", 0}, {3, 10, "", 0},             {0, 10, "Recent chats", 0}};
  for (const Case& c : cases) {
    auto entries = jump_entries(spec_with(c.recent, c.heading), c.slots, accepts);
    ASSERT_EQ(entries.size(), c.chats + 2) << c.recent << "/" << c.slots;
    for (std::size_t i = 0; i < c.chats; ++i) {
      EXPECT_EQ(entries[i].id, "chat-" + std::to_string(i + 1));
      EXPECT_EQ(entries[i].launch_switch, "--tuvimo-chat=" + std::to_string(100 + i) + ":0");
    }
    EXPECT_EQ(entries[c.chats].id, "task-toggle-mute");
    EXPECT_EQ(entries[c.chats + 1].launch_switch, "--tuvimo-action=open-settings");
  }
}

TEST(JumpListEntries, TheLaunchFilterDropsWhatASecondStartCannotRun) {
  // Tasks of the page as given, through the filter the command uses: each case's ids in order.
  struct Case {
    std::vector<JumpTask> tasks;
    std::vector<JumpChat> recent;
    std::vector<std::string> ids;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {{{"Camera", "toggle-camera"}, {"Mute", "toggle-mute"}, {"Settings", "open-settings"}},
       {},
       {"task-toggle-mute", "task-open-settings"},
       {"--tuvimo-action=toggle-mute", "--tuvimo-action=open-settings"}},
      // No accepted task: the chats are still written, and the tasks' part is empty.
      {{{"Camera", "toggle-camera"}, {"Leave", "leave-call"}},
       {{"Ann", 42, 7}, {"Odd", -5, std::nullopt}},
       {"chat-1", "chat-2"},
       {"--tuvimo-chat=42:7", "--tuvimo-chat=-5:0"}},
  };
  for (const Case& c : cases) {
    JumpListSpec spec{c.tasks, "Recent chats", c.recent};
    std::vector<std::string> ids, switches;
    for (const auto& entry : jump_entries(spec, 10, app::second_launch::is_launch_action)) {
      ids.push_back(entry.id);
      switches.push_back(entry.launch_switch);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(switches, c.switches);
  }
}

TEST(JumpListBuild, CommitsOnItsOwnThreadAndReportsFailuresAndThrows) {
  platform::fake::RecordingJumpList target;
  target.slots = 5;
  ASSERT_TRUE(set_jump_list(spec_with(7), target, kAnyAction));
  ASSERT_EQ(target.commits.size(), 1u);
  EXPECT_EQ(target.commits[0].size(), 5u + 3u);

  target.fail_next = "disk full";
  auto failed = set_jump_list(spec_with(1), target, kAnyAction);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");

  target.throw_next = true;
  auto thrown = set_jump_list(spec_with(1), target, kAnyAction);
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "jump list thread panicked");
  EXPECT_EQ(target.commits.size(), 1u);
}

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/tuvimo-jump-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::string read_text(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DesktopActions, TheEntryKeepsEachTitleOnOneLineAndEachActionRunsTheProgramWithItsSwitch) {
  TempFolder dir;
  const std::string file = dir.path + "/applications/com.tuvimo.app.desktop";
  DesktopActionsJumpList list(file, {"Tuvimo", "com.tuvimo.app", "/opt/Tu vimo/tuvimo"});
  JumpListSpec spec;
  spec.recent_title = "Recent chats";
  spec.recent = {{"x\nExec=evil", 42, 7}, {"a;b", -1, std::nullopt}};
  spec.tasks = {{" Mute 100%", "toggle-mute"}};
  ASSERT_TRUE(set_jump_list(spec, list, kAnyAction));
  const std::string text = read_text(file);
  EXPECT_NE(text.find("Actions=chat-1;chat-2;task-toggle-mute;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"/opt/Tu vimo/tuvimo\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("StartupWMClass=com.tuvimo.app\n"), std::string::npos);
  EXPECT_NE(text.find("[Desktop Action chat-1]\nName=x\\nExec=evil\nExec=\"/opt/Tu vimo/tuvimo\" \"--tuvimo-chat=42:7\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Name=a;b\n"), std::string::npos);
  EXPECT_NE(text.find("Name=\\sMute 100%\nExec=\"/opt/Tu vimo/tuvimo\" \"--tuvimo-action=toggle-mute\"\n"), std::string::npos)
      << text;
  // Only the entry's own group and the program's may start with "Exec=".
  std::size_t execs = 0;
  for (std::size_t at = text.find("\nExec="); at != std::string::npos; at = text.find("\nExec=", at + 1)) ++execs;
  EXPECT_EQ(execs, 4u);

  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + file + "' >&2").c_str()), 0) << text;
  }
}

TEST(DesktopActions, AFolderThatCannotBeWrittenAnswersTheErrorAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempFolder dir;
  const std::string file = dir.path + "/com.tuvimo.app.desktop";
  DesktopActionsJumpList list(file, {"Tuvimo", "com.tuvimo.app", "/usr/bin/tuvimo"});
  ASSERT_TRUE(set_jump_list(spec_with(1), list, kAnyAction));
  const std::string before = read_text(file);
  std::filesystem::permissions(dir.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(set_jump_list(spec_with(3), list, kAnyAction));
  EXPECT_EQ(read_text(file), before);
}

TEST(DesktopActions, AFolderInTheWayAnswersTheError) {
  TempFolder dir;
  std::ofstream(dir.path + "/applications") << "a file where the folder should be";
  DesktopActionsJumpList list(dir.path + "/applications/x.desktop", {"Tuvimo", "com.tuvimo.app", "/usr/bin/tuvimo"});
  auto done = set_jump_list(spec_with(1), list, kAnyAction);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find(dir.path + "/applications"), std::string::npos) << done.error();
}

TEST(DesktopActions, WithoutTheProgramsPathNothingIsWritten) {
  TempFolder dir;
  DesktopActionsJumpList list(dir.path + "/x.desktop", {"Tuvimo", "com.tuvimo.app", ""});
  auto done = set_jump_list(spec_with(1), list, kAnyAction);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "the program's own path is unknown");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/x.desktop"));
}

TEST(DesktopActions, TheApplicationsFolderFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(applications_folder("/data", "/home/u"), "/data/applications");
  EXPECT_EQ(applications_folder("relative", "/home/u"), "/home/u/.local/share/applications");
  EXPECT_EQ(applications_folder(nullptr, "/home/u"), "/home/u/.local/share/applications");
}

TEST(SetJumpListCommand, AnswersNullOrTheArgumentErrorOrNotAvailable) {
  using app::commands::testing::make_call;
  app::commands::testing::QueueRuntime runtime;
  platform::fake::RecordingJumpList target;
  app::commands::CommandServices services;
  const auto run = [&](Json args) {
    auto call = make_call("set_jump_list", std::move(args));
    EXPECT_TRUE(app::commands::dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    return call.answer->value_or(app::commands::testing::Answer{});
  };
  const Json spec = Json::parse(R"({"tasks":[["Mute","toggle-mute"],["Bad","format-disk"]],"recentTitle":"R","recent":[["Ann",5,6]]})");
  auto missing = run(Json{{"spec", spec}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "set_jump_list is not available in this build") << missing.value;

  services.jump_list = &target;
  auto done = run(Json{{"spec", spec}});
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_TRUE(done.value.is_null());
  ASSERT_EQ(target.commits.size(), 1u);
  ASSERT_EQ(target.commits[0].size(), 2u);  // the unknown action is no entry
  EXPECT_EQ(target.commits[0][1].launch_switch, "--tuvimo-action=toggle-mute");

  auto bad = run(Json{{"spec", Json::parse(R"({"tasks":[],"recent":[["Ann",0.5]]})")}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "invalid args `spec` for command `set_jump_list`: invalid type: floating point `0.5`, expected i64");
  EXPECT_EQ(target.commits.size(), 1u);
}

}  // namespace
}  // namespace tuvimo::jump_list
