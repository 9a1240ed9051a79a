// The hotkey runtime over the fake key source: evaluation, capture, the purge, the hooks it asks
// for, a failed runtime, and the order of events across threads.

#include <thread>

#include <gtest/gtest.h>

#include "hotkey_fixture.h"

namespace tuvimo::hotkeys {
namespace {

using testing::HotkeyRig;

struct Step {
  enum Kind { Bind, Down, Up, UpUnseen, Tick, Capture, StopCapture } kind;
  std::uint32_t code = 0;
  std::vector<HotkeyBinding> bindings{};
};
Step bind(std::vector<HotkeyBinding> b) { return {Step::Bind, 0, std::move(b)}; }
Step down(std::uint32_t c) { return {Step::Down, c}; }
Step up(std::uint32_t c) { return {Step::Up, c}; }
Step up_unseen(std::uint32_t c) { return {Step::UpUnseen, c}; }
const Step tick{Step::Tick};
const Step capture{Step::Capture};
const Step stop_capture{Step::StopCapture};

void play(HotkeyRig& rig, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Bind: rig.runtime->replace_bindings(s.bindings); break;
      case Step::Down: rig.hook->press(s.code); break;
      case Step::Up: rig.hook->release(s.code); break;
      case Step::UpUnseen: rig.hook->key(s.code, false, false); break;
      case Step::Tick: rig.hook->tick(); break;
      case Step::Capture: rig.runtime->set_capture_mode(true); break;
      case Step::StopCapture: rig.runtime->set_capture_mode(false); break;
    }
    // The command threads and the hook thread meet only at the lock; settling after each step
    // keeps the script's order between them.
    rig.flush();
  }
}

std::string on(std::string_view id) { return "{\"id\":\"" + std::string(id) + "\",\"pressed\":true}"; }
std::string off(std::string_view id) { return "{\"id\":\"" + std::string(id) + "\",\"pressed\":false}"; }

TEST(HotkeyRuntime, BindingsAndCaptureFollowTheKeys) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"Ctrl then A, auto-repeat, release either",
       {bind({{"m", {17, 65}}}), down(162), down(65), down(65), down(162), up(65), up(162)},
       {on("m"), off("m")}},
      {"A first, then right Ctrl, with Shift held too",
       {bind({{"m", {17, 65}}}), down(65), down(160), down(163), up(163)},
       {on("m"), off("m")}},
      {"the right keys of each pair",
       {bind({{"s", {16}}, {"c", {17}}, {"a", {18}}, {"w", {91}}}), down(161), down(163), down(165), down(92)},
       {on("s"), on("c"), on("a"), on("w")}},
      {"160 and 161 are installed as Shift twice",
       {bind({{"sh", {160, 161}}}), down(161), up(161), down(160)},
       {on("sh"), off("sh"), on("sh")}},
      {"a binding left without a code is dropped and its id released",
       {bind({{"x", {17}}}), down(17), bind({{"x", {0, 1, 2, 300}}}), down(65)},
       {on("x"), off("x")}},
      {"an id that leaves is released before anything else",
       {bind({{"a", {17}}}), down(17), bind({{"b", {17}}})},
       {on("a"), off("a"), on("b")}},
      {"an empty list releases every id and forgets the keys held",
       {bind({{"a", {17}}, {"b", {18}}}), down(17), down(18), bind({}), bind({{"a", {17}}}), down(65)},
       {on("a"), on("b"), off("a"), off("b")}},
      {"keys already held make a new binding active at once",
       {bind({{"a", {65}}}), down(17), bind({{"a", {65}}, {"b", {17}}})},
       {on("b")}},
      {"the three mouse buttons",
       {bind({{"m", {4}}, {"x1", {5}}, {"x2", {6}}}), down(4), down(5), down(6), up(5)},
       {on("m"), on("x1"), on("x2"), off("x1")}},
      {"capture: Ctrl, A, A up while Ctrl is held, Ctrl up",
       {capture, down(162), down(65), up(65), up(162)},
       {R"({"keys":[17],"done":false})", R"({"keys":[17,65],"done":false})", R"({"keys":[17,65],"done":true})"}},
      {"capture: a key held since before is never captured and its release ends nothing",
       {bind({{"a", {16}}}), down(16), capture, down(16), up(16), down(17), up(17), down(18)},
       {on("a"), R"({"keys":[17],"done":false})", R"({"keys":[17],"done":true})", off("a")}},
      {"capture: a captured key pressed again adds nothing",
       {capture, down(17), down(65), up(65), down(65), up(65), up(17)},
       {R"({"keys":[17],"done":false})", R"({"keys":[17,65],"done":false})", R"({"keys":[17,65],"done":true})"}},
      {"capture: bindings are quiet, and a stopped capture has no done event",
       {bind({{"a", {17}}}), capture, down(17), stop_capture, up(17), down(17)},
       {R"({"keys":[17],"done":false})", on("a")}},
      {"capture again restarts with an empty list",
       {capture, down(17), capture, down(65), up(65)},
       {R"({"keys":[17],"done":false})", R"({"keys":[65],"done":false})", R"({"keys":[65],"done":true})"}},
      {"purge: a missed release is gone at the next tick",
       {bind({{"a", {17, 65}}}), down(17), down(65), up_unseen(65), tick, tick},
       {on("a"), off("a")}},
      {"purge: Ctrl counts as held while its other key is down",
       {bind({{"a", {17}}}), down(162), down(163), up_unseen(162), tick},
       {on("a")}},
      {"purge in capture removes the key but neither evaluates nor ends the capture",
       {bind({{"a", {65}}}), capture, down(17), up_unseen(17), tick, down(65), up(65)},
       {R"({"keys":[17],"done":false})", R"({"keys":[17,65],"done":false})", R"({"keys":[17,65],"done":true})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HotkeyRig rig;
    play(rig, c.steps);
    EXPECT_EQ(rig.payloads(), c.events);
  }
}

