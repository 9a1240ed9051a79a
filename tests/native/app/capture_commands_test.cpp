// The four live-capture commands through the dispatcher, over the capture double: the request
// reader's rules in both forms, and a running session that no refusal touches.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/commands/capture_commands.h"
#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "platform/fake/fake_capture_binding.h"

namespace tuvimo::app::commands {
namespace {

using framework::Json;
using testing::Answer;
using testing::Call;
using testing::make_call;
using testing::QueueRuntime;

struct CaptureCommands : ::testing::Test {
  CaptureCommands() {
    platform::fake::FakeCaptureScript script;
    script.windows = {42};
    binding.script(script);
    services.capture_sessions = &sessions;
    services.emit_capture_ended = [](const screen_capture::ScreenCaptureEnded&) {};
  }
  Answer run(const std::string& command, Json body) {
    Call call = make_call(command, std::move(body));
    call.invocation.open_channel = [this](std::uint32_t id) -> std::shared_ptr<framework::Channel> {
      if (id != 7) return nullptr;
      channel = std::make_shared<testing::FakeChannel>(7);
      return channel;
    };
    EXPECT_TRUE(dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    return call.answer->value_or(Answer{});
  }
  Answer start(Json request) { return run("start_native_screen_capture", {{"request", request}, {"onFrame", "__CHANNEL__:7"}}); }

  platform::fake::FakeCaptureBinding binding;
  screen_capture::CaptureSessions sessions{binding};
  QueueRuntime runtime;
  CommandServices services;
  std::shared_ptr<testing::FakeChannel> channel;  // the last one a command opened
};

TEST(CaptureRequestReader, BothFormsAndTheirDefaults) {
  auto minimal = read_capture_request(Json{{"sessionId", "a"}, {"id", "w:1"}, {"unknown", {1, 2}}});
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->fps, 30u);
  EXPECT_EQ(minimal->quality, 90);
  EXPECT_FALSE(minimal->max_width);
  EXPECT_FALSE(minimal->max_height);
  EXPECT_TRUE(minimal->include_cursor);
  EXPECT_FALSE(minimal->optimize_motion);
  auto nulls = read_capture_request(Json::parse(R"({"sessionId":"a","id":"w:1","maxWidth":null,"maxHeight":720})"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->max_width);
  EXPECT_EQ(nulls->max_height, 720u);
  auto full = read_capture_request(Json::parse(R"(["a","m:X",500,1280,null,50,false,true])"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->id, "m:X");
  EXPECT_EQ(full->fps, 500u);
  EXPECT_EQ(full->max_width, 1280u);
  EXPECT_EQ(full->quality, 50);
  EXPECT_FALSE(full->include_cursor);
  EXPECT_TRUE(full->optimize_motion);
  auto two = read_capture_request(Json::parse(R"(["a","w:1"])"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->fps, 30u);
}

TEST_F(CaptureCommands, RefusalsNameTheFieldAndLeaveTheRunningSession) {
  ASSERT_TRUE(start({{"sessionId", "live"}, {"id", "w:42"}}).ok);
  ASSERT_EQ(binding.attempts().size(), 1u);
  const std::string frame = "invalid args `request` for command `start_native_screen_capture`: ";
  const std::pair<const char*, std::string> cases[] = {
      {R"({"sessionId":"a","id":"w:42","includeCursor":null})", "invalid type: null, expected a boolean"},
      {R"({"sessionId":"a","id":"w:42","fps":null})", "invalid type: null, expected u32"},
      {R"({"sessionId":"a","id":"w:42","quality":300})", "invalid value: integer `300`, expected u8"},
      {R"({"sessionId":"a","id":"w:42","quality":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"sessionId":"a","id":"w:42","fps":29.5})", "invalid type: floating point `29.5`, expected u32"},
      {R"({"sessionId":"a","id":"w:42","fps":3e1})", "invalid type: floating point `30.0`, expected u32"},
      {R"({"sessionId":42,"id":"w:42"})", "invalid type: integer `42`, expected a string"},
      {R"({})", "missing field `sessionId`"},
      {R"({"SessionId":"a","id":"w:42"})", "missing field `sessionId`"},
      {R"({"sessionId":"a"})", "missing field `id`"},
      {R"(["a"])", "invalid length 1, expected struct CaptureRequest with 8 elements"},
      {R"(["a","w:42",30,null,null,90,true,false,1])", "invalid length 9, expected fewer elements in array"},
      {R"("w:42")", "invalid type: string \"w:42\", expected struct CaptureRequest"},
  };
  for (const auto& [body, reason] : cases) {
    Answer answer = start(Json::parse(body));
    EXPECT_FALSE(answer.ok) << body;
    EXPECT_EQ(answer.value, frame + reason) << body;
  }
  // A channel argument that is a plain string is refused after the request was read.
  Answer channel = run("start_native_screen_capture", {{"request", {{"sessionId", "a"}, {"id", "w:42"}}}, {"onFrame", "x"}});
  EXPECT_FALSE(channel.ok);
  EXPECT_TRUE(channel.value.get<std::string>().starts_with("invalid args `onFrame`")) << channel.value;
  EXPECT_EQ(binding.attempts().size(), 1u);
  EXPECT_TRUE(sessions.has_session());
  EXPECT_EQ(binding.live_threads(), 1);
}

TEST_F(CaptureCommands, SupportedStartAcknowledgeAndStop) {
  Answer supported = run("is_native_screen_capture_supported", Json::object());
  EXPECT_TRUE(supported.ok);
  EXPECT_EQ(supported.value, true);
  // Out-of-range values are brought into range by the start.
  Answer started = start({{"sessionId", "s"}, {"id", "w:42"}, {"fps", 500}, {"quality", 50}});
  EXPECT_TRUE(started.ok);
  EXPECT_EQ(started.value, nullptr);
  EXPECT_EQ(binding.attempts().back().min_update_interval, std::chrono::microseconds(16666));
  EXPECT_EQ(run("acknowledge_native_screen_frame", {{"sessionId", "other"}, {"sequence", 5}}).value, nullptr);
  Answer unknown = start({{"sessionId", "s"}, {"id", "q:1"}});
  EXPECT_EQ(unknown.value, "Неизвестный источник захвата");
  EXPECT_FALSE(sessions.has_session());
  EXPECT_EQ(run("stop_native_screen_capture", Json::object()).value, nullptr);
  EXPECT_EQ(run("stop_native_screen_capture", Json::object()).value, nullptr);
  binding.edit([](platform::fake::FakeCaptureScript& s) { s.build_value = 18363; });
  EXPECT_EQ(run("is_native_screen_capture_supported", Json::object()).value, false);
  EXPECT_EQ(start({{"sessionId", "s"}, {"id", "w:42"}}).value, "Нативный захват экрана требует Windows 10 2004 или новее");
}

TEST_F(CaptureCommands, AReplyOnThePacketsChannelAcknowledgesItsSequenceOnly) {
  binding.edit([](platform::fake::FakeCaptureScript& s) { s.frames.push_back(platform::fake::solid_frame(64, 64, 0xFF0000FF)); });
  ASSERT_TRUE(start({{"sessionId", "s"}, {"id", "w:42"}}).ok);
  ASSERT_TRUE(channel && channel->reply);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sessions.pending_sequence() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(sessions.pending_sequence(), 1u);
  for (const char* text : {"", "2", "1 ", " 1", "01x", "-1", "4294967297", "one"}) {
    channel->reply(text);
    EXPECT_EQ(sessions.pending_sequence(), 1u) << '"' << text << '"';
  }
  channel->reply("1");
  EXPECT_EQ(sessions.pending_sequence(), 0u);
}

}  // namespace
}  // namespace tuvimo::app::commands
