// Launch switches, the second-launch callback, deep-link URLs and the hand-over message.

#include <gtest/gtest.h>

#include "app/commands/dispatcher.h"
#include "app/second_launch/launch_switches.h"
#include "app/second_launch/second_launch.h"
#include "commands_fixtures.h"
#include "framework/services/deep_link.h"
#include "framework/services/deep_link_url.h"
#include "framework/services/single_instance.h"
#include "app/fake_application.h"

namespace tuvimo::app::second_launch {
namespace {

using framework::Json;
using testing::FakeApplication;

struct Emitted {
  std::vector<std::pair<std::string, std::string>> events;  // event, payload as JSON text
  EmitEvent sink() {
    return [this](std::string_view event, const Json& payload) { events.emplace_back(event, payload.dump()); };
  }
};

TEST(LaunchSwitches, ChatSwitchRests) {
  struct Case {
    std::string rest;
    std::optional<std::string> payload;  // nothing: not a switch
  };
  const std::vector<Case> cases = {
      {"42", R"({"channelId":42,"dmUserId":null})"},
      {"42:0", R"({"channelId":42,"dmUserId":null})"},
      {"42:7", R"({"channelId":42,"dmUserId":7})"},
      {"+42:+7", R"({"channelId":42,"dmUserId":7})"},
      {"0042:007", R"({"channelId":42,"dmUserId":7})"},
      {"42:-7", R"({"channelId":42,"dmUserId":null})"},
      {"42:abc", R"({"channelId":42,"dmUserId":null})"},
      {"42:7:9", R"({"channelId":42,"dmUserId":null})"},
      {"42:", R"({"channelId":42,"dmUserId":null})"},
      {"42:99999999999999999999", R"({"channelId":42,"dmUserId":null})"},
      {"9223372036854775807", R"({"channelId":9223372036854775807,"dmUserId":null})"},
      {"0:7", std::nullopt},
      {"-5:7", std::nullopt},
      {":7", std::nullopt},
      {"x:7", std::nullopt},
      {"42 ", std::nullopt},
      {" 42", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-42", std::nullopt},
      {"12345678901234567890", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("rest \"" + c.rest + "\"");
    Emitted out;
    const std::vector<std::string> args = {"/usr/bin/tuvimo", "--tuvimo-chat=" + c.rest};
    const bool windowless = handle_launch_switches(out.sink(), args);
    EXPECT_FALSE(windowless);  // a chat switch always needs the window; none handled is false too
    if (c.payload) {
      ASSERT_EQ(out.events.size(), 1u);
      EXPECT_EQ(out.events[0].first, "tuvimo://jump-open-chat");
      EXPECT_EQ(out.events[0].second, *c.payload);
    } else {
      EXPECT_TRUE(out.events.empty());
    }
  }
}

TEST(LaunchSwitches, ArgumentListsAndTheirResult) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> events;  // "event payload"
    bool windowless;
  };
  const std::string action = "--tuvimo-action=";
  const std::vector<Case> cases = {
      {{}, {}, false},
      {{"/usr/bin/tuvimo"}, {}, false},
      {{action + "toggle-deafen"}, {R"(tuvimo://call-control "toggle-deafen")"}, true},
      {{action + "open-settings"}, {R"(tuvimo://call-control "open-settings")"}, false},
      {{action + "toggle-mute", action + "set-status-dnd"},
       {R"(tuvimo://call-control "toggle-mute")", R"(tuvimo://call-control "set-status-dnd")"}, true},
      {{action + "toggle-mute", "--tuvimo-chat=42"},
       {R"(tuvimo://call-control "toggle-mute")", R"(tuvimo://jump-open-chat {"channelId":42,"dmUserId":null})"},
       false},
      {{action + "toggle-mute", action + "toggle-mute"},
       {R"(tuvimo://call-control "toggle-mute")", R"(tuvimo://call-control "toggle-mute")"}, true},
      {{action + "toggle-camera"}, {}, false},
      {{action + "leave-call"}, {}, false},
      {{action}, {}, false},
      {{action + "Toggle-Mute"}, {}, false},
      {{"--TUVIMO-ACTION=toggle-mute"}, {}, false},
      {{"-tuvimo-action=toggle-mute"}, {}, false},
      {{"--tuvimo-action", "toggle-mute"}, {}, false},
      {{"tuvimo://open/@x", action + "set-status-idle"}, {R"(tuvimo://call-control "set-status-idle")"}, true},
      {{action + "set-status-online", action + "set-status-invisible", action + "bogus"},
       {R"(tuvimo://call-control "set-status-online")", R"(tuvimo://call-control "set-status-invisible")"}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Emitted out;
    EXPECT_EQ(handle_launch_switches(out.sink(), cases[i].args), cases[i].windowless);
    std::vector<std::string> got;
    for (const auto& [event, payload] : out.events) got.push_back(event + " " + payload);
    EXPECT_EQ(got, cases[i].events);
  }
  for (const char* id : {"toggle-mute", "toggle-deafen", "open-settings", "set-status-online", "set-status-idle",
                         "set-status-dnd", "set-status-invisible"}) {
    EXPECT_TRUE(is_launch_action(id)) << id;
  }
  EXPECT_FALSE(is_launch_action("toggle-mute "));
}

TEST(SecondLaunch, BringsMainForwardUnlessOnlyWindowlessActionsWereHandled) {
  struct Case {
    std::vector<std::string> args;
    bool shown;
    std::size_t events;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/tuvimo"}, true, 0},
      {{"/usr/bin/tuvimo", "--tuvimo-action=toggle-mute"}, false, 1},
      {{"/usr/bin/tuvimo", "--tuvimo-action=open-settings"}, true, 1},
      {{"/usr/bin/tuvimo", "--tuvimo-chat=5"}, true, 1},
      {{"/usr/bin/tuvimo", "--tuvimo-action=no-such-action"}, true, 0},
      {{"/usr/bin/tuvimo", "https://example.com/"}, true, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    FakeApplication app;
    app.add_window("main").visible = false;
    ::testing::internal::CaptureStdout();
    on_second_instance(app, cases[i].args, "/tmp");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(app.window("main")->is_visible(), cases[i].shown);
    if (cases[i].shown) {
      EXPECT_EQ(app.calls, (std::vector<std::string>{"main.show", "main.unminimize", "main.set_focus"}));
    }
    EXPECT_EQ(app.emitted.size(), cases[i].events);
    // A switch that is not valid is ignored with one line; everything else silently.
    EXPECT_EQ(log.empty(), i != 4) << log;
  }
  FakeApplication without_main;
  on_second_instance(without_main, {"/usr/bin/tuvimo"}, "/");
  EXPECT_TRUE(without_main.calls.empty());
}

TEST(SecondLaunch, TakeLaunchJumpActionHandsTheKeptSwitchesOverOnce) {
  launch::PendingLaunchArgs store;
  store.keep_launch_switches(std::vector<std::string>{"/usr/bin/tuvimo", "--tuvimo-action=toggle-mute",
                                                       "--tuvimo-chat=42"});
  Emitted out;
  commands::CommandServices services;
  services.launch_args = &store;
  services.handle_launch_switches = [&out](const std::vector<std::string>& switches) {
    return handle_launch_switches(out.sink(), switches);
  };
  commands::testing::QueueRuntime runtime;
  for (int round = 0; round < 2; ++round) {
    auto call = commands::testing::make_call("take_launch_jump_action");
    ASSERT_TRUE(commands::dispatch_command(call.invocation, runtime, services));
    ASSERT_TRUE(*call.answer);
    EXPECT_TRUE((*call.answer)->ok);
    EXPECT_EQ((*call.answer)->value, nullptr);
  }
  ASSERT_EQ(out.events.size(), 2u);  // both from the first call, in command-line order
  EXPECT_EQ(out.events[0].first, "tuvimo://call-control");
  EXPECT_EQ(out.events[1].first, "tuvimo://jump-open-chat");
}

}  // namespace
}  // namespace tuvimo::app::second_launch

namespace tuvimo::framework::services {
namespace {

TEST(DeepLinkUrl, Normalisation) {
  struct Case {
    std::string input;
    std::optional<std::string> output;  // nothing: does not parse
  };
  const std::vector<Case> cases = {
      {"tuvimo://open/@slug/42#host.example", "tuvimo://open/@slug/42#host.example"},
      {"TUVIMO://open/@Slug", "tuvimo://open/@Slug"},
      {"TuViMo://OPEN/x", "tuvimo://OPEN/x"},
      {"  tuvimo://open/x\n", "tuvimo://open/x"},
      {"tuvi\tmo://op\nen/x", "tuvimo://open/x"},
      {"tuvimo://open/a b", "tuvimo://open/a%20b"},
      {"tuvimo://open/a/./b/../c", "tuvimo://open/a/c"},
      {"tuvimo://open/a/%2E%2e/b", "tuvimo://open/b"},
      {"tuvimo://open/..", "tuvimo://open/"},
      {"tuvimo://open/é", "tuvimo://open/%C3%A9"},
      {"tuvimo://open/\"<>`{}", "tuvimo://open/%22%3C%3E%60%7B%7D"},
      {"tuvimo://open/%zz", "tuvimo://open/%zz"},
      {"tuvimo://open/x?q=a b&c='d'#frag ment", "tuvimo://open/x?q=a%20b&c='d'#frag%20ment"},
      {"tuvimo://open/x#a#b", "tuvimo://open/x#a#b"},
      {"tuvimo://u:p@open:0080/x", "tuvimo://u:p@open:80/x"},
      {"tuvimo://@open/x", "tuvimo://open/x"},
      {"tuvimo://open", "tuvimo://open"},
      {"tuvimo://", "tuvimo://"},
      {"tuvimo:open/x", "tuvimo:open/x"},
      {"tuvimo:/x", "tuvimo:/x"},
      {"tuvimo:/.//x", "tuvimo:/.//x"},
      {"a+b-c.d:x", "a+b-c.d:x"},
      {"tuvimo://[::1]/x", "tuvimo://[::1]/x"},
      {"tuvimo://ho st/x", std::nullopt},
      {"tuvimo://ho^st/x", std::nullopt},
      {"tuvimo://open:99999/x", std::nullopt},
      {"tuvimo://open:8x/x", std::nullopt},
      {"tuvimo://:80/x", std::nullopt},
      {"tuvimo://user@/x", std::nullopt},
      {"tuvimo://[zz]/x", std::nullopt},
      {"tuvimo", std::nullopt},
      {"1tuvimo://open", std::nullopt},
      {"://open", std::nullopt},
      {"", std::nullopt},
      {"tuvimo://open/\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"");
    auto parsed = parse_url(c.input);
    ASSERT_EQ(parsed.has_value(), c.output.has_value()) << (parsed ? parsed->serialized : "");
    if (parsed) {
      EXPECT_EQ(parsed->serialized, *c.output);
      EXPECT_EQ(parsed->scheme, c.output->substr(0, c.output->find(':')));
    }
  }
  // Special schemes parse to their scheme (they never match the deep-link scheme).
  EXPECT_EQ(parse_url("HTTPS://example.com/")->scheme, "https");
}

TEST(DeepLink, OnlyASingleArgumentOfAConfiguredSchemeIsALink) {
  const std::vector<std::string> schemes = {"tuvimo"};
  using Args = std::vector<std::string>;
  EXPECT_EQ(deep_link_of(Args{"/bin/tuvimo", "TUVIMO://open/@a/1#h"}, schemes), "tuvimo://open/@a/1#h");
  EXPECT_EQ(deep_link_of(Args{"/bin/tuvimo", "https://tuvimo.example/@a"}, schemes), std::nullopt);
  EXPECT_EQ(deep_link_of(Args{"/bin/tuvimo", "tuvimo://open/@a", "--x"}, schemes), std::nullopt);
  EXPECT_EQ(deep_link_of(Args{"/bin/tuvimo"}, schemes), std::nullopt);
  EXPECT_EQ(deep_link_of(Args{"/bin/tuvimo", "tuvimo://ho st"}, schemes), std::nullopt);
  EXPECT_EQ(deep_link_of(Args{"/bin/tuvimo", "tuvimox://open"}, schemes), std::nullopt);
  EXPECT_EQ(deep_link_of(Args{"/bin/tuvimo", "tuvimo://open"}, std::vector<std::string>{}), std::nullopt);

  EXPECT_EQ(desktop_schemes(Json{{"desktop", {{"schemes", {"tuvimo", "Other"}}}}}),
            (std::vector<std::string>{"tuvimo", "other"}));
  EXPECT_EQ(desktop_schemes(Json{{"desktop", Json::array({{{"schemes", "tuvimo"}}})}}),
            std::vector<std::string>{"tuvimo"});
  EXPECT_EQ(desktop_schemes(Json{{"mobile", Json::array()}}), std::nullopt);
  EXPECT_EQ(desktop_schemes(Json()), std::nullopt);
}

TEST(SingleInstance, HandOverMessages) {
  const SecondStart start{{"/usr/bin/tuvimo", "--tuvimo-action=toggle-mute", "tuvimo://open/@привет", ""}, "/home/u"};
  const std::string wire = encode_second_start(start);
  const std::size_t length = std::size_t{static_cast<unsigned char>(wire[0])} << 24 |
                             std::size_t{static_cast<unsigned char>(wire[1])} << 16 |
                             std::size_t{static_cast<unsigned char>(wire[2])} << 8 | static_cast<unsigned char>(wire[3]);
  ASSERT_EQ(length, wire.size() - 4);
  auto back = decode_second_start(std::string_view(wire).substr(4));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->arguments, start.arguments);
  EXPECT_EQ(back->working_folder, "/home/u");

  // Invalid UTF-8 in an argument arrives as the bytes it was, for the deep-link check to refuse.
  auto odd = decode_second_start(std::string_view(encode_second_start({{"/t", "tuvimo://a\xff"}, "/"})).substr(4));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->arguments[1], "tuvimo://a\xff");
  EXPECT_FALSE(decode_second_start(R"({"args": ["a"], "raw": ["YQ==", "Yg=="]})"));
  EXPECT_FALSE(decode_second_start(R"({"args": ["a"], "raw": ["*"]})"));
  EXPECT_EQ(decode_second_start(R"({"args": ["a"], "raw": ["Yg=="]})")->arguments[0], "b");

  for (const char* bad : {"", "[]", "{}", R"({"args": []})", R"({"args": "x"})", R"({"args": ["a", 1]})",
                          R"({"args": ["a"], "cwd": 5})", "{\"args\": [\"a\"]"}) {
    EXPECT_FALSE(decode_second_start(bad)) << bad;
  }
  EXPECT_TRUE(decode_second_start(R"({"args": ["a"]})"));

  EXPECT_EQ(instance_name("com.tuvimo.app", "/home/a/.local/share/com.tuvimo.app").size(),
            std::string("com.tuvimo.app-").size() + 16);
  EXPECT_NE(instance_name("com.tuvimo.app", "/home/a"), instance_name("com.tuvimo.app", "/home/b"));
  EXPECT_EQ(instance_name("com.tuvimo.app", "/home/a"), instance_name("com.tuvimo.app", "/home/a"));
}

}  // namespace
}  // namespace tuvimo::framework::services
