// The share picker's two commands through the dispatcher: the list answered as text in its key
// order, and the prefetch's reading of its source records.

#include <gtest/gtest.h>

#include "app/commands/capture_commands.h"
#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "platform/fake/fake_capture_binding.h"
#include "screen_capture/thumbnails.h"

namespace tuvimo::app::commands {
namespace {

using framework::Json;
using testing::Answer;
using testing::make_call;
using testing::QueueRuntime;

struct SourceCommands : ::testing::Test {
  SourceCommands() {
    platform::fake::FakeCaptureScript script;
    script.listing.windows = {{42, 9, "Editor", 640, 480, "code"}};
    script.listing.monitors = {{7, "left", std::nullopt, 2560, 1440, true}};
    binding.script(script);
    services.capture_sessions = &sessions;
    services.emit_capture_event = [](const char*, Json) {};
  }
  Answer run(const std::string& command, Json body) {
    auto call = make_call(command, std::move(body));
    EXPECT_TRUE(dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    return call.answer->value_or(Answer{});
  }
  platform::fake::FakeCaptureBinding binding;
  screen_capture::CaptureSessions sessions{binding};
  QueueRuntime runtime;
  CommandServices services;
};

TEST_F(SourceCommands, TheListIsAnsweredAsTextWindowsFirst) {
  Answer answer = run("list_screen_capture_sources", Json::object());
  ASSERT_TRUE(answer.ok);
  const auto* text = framework::as_json_text(answer.value);
  ASSERT_TRUE(text);
  const std::string body(text->begin(), text->end());
  EXPECT_TRUE(body.starts_with(R"({"windows":[{"id":"w:42","kind":"window","title":"Editor","appName":"code","pid":9,)")) << body;
  EXPECT_NE(body.find(R"("monitors":[{"id":"m:left","kind":"monitor","title":"left","appName":"","pid":0,)"), std::string::npos);

  binding.edit([](platform::fake::FakeCaptureScript& s) { s.build_value = 0; s.unsupported_text = "нет X11"; });
  Answer refused = run("list_screen_capture_sources", Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "нет X11");
}

TEST(CaptureSourceReader, ObjectsAndTenValueArrays) {
  const Json record = Json::parse(
      R"({"id":"w:1","kind":"anything","title":"t","appName":"a","pid":1,"width":2,"height":3,"index":4,"primary":true,"thumbnail":"data:x","extra":1})");
  auto read = read_capture_source(record);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, "w:1");
  EXPECT_EQ(read->thumbnail, "data:x");
  Json without = record;
  without.erase("thumbnail");
  EXPECT_TRUE(read_capture_source(without));
  auto array = read_capture_source(Json::parse(R"(["m:left","monitor","left","",0,2560,1440,1,true,null])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->width, 2560u);
  EXPECT_FALSE(array->thumbnail);
  EXPECT_FALSE(read_capture_source(Json::parse(R"(["m:left","monitor","left","",0,2560,1440,1,true])")));
}

TEST_F(SourceCommands, MalformedSourcesAreRefusedAndStartNoRun) {
  const auto before = screen_capture::thumbnail_generation().load();
  Json bad_pid = Json::parse(R"([{"id":"w:1","kind":"window","title":"t","appName":"a","pid":-1,"width":2,"height":3,"index":4,"primary":false}])");
  Answer refused = run("prefetch_screen_capture_thumbnails", {{"sources", bad_pid}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.get<std::string>().starts_with(
      "invalid args `sources` for command `prefetch_screen_capture_thumbnails`: invalid value: integer `-1`"))
      << refused.value;
  Json no_index = Json::parse(R"([{"id":"w:1","kind":"window","title":"t","appName":"a","pid":1,"width":2,"height":3,"primary":false}])");
  Answer missing = run("prefetch_screen_capture_thumbnails", {{"sources", no_index}});
  EXPECT_NE(missing.value.get<std::string>().find("missing field `index`"), std::string::npos);
  EXPECT_EQ(screen_capture::thumbnail_generation().load(), before);

  Answer empty = run("prefetch_screen_capture_thumbnails", {{"sources", Json::array()}});
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(screen_capture::thumbnail_generation().load(), before + 1);
}

}  // namespace
}  // namespace tuvimo::app::commands