TEST(HotkeyRuntime, InstallsOnlyTheHooksItNeedsAndRetriesARefusal) {
  HotkeyRig rig;
  rig.runtime->replace_bindings({});
  rig.flush();
  EXPECT_FALSE(rig.hook->watching_keys());
  EXPECT_FALSE(rig.hook->watching_buttons());

  rig.runtime->replace_bindings({{"a", {17, 65}}});
  rig.flush();
  EXPECT_TRUE(rig.hook->watching_keys());
  EXPECT_FALSE(rig.hook->watching_buttons());

  rig.hook->refuse("", "BadAccess (0x0000000A)");
  rig.runtime->set_capture_mode(true);
  rig.flush();
  EXPECT_FALSE(rig.hook->watching_buttons());
  {
    std::lock_guard lock(rig.lines_mutex);
    EXPECT_EQ(rig.lines, std::vector<std::string>{"[Hotkeys] Не удалось поставить хук мыши: BadAccess (0x0000000A)"});
  }
  rig.hook->refuse("", "");
  rig.runtime->set_capture_mode(true);
  rig.flush();
  EXPECT_TRUE(rig.hook->watching_buttons());

  rig.runtime->set_capture_mode(false);
  rig.runtime->replace_bindings({{"m", {5}}});
  rig.flush();
  EXPECT_TRUE(rig.hook->watching_keys());
  EXPECT_TRUE(rig.hook->watching_buttons());

  rig.runtime->replace_bindings({});
  rig.flush();
  EXPECT_FALSE(rig.hook->watching_keys());
  EXPECT_FALSE(rig.hook->watching_buttons());
}

TEST(HotkeyRuntime, AFailedRuntimeStaysSilentAndDropsItsHooks) {
  HotkeyRig rig;
  play(rig, {bind({{"a", {17}}}), down(17)});
  rig.hook->fail_queries();
  play(rig, {tick});
  ASSERT_TRUE(rig.runtime->failed());
  play(rig, {up(17), down(18), bind({{"b", {18}}}), capture, down(65), up(65)});
  EXPECT_EQ(rig.payloads(), std::vector<std::string>{on("a")});
  EXPECT_FALSE(rig.hook->watching_keys());
  EXPECT_FALSE(rig.hook->watching_buttons());
  EXPECT_TRUE(rig.runtime->replace_bindings({{"c", {17}}}));  // the commands answer as usual
}

TEST(HotkeyRuntime, EventsFromTwoThreadsLeaveInTheOrderOfTheChanges) {
  HotkeyRig rig;
  rig.runtime->replace_bindings({{"a", {17}}, {"b", {17, 65}}});
  rig.flush();
  std::thread commands([&] {
    for (int i = 0; i < 300; ++i) {
      if (i % 2) {
        rig.runtime->replace_bindings({{"a", {17}}, {"b", {17, 65}}});
      } else {
        rig.runtime->replace_bindings({{"b", {17}}});
      }
    }
    rig.runtime->replace_bindings({{"a", {17}}, {"b", {17, 65}}});
  });
  for (int i = 0; i < 300; ++i) {
    rig.hook->press(17);
    rig.hook->press(65);
    rig.hook->release(65);
    rig.hook->release(17);
  }
  commands.join();
  rig.hook->press(17);
  const auto events = rig.flush();
  // Each id's events alternate, starting with a press, and end where the final state is.
  std::map<std::string, bool> state;
  for (const auto& e : events) {
    const bool pressed = e.payload.find("\"pressed\":true") != std::string::npos;
    const std::string id = e.payload.substr(7, 1);
    EXPECT_NE(state[id], pressed) << "a repeated " << e.payload;
    state[id] = pressed;
  }
  EXPECT_TRUE(state["a"]);
  EXPECT_FALSE(state["b"]);
  EXPECT_GT(events.size(), 100u);
}

TEST(HotkeyRuntime, PayloadBytesEscapeTheIdAsJson) {
  HotkeyRig rig;
  const std::string id = "q\"\\\b\t\n\f\r\x1f\x01/é";
  play(rig, {bind({{id, {17}}}), down(17)});
  const auto events = rig.flush();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "tuvimo://hotkey");
  EXPECT_EQ(events[0].payload, "{\"id\":\"q\\\"\\\\\\b\\t\\n\\f\\r\\u001f\\u0001/é\",\"pressed\":true}");
  EXPECT_EQ(framework::Json::parse(events[0].payload).at("id"), id);
}

TEST(HotkeyRuntime, StartsItsThreadsOnceAndWithoutASourceAnswersFalse) {
  HotkeyRig rig;
  EXPECT_EQ(rig.runtime->threads_started(), 0);
  EXPECT_TRUE(rig.runtime->set_capture_mode(true));
  EXPECT_TRUE(rig.runtime->replace_bindings({}));
  rig.flush();
  EXPECT_EQ(rig.runtime->threads_started(), 2);
  EXPECT_EQ(rig.hook->runs_started(), 1);

  HotkeyRig none(false);
  EXPECT_FALSE(none.runtime->replace_bindings({{"a", {17}}}));
  EXPECT_FALSE(none.runtime->set_capture_mode(true));
  EXPECT_EQ(none.runtime->threads_started(), 1);  // the event thread alone
}

}  // namespace
}  // namespace tuvimo::hotkeys
