// The three hotkey commands through the dispatcher: both binding forms, the argument errors (which
// change nothing and start no thread) and the replies.

#include <gtest/gtest.h>

#include "app/commands/dispatcher.h"
#include "commands_fixtures.h"
#include "hotkeys/hotkey_fixture.h"

namespace tuvimo::app::commands {
namespace {

using framework::Json;
using testing::Answer;
using testing::make_call;
using testing::QueueRuntime;

struct HotkeyCommands : ::testing::Test {
  HotkeyCommands() { services.hotkeys = rig.runtime.get(); }
  Answer run(std::string command, Json args = Json::object()) {
    auto call = make_call(std::move(command), std::move(args));
    EXPECT_TRUE(dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    return call.answer->value_or(Answer{});
  }

  hotkeys::testing::HotkeyRig rig;
  QueueRuntime runtime;
  CommandServices services;
};

TEST_F(HotkeyCommands, MalformedBindingsFailWholeWithTheReadersTextAndStartNothing) {
  const std::string prefix = "invalid args `bindings` for command `set_global_hotkeys`: ";
  struct Case {
    const char* args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({})", prefix + "command set_global_hotkeys missing required key bindings"},
      {R"({"bindings":{"id":"a","keys":[17]}})", prefix + "invalid type: map, expected a sequence"},
      {R"({"bindings":[{"id":"a","keys":[17,1.5]}]})", prefix + "invalid type: floating point `1.5`, expected u32"},
      {R"({"bindings":[{"id":"a","keys":[-1]}]})", prefix + "invalid value: integer `-1`, expected u32"},
      {R"({"bindings":[{"id":"a","keys":[4294967296]}]})", prefix + "invalid value: integer `4294967296`, expected u32"},
      {R"({"bindings":[{"id":"a"}]})", prefix + "missing field `keys`"},
      {R"({"bindings":[{"keys":[17]}]})", prefix + "missing field `id`"},
      {R"({"bindings":[{"id":5,"keys":[17]}]})", prefix + "invalid type: integer `5`, expected a string"},
      {R"({"bindings":[["a",[17],1]]})", prefix + "invalid length 3, expected struct HotkeyBinding with 2 elements"},
      {R"({"bindings":[["a"]]})", prefix + "invalid length 1, expected struct HotkeyBinding with 2 elements"},
      {R"({"bindings":["a"]})", prefix + "invalid type: string \"a\", expected struct HotkeyBinding"},
  };
  for (const Case& c : cases) {
    Answer answer = run("set_global_hotkeys", Json::parse(c.args));
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.value, Json(c.error)) << c.args;
  }
  EXPECT_EQ(rig.runtime->threads_started(), 0);
}

TEST_F(HotkeyCommands, BothFormsInstallAndTheRepliesCarryWhetherKeysAreWatched) {
  Answer answer = run("set_global_hotkeys",
                      Json::parse(R"({"bindings":[["toggle-mute",[17,77]],{"id":"ptt","keys":[118],"extra":1}]})"));
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, Json(true));
  rig.flush();
  rig.hook->press(162);
  rig.hook->press(77);
  rig.hook->press(118);
  EXPECT_EQ(rig.payloads(), (std::vector<std::string>{R"({"id":"toggle-mute","pressed":true})",
                                                     R"({"id":"ptt","pressed":true})"}));

  // A refused argument leaves the bindings in force.
  EXPECT_FALSE(run("set_global_hotkeys", Json::parse(R"({"bindings":[{"id":"x","keys":[-1]}]})")).ok);
  rig.hook->release(118);
  EXPECT_EQ(rig.payloads().back(), R"({"id":"ptt","pressed":false})");

  EXPECT_EQ(run("start_hotkey_capture").value, Json(true));
  EXPECT_EQ(run("start_hotkey_capture").value, Json(true));
  EXPECT_EQ(run("stop_hotkey_capture").value, Json(nullptr));
  EXPECT_EQ(run("stop_hotkey_capture").value, Json(nullptr));
  EXPECT_EQ(run("set_global_hotkeys", Json{{"bindings", Json::array()}}).value, Json(true));
  EXPECT_EQ(rig.payloads().back(), R"({"id":"toggle-mute","pressed":false})");
}

TEST(HotkeyCommandsWithoutSource, AnswerFalseSoThePageKeepsItsWindowHotkeys) {
  hotkeys::testing::HotkeyRig rig(false);
  QueueRuntime runtime;
  CommandServices services;
  services.hotkeys = rig.runtime.get();
  for (const char* command : {"set_global_hotkeys", "start_hotkey_capture"}) {
    auto call = make_call(command, Json{{"bindings", Json::array()}});
    ASSERT_TRUE(dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    ASSERT_TRUE(call.answer->has_value());
    EXPECT_EQ((*call.answer)->value, Json(false)) << command;
  }
}

}  // namespace
}  // namespace tuvimo::app::commands
