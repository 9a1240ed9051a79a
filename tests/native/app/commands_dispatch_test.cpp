#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/commands/args.h"
#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "platform/fake/fake_url_launcher.h"

namespace tuvimo::app::commands {
namespace {

using framework::Json;
using testing::Answer;
using testing::Call;
using testing::make_call;
using testing::QueueRuntime;

// The fifty names with their modes, written out from the command table of the shell's interface.
const std::set<std::string> kSyncCommands = {
    "take_launch_jump_action", "get_system_idle_ms_command", "set_taskbar_badge_icon", "take_crash_reports",
    "open_protocol_url_command", "save_file_to_downloads", "read_dropped_file", "reveal_in_folder",
    "open_downloads_folder", "get_smtc_health_command", "sync_call_controls", "start_incoming_call",
    "stop_incoming_call", "is_call_ringing", "acknowledge_native_screen_frame", "is_native_screen_capture_supported",
    "prefetch_screen_capture_thumbnails", "start_loopback_include_capture", "start_loopback_include_capture_pid",
    "start_loopback_exclude_capture", "stop_loopback_exclude_capture", "is_loopback_exclude_available"};
const std::set<std::string> kPoolCommands = {"get_current_game_command", "get_running_apps_command",
                                             "spell_check_text", "spell_suggest", "spell_languages",
                                             "spell_add_word"};
const std::set<std::string> kTaskCommands = {
    "create_audio_player_window", "create_message_menu_window", "media_cache_has", "media_cache_get_path",
    "media_cache_set", "media_cache_delete", "media_cache_clear", "media_cache_get_stats",
    "media_cache_fetch_and_save", "read_media_file", "check_downloaded_file", "download_file_from_url",
    "start_native_screen_capture", "stop_native_screen_capture", "list_screen_capture_sources",
    "show_message_toast", "show_call_toast", "hide_toasts", "set_jump_list", "set_global_hotkeys",
    "start_hotkey_capture", "stop_hotkey_capture"};

struct CommandDispatch : ::testing::Test {
  Answer dispatch_now(Call& call) {
    EXPECT_TRUE(dispatch_command(call.invocation, runtime, services)) << call.invocation.command;
    runtime.run_all();
    EXPECT_TRUE(call.answer->has_value()) << "no answer";
    return call.answer->value_or(Answer{});
  }

  QueueRuntime runtime;
  launch::PendingLaunchArgs launch_args;
  platform::fake::FakeUrlLauncher launcher;
  CommandServices services{&launch_args, nullptr, &launcher};
};

TEST(CommandTable, HoldsTheFiftyNamesWithTheirModes) {
  ASSERT_EQ(all_commands().size(), 50u);
  std::set<std::string> seen;
  for (const Command& command : all_commands()) {
    std::string name(command.name);
    seen.insert(name);
    EXPECT_EQ(find_command(name), &command) << name;
    CommandMode expected = kSyncCommands.contains(name)   ? CommandMode::Sync
                           : kPoolCommands.contains(name) ? CommandMode::PoolTask
                                                          : CommandMode::Task;
    EXPECT_EQ(command.mode, expected) << name;
    EXPECT_TRUE(kSyncCommands.contains(name) || kPoolCommands.contains(name) || kTaskCommands.contains(name)) << name;
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(kSyncCommands.size() + kTaskCommands.size() + kPoolCommands.size(), 50u);
}

TEST(CommandTable, NameLengthsLeaveTheDocumentedGaps) {
  std::set<std::size_t> lengths;
  for (const Command& command : all_commands()) lengths.insert(command.name.size());
  EXPECT_EQ(*lengths.begin(), 11u);
  EXPECT_EQ(*lengths.rbegin(), 34u);
  for (std::size_t gap : {12u, 28u, 32u, 33u}) EXPECT_FALSE(lengths.contains(gap)) << gap;
}

TEST_F(CommandDispatch, UnknownNamesAreNotHandledAndLeftUntouched) {
  for (std::string name : {"hide_toasts ", "Hide_toasts", "HIDE_TOASTS", "xhide_toasts", "hide_toastss", "hide_toast",
                           ""}) {
    Call call = make_call(name, Json{{"prefix", "call-"}});
    EXPECT_FALSE(dispatch_command(call.invocation, runtime, services)) << name;
    EXPECT_EQ(call.invocation.command, name);
    EXPECT_EQ(call.invocation.body.index(), 0u);
    ASSERT_TRUE(call.invocation.responder);
    EXPECT_FALSE(call.invocation.responder->consumed());
    EXPECT_TRUE(runtime.tasks.empty());
  }
  // The embedded NUL makes a 12-byte name, which no command has.
  EXPECT_EQ(find_command(std::string_view("hide_toasts\0", 12)), nullptr);
  EXPECT_EQ(command_not_found("hide_toasts "), "Command hide_toasts  not found");
}

TEST_F(CommandDispatch, EachCommandAnswersInItsMode) {
  for (const Command& command : all_commands()) {
    std::string name(command.name);
    Call call = make_call(name, Json::array());  // arguments missing: every command still answers
    ASSERT_TRUE(dispatch_command(call.invocation, runtime, services)) << name;
    EXPECT_EQ(call.answer->has_value(), command.mode == CommandMode::Sync) << name;
    runtime.run_tasks();
    EXPECT_EQ(call.answer->has_value(), command.mode != CommandMode::PoolTask) << name;
    EXPECT_EQ(runtime.blocking.size(), command.mode == CommandMode::PoolTask ? 1u : 0u) << name;
    runtime.run_blocking();
    EXPECT_TRUE(call.answer->has_value()) << name;
    EXPECT_TRUE(call.invocation.command.empty()) << "invocation not consumed: " << name;
  }
}

TEST_F(CommandDispatch, CommandsOfFeaturesNotBuiltSayTheyAreNotAvailable) {
  Call call = make_call("media_cache_has", Json{{"fileId", 7}, {"fileName", "a.png"}});
  Answer answer = dispatch_now(call);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "media_cache_has is not available in this build");
}

struct DecodeCase {
  const char* command;
  Json body;
  const char* error;  // nullptr: decoding passes and the command answers "not available"
};

TEST_F(CommandDispatch, ArgumentDecodingGivesTheExactMessages) {
  const Json kRequest = {{"sessionId", "s"}, {"id", "w:1"}};
  const DecodeCase cases[] = {
      {"read_dropped_file", Json::object(),
       "invalid args `filePath` for command `read_dropped_file`: command read_dropped_file missing required key filePath"},
      {"read_dropped_file", Json::array({"/tmp/a"}),
       "invalid args `filePath` for command `read_dropped_file`: command read_dropped_file missing required key filePath"},
      {"read_dropped_file", Json{{"filePath", 5}},
       "invalid args `filePath` for command `read_dropped_file`: invalid type: integer `5`, expected a string"},
      {"read_dropped_file", Json{{"filePath", nullptr}},
       "invalid args `filePath` for command `read_dropped_file`: invalid type: null, expected a string"},
      {"read_dropped_file", Json{{"filePath", true}},
       "invalid args `filePath` for command `read_dropped_file`: invalid type: boolean `true`, expected a string"},
      {"acknowledge_native_screen_frame", Json{{"sessionId", "s"}, {"sequence", -1}},
       "invalid args `sequence` for command `acknowledge_native_screen_frame`: invalid value: integer `-1`, expected u32"},
      {"acknowledge_native_screen_frame", Json::parse(R"({"sessionId":"s","sequence":4294967296})"),
       "invalid args `sequence` for command `acknowledge_native_screen_frame`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"acknowledge_native_screen_frame", Json::parse(R"({"sessionId":"s","sequence":1.5})"),
       "invalid args `sequence` for command `acknowledge_native_screen_frame`: invalid type: floating point `1.5`, "
       "expected u32"},
      {"acknowledge_native_screen_frame", Json::parse(R"({"sessionId":"s","sequence":1e3})"),
       "invalid args `sequence` for command `acknowledge_native_screen_frame`: invalid type: floating point `1000.0`, "
       "expected u32"},
      // The first parameter fails first.
      {"acknowledge_native_screen_frame", Json{{"sequence", "x"}},
       "invalid args `sessionId` for command `acknowledge_native_screen_frame`: command acknowledge_native_screen_frame "
       "missing required key sessionId"},
      {"set_taskbar_badge_icon", Json::object(), nullptr},
      {"set_taskbar_badge_icon", Json{{"pngBytes", nullptr}}, nullptr},
      {"set_taskbar_badge_icon", Json::array({1, 2}), nullptr},
      {"set_taskbar_badge_icon", Json{{"pngBytes", {137, 80, 0, 255}}}, nullptr},
      {"set_taskbar_badge_icon", Json{{"pngBytes", {256}}},
       "invalid args `pngBytes` for command `set_taskbar_badge_icon`: invalid value: integer `256`, expected u8"},
      {"set_taskbar_badge_icon", Json{{"pngBytes", {1, -1}}},
       "invalid args `pngBytes` for command `set_taskbar_badge_icon`: invalid value: integer `-1`, expected u8"},
      {"set_taskbar_badge_icon", Json::parse(R"({"pngBytes":[1.0]})"),
       "invalid args `pngBytes` for command `set_taskbar_badge_icon`: invalid type: floating point `1.0`, expected u8"},
      {"set_taskbar_badge_icon", Json{{"pngBytes", "iVBORw0KGgo="}},
       "invalid args `pngBytes` for command `set_taskbar_badge_icon`: invalid type: string \"iVBORw0KGgo=\", expected "
       "a sequence"},
      {"media_cache_has", Json::parse(R"({"fileId":9223372036854775808,"fileName":"a"})"),
       "invalid args `fileId` for command `media_cache_has`: invalid value: integer `9223372036854775808`, expected i64"},
      {"media_cache_has", Json::parse(R"({"fileId":-9223372036854775808,"fileName":"a"})"), nullptr},
      {"media_cache_set", Json{{"fileId", 1}, {"fileName", "a"}, {"mimeType", "image/png"}, {"data", {"a"}}},
       "invalid args `data` for command `media_cache_set`: invalid type: string \"a\", expected u8"},
      {"create_audio_player_window", Json{{"height", "300"}},
       "invalid args `height` for command `create_audio_player_window`: invalid type: string \"300\", expected f64"},
      {"create_audio_player_window", Json{{"height", 300}}, nullptr},
      {"spell_check_text", Json{{"text", "a"}, {"cyrillic", {"ru", 1}}, {"latin", Json::array()}},
       "invalid args `cyrillic` for command `spell_check_text`: invalid type: integer `1`, expected a string"},
      {"get_current_game_command", Json{{"custom", {{"game.exe", 1}}}},
       "invalid args `custom` for command `get_current_game_command`: invalid type: integer `1`, expected a string"},
      {"get_current_game_command", Json{{"custom", Json::array()}},
       "invalid args `custom` for command `get_current_game_command`: invalid type: sequence, expected a map"},
      {"get_current_game_command", Json{{"custom", nullptr}}, nullptr},
      {"sync_call_controls", Json{{"state", "x"}},
       "invalid args `state` for command `sync_call_controls`: invalid type: string \"x\", expected struct "
       "CallControlsState"},
      {"set_global_hotkeys", Json{{"bindings", Json::object()}},
       "invalid args `bindings` for command `set_global_hotkeys`: invalid type: map, expected a sequence"},
      {"set_global_hotkeys", Json{{"bindings", {7}}},
       "invalid args `bindings` for command `set_global_hotkeys`: invalid type: integer `7`, expected struct "
       "HotkeyBinding"},
      {"start_native_screen_capture", Json{{"request", kRequest}, {"onFrame", "7"}},
       "invalid args `onFrame` for command `start_native_screen_capture`: invalid value: string \"7\", expected a "
       "channel reference \"__CHANNEL__:<id>\""},
      {"start_native_screen_capture", Json{{"request", kRequest}, {"onFrame", "__CHANNEL__:7"}}, nullptr},
      {"start_native_screen_capture", Json{{"request", kRequest}, {"onFrame", "__CHANNEL__:8"}},
       "invalid args `onFrame` for command `start_native_screen_capture`: channel 8 is not open"},
      // Keys no parameter names are ignored.
      {"hide_toasts", Json{{"prefix", "call-"}, {"extra", {1, 2}}}, nullptr},
  };
  for (const DecodeCase& c : cases) {
    Call call = make_call(c.command, c.body);
    call.invocation.open_channel = [](std::uint32_t id) -> std::shared_ptr<framework::Channel> {
      return id == 7 ? std::make_shared<testing::FakeChannel>(7) : nullptr;
    };
    Answer answer = dispatch_now(call);
    EXPECT_FALSE(answer.ok);
    std::string expected = c.error ? c.error : std::string(c.command) + " is not available in this build";
    EXPECT_EQ(answer.value, expected) << c.command << " " << c.body.dump();
  }
}

TEST_F(CommandDispatch, BytesPayloadHasNoKeys) {
  Call call = make_call("read_dropped_file", std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(dispatch_now(call).value,
            "invalid args `filePath` for command `read_dropped_file`: command read_dropped_file expected a value for "
            "key filePath but the IPC call used a bytes payload");
  // A command without arguments ignores any body.
  Call none = make_call("take_launch_jump_action", std::vector<std::uint8_t>{1});
  Answer answer = dispatch_now(none);
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
}

TEST_F(CommandDispatch, TaskArgumentErrorArrivesAfterDispatchReturns) {
  Call call = make_call("hide_toasts", Json::object());
  ASSERT_TRUE(dispatch_command(call.invocation, runtime, services));
  EXPECT_FALSE(call.answer->has_value());
  runtime.run_tasks();
  ASSERT_TRUE(call.answer->has_value());
  EXPECT_FALSE((*call.answer)->ok);
  EXPECT_EQ((*call.answer)->value, "invalid args `prefix` for command `hide_toasts`: command hide_toasts missing required key prefix");
}

TEST(CommandArgs, BytesAnswerIsAnArrayOfIntegers) {
  std::vector<std::uint8_t> bytes = {0, 1, 127, 255};
  EXPECT_EQ(bytes_json(bytes).dump(), "[0,1,127,255]");
  EXPECT_EQ(bytes_json({}).dump(), "[]");
}

TEST(CommandArgs, RecordFieldsReportMissingFieldsByName) {
  Json object = {{"id", 3}, {"title", nullptr}};
  FieldReader fields(object);
  EXPECT_EQ(fields.required("name", read_string).error(), "missing field `name`");
  EXPECT_EQ(*fields.required("id", read_u32), 3u);
  EXPECT_EQ(fields.required("title", read_string).error(), "invalid type: null, expected a string");
  EXPECT_EQ(*fields.optional("title", read_string), std::nullopt);
  EXPECT_EQ(*fields.optional("subtitle", read_string), std::nullopt);
  EXPECT_EQ(fields.optional("id", read_string).error(), "invalid type: integer `3`, expected a string");
}

// --- take_launch_jump_action ---

TEST_F(CommandDispatch, LaunchSwitchesAreHandedOverOnceInCommandLineOrder) {
  std::vector<std::vector<std::string>> handled;
  services.handle_launch_switches = [&](const std::vector<std::string>& switches) {
    handled.push_back(switches);
    return false;
  };
  const std::vector<std::string> command_line = {"/usr/bin/tuvimo", "--tuvimo-chat=12:0", "tuvimo://open/@x",
                                                 "--TUVIMO-action=toggle-mute", "--tuvimo-action=toggle-mute"};
  launch_args.keep_launch_switches(command_line);

  for (int i = 0; i < 2; ++i) {
    Call call = make_call("take_launch_jump_action", Json::object());
    Answer answer = dispatch_now(call);
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
  }
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], (std::vector<std::string>{"--tuvimo-chat=12:0", "--tuvimo-action=toggle-mute"}));
}

TEST_F(CommandDispatch, NoLaunchSwitchesMeansNoHandlerCall) {
  int calls = 0;
  services.handle_launch_switches = [&](const std::vector<std::string>&) { return ++calls, true; };
  Call call = make_call("take_launch_jump_action");
  EXPECT_TRUE(dispatch_now(call).value.is_null());
  EXPECT_EQ(calls, 0);
}

TEST_F(CommandDispatch, LaunchSwitchesStayWhenNothingCanDeliverThem) {
  launch_args.set({"--tuvimo-action=open-settings"});
  Call call = make_call("take_launch_jump_action");
  EXPECT_TRUE(dispatch_now(call).value.is_null());
  EXPECT_EQ(launch_args.take(), std::vector<std::string>{"--tuvimo-action=open-settings"});
}

// --- open_protocol_url_command ---

TEST_F(CommandDispatch, OpensOnlyPlainWebAddressesUnchanged) {
  const char* accepted[] = {
      "https://open.spotify.com/track/1",
      "HTTPS://Example.COM/Path",
      "http://",
      "https://example.com/a%20b",
      "https://example.com/a\tb",
      "https://example.com/?q=1",
      "https://пример.рф/путь",
      "https://example.com/~user/^x",
  };
  const char* refused[] = {
      "https://example.com/?a=1&b=2",
      "https://example.com/\"x\"",
      "https://example.com/a;b",
      "https://example.com/a|b",
      "https://example.com/{x}",
      "https://example.com/$HOME",
      "https://example.com/`id`",
      "https://example.com/(x)",
      "https://example.com/'x'",
      "https://example.com/<x>",
      "https://example.com/a\nb",
      "https://example.com/a\rb",
      "mailto:someone@example.com",
      "tel:+15551234567",
      "spotify:track:1",
      "/etc/passwd",
      "file:///etc/passwd",
      "https:/example.com",
      "",
  };
  for (const char* url : accepted) {
    Call call = make_call("open_protocol_url_command", Json{{"protocolUrl", url}, {"other", 1}});
    Answer answer = dispatch_now(call);
    EXPECT_TRUE(answer.ok) << url << ": " << answer.value.dump();
  }
  std::vector<std::string> expected(std::begin(accepted), std::end(accepted));
  EXPECT_EQ(launcher.opened(), expected);

  for (const char* url : refused) {
    Call call = make_call("open_protocol_url_command", Json{{"protocolUrl", url}});
    Answer answer = dispatch_now(call);
    EXPECT_FALSE(answer.ok) << url;
    EXPECT_EQ(answer.value, "Only http/https URLs are allowed") << url;
  }
  EXPECT_EQ(launcher.opened().size(), expected.size());
}

TEST_F(CommandDispatch, LauncherFailureIsReported) {
  launcher.fail_with("no handler for https");
  Call call = make_call("open_protocol_url_command", Json{{"protocolUrl", "https://example.com"}});
  EXPECT_EQ(dispatch_now(call).value, "Failed to start protocol URL: no handler for https");

  services.url_launcher = nullptr;
  Call unwired = make_call("open_protocol_url_command", Json{{"protocolUrl", "https://example.com"}});
  EXPECT_EQ(dispatch_now(unwired).value, "open_protocol_url_command is not available in this build");

  Call missing = make_call("open_protocol_url_command", Json{{"url", "https://example.com"}});
  EXPECT_EQ(dispatch_now(missing).value,
            "invalid args `protocolUrl` for command `open_protocol_url_command`: command open_protocol_url_command "
            "missing required key protocolUrl");
}

}  // namespace
}  // namespace tuvimo::app::commands
