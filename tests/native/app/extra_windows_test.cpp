#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "app/fake_application.h"
#include "audio_window/audio_window.h"
#include "message_menu/message_menu.h"
#include "platform/fake/fake_window_border.h"

namespace tuvimo {
namespace {

using app::commands::testing::Answer;
using app::commands::testing::make_call;
using app::commands::testing::QueueRuntime;
using framework::Json;
using testing::FakeApplication;

TEST(AudioWindowRequest, CallerAndHeightChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* caller;
    double height;
    const char* error;  // null: accepted
  } cases[] = {
      {"main", 40, nullptr},
      {"main", 160, nullptr},
      {"main", 100.5, nullptr},
      {"main", 39.9, "Invalid audio player size"},
      {"main", 160.1, "Invalid audio player size"},
      {"main", nan, "Invalid audio player size"},
      {"main", inf, "Invalid audio player size"},
      {"main", -inf, "Invalid audio player size"},
      {"message-menu-0123456789abcdef0123456789abcdef", 100, "Invalid audio player request"},
      {"floating-audio-player", 100, "Invalid audio player request"},
      {"Main", 100, "Invalid audio player request"},
      {"message-menu-x", nan, "Invalid audio player request"},
      {"", 100, "current webview is not a WebviewWindow"},
  };
  for (const Case& c : cases) {
    auto checked = audio_window::check_request(c.caller, c.height);
    if (!c.error) {
      EXPECT_TRUE(checked.has_value()) << c.caller << " " << c.height;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.caller << " " << c.height;
      EXPECT_EQ(checked.error(), c.error) << c.caller << " " << c.height;
    }
  }
}

TEST(MessageMenuRequest, LabelRules) {
  const std::string uuid_label = "message-menu-0123456789abcdef0123456789abcdef";
  ASSERT_EQ(uuid_label.size(), 45u);
  struct Case {
    std::string label;
    bool accepted;
  } cases[] = {
      {"message-menu-", true},
      {uuid_label, true},
      {"message-menu-A-b-9", true},
      {"message-menu-" + std::string(51, 'a'), true},   // 64
      {"message-menu-" + std::string(52, 'a'), false},  // 65
      {"message-menu", false},
      {"message-menu-a_b", false},
      {"message-menu-a b", false},
      {"message-menu-a.b", false},
      {"message-menu-\xc3\xa9", false},
      {"Message-menu-a", false},
      {"xmessage-menu-a", false},
      {"floating-audio-player", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_menu::is_menu_label(c.label), c.accepted) << c.label;
    auto checked = message_menu::check_request("main", c.label);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.label;
    if (!c.accepted) {
      EXPECT_EQ(checked.error(), "Invalid message menu request");
    }
  }
  for (const char* caller : {"floating-audio-player", uuid_label.c_str(), "MAIN"}) {
    EXPECT_EQ(message_menu::check_request(caller, uuid_label).error(), "Invalid message menu request") << caller;
  }
  EXPECT_EQ(message_menu::check_request("", uuid_label).error(), "current webview is not a WebviewWindow");
}

struct ExtraWindowCommands : ::testing::Test {
  ExtraWindowCommands() {
    auto fake = std::make_unique<platform::fake::FakeWindowBorder>();
    border = fake.get();
    audio = std::make_unique<audio_window::AudioWindowFeature>(std::move(fake));
    audio->attach(app);
    menus.attach(app);
    services.audio_window = audio.get();
    services.message_menu = &menus;
    (void)app.create_window(framework::WindowConfig{});  // main
  }

  app::commands::testing::Call call(std::string command, Json body, std::string caller = "main") {
    auto c = make_call(std::move(command), std::move(body), std::move(caller));
    EXPECT_TRUE(app::commands::dispatch_command(c.invocation, runtime, services));
    return c;
  }
  Answer answer_of(app::commands::testing::Call& c) {
    runtime.run_all();
    EXPECT_TRUE(c.answer->has_value());
    return c.answer->value_or(Answer{});
  }

  QueueRuntime runtime;
  FakeApplication app{runtime};
  platform::fake::FakeWindowBorder* border = nullptr;
  std::unique_ptr<audio_window::AudioWindowFeature> audio;
  message_menu::MessageMenuFeature menus;
  app::launch::PendingLaunchArgs launch_args;
  app::commands::CommandServices services{&launch_args, nullptr};
};

TEST_F(ExtraWindowCommands, PlayerWindowIsBuiltHiddenWithItsSettingsAndNoBorder) {
  auto c = call("create_audio_player_window", {{"height", 72}});
  Answer answer = answer_of(c);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());

  auto* player = app.fake_window("floating-audio-player");
  ASSERT_NE(player, nullptr);
  const framework::WindowConfig& w = player->config();
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tuvimo — audio");
  EXPECT_EQ(w.width, 600);
  EXPECT_EQ(w.height, 72);
  EXPECT_EQ(w.min_width, 280);
  EXPECT_EQ(w.min_height, 72);
  EXPECT_EQ(w.max_width, 1600);
  EXPECT_EQ(w.max_height, 640);
  EXPECT_TRUE(w.center && w.resizable && w.transparent && w.always_on_top && w.skip_taskbar);
  EXPECT_FALSE(w.decorations || w.shadow || w.visible || w.focus);
  EXPECT_FALSE(player->is_visible());
  EXPECT_EQ(border->cleared(), std::vector<std::uint64_t>{*player->native_handle()});
}

TEST_F(ExtraWindowCommands, PlayerReplacesAnEarlierOneAndIgnoresABorderFailure) {
  border->fail_with("no border here");
  auto first = call("create_audio_player_window", {{"height", 40}});
  ASSERT_TRUE(answer_of(first).ok);
  auto second = call("create_audio_player_window", {{"height", 160}});
  ASSERT_TRUE(answer_of(second).ok);
  EXPECT_EQ(app.destroyed, std::vector<std::string>{"floating-audio-player"});
  EXPECT_EQ(app.fake_window("floating-audio-player")->config().height, 160);
  EXPECT_EQ(border->cleared().size(), 2u);
}

TEST_F(ExtraWindowCommands, FailuresAnswerTheirTextAndTouchNothingWhenRefused) {
  auto from_menu = call("create_audio_player_window", {{"height", 100}}, "message-menu-abc");
  EXPECT_EQ(answer_of(from_menu).value, "Invalid audio player request");
  auto too_high = call("create_audio_player_window", {{"height", 160.1}});
  EXPECT_EQ(answer_of(too_high).value, "Invalid audio player size");
  auto menu_from_player = call("create_message_menu_window", {{"label", "message-menu-abc"}}, "floating-audio-player");
  EXPECT_EQ(answer_of(menu_from_player).value, "Invalid message menu request");
  EXPECT_EQ(app.labels(), std::vector<std::string>{"main"});

  app.fail_create = "the display refused the window";
  auto failed = call("create_message_menu_window", {{"label", "message-menu-abc"}});
  Answer answer = answer_of(failed);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "the display refused the window");
}

TEST_F(ExtraWindowCommands, MenuWindowReplacesEveryEarlierMenuOnly) {
  (void)app.create_window(audio_window::window_config(80));
  for (const char* label : {"message-menu-a", "message-menu-b"}) {
    framework::WindowConfig config;
    config.label = label;
    (void)app.create_window(config);
  }
  auto c = call("create_message_menu_window", {{"label", "message-menu-c"}});
  ASSERT_TRUE(answer_of(c).ok);
  EXPECT_EQ(app.destroyed, (std::vector<std::string>{"message-menu-a", "message-menu-b"}));
  EXPECT_EQ(app.labels(), (std::vector<std::string>{"floating-audio-player", "main", "message-menu-c"}));

  const framework::WindowConfig& w = app.fake_window("message-menu-c")->config();
  EXPECT_EQ(w.title, "Tuvimo");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 360);
  EXPECT_EQ(w.height, 650);
  EXPECT_TRUE(w.transparent && w.skip_taskbar);
  EXPECT_FALSE(w.resizable || w.decorations || w.shadow || w.always_on_top || w.visible || w.focus);

  // The same label again is destroyed first, then built anew.
  auto again = call("create_message_menu_window", {{"label", "message-menu-c"}});
  ASSERT_TRUE(answer_of(again).ok);
  EXPECT_EQ(app.destroyed.back(), "message-menu-c");
  EXPECT_NE(app.window("message-menu-c"), nullptr);
}

TEST_F(ExtraWindowCommands, AMenuThatCannotBeClosedStopsTheBuild) {
  framework::WindowConfig stuck;
  stuck.label = "message-menu-old";
  (void)app.create_window(stuck);
  app.keep_on_destroy = true;
  auto c = call("create_message_menu_window", {{"label", "message-menu-new"}});
  Answer answer = answer_of(c);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value.get<std::string>().rfind("Failed to close previous menu: ", 0), 0u) << answer.value.dump();
  EXPECT_EQ(app.window("message-menu-new"), nullptr);
}

TEST_F(ExtraWindowCommands, CallsOfOneCommandRunOneAfterTheOther) {
  auto first = call("create_message_menu_window", {{"label", "message-menu-1"}});
  auto second = call("create_message_menu_window", {{"label", "message-menu-2"}});
  runtime.run_tasks();
  // The second waits for the lock: only the first one's window work is queued for the main thread.
  EXPECT_EQ(runtime.main.size(), 1u);
  EXPECT_TRUE(message_menu::message_menu_creation_lock().held());
  // The player's command has a lock of its own and is not held up.
  auto player = call("create_audio_player_window", {{"height", 50}});
  runtime.run_tasks();
  EXPECT_EQ(runtime.main.size(), 2u);

  runtime.QueueRuntime::drain(runtime.main);
  runtime.run_all();
  ASSERT_TRUE(first.answer->has_value() && second.answer->has_value() && player.answer->has_value());
  EXPECT_TRUE((*first.answer)->ok && (*second.answer)->ok && (*player.answer)->ok);
  EXPECT_EQ(app.created_labels(), (std::vector<std::string>{"main", "message-menu-1", "floating-audio-player", "message-menu-2"}));
  EXPECT_EQ(app.destroyed, std::vector<std::string>{"message-menu-1"});
  EXPECT_FALSE(message_menu::message_menu_creation_lock().held());
  EXPECT_FALSE(audio_window::audio_window_creation_lock().held());
}

TEST_F(ExtraWindowCommands, DestroyingThemLeavesOtherWindows) {
  (void)app.create_window(audio_window::window_config(80));
  (void)app.create_window(message_menu::window_config("message-menu-a"));
  (void)app.create_window(message_menu::window_config("message-menu-b"));
  framework::WindowConfig other;
  other.label = "message-men";
  (void)app.create_window(other);
  audio_window::destroy_window(app);
  message_menu::destroy_windows(app);
  EXPECT_EQ(app.labels(), (std::vector<std::string>{"main", "message-men"}));
  // Nothing left: nothing to do.
  audio_window::destroy_window(app);
  message_menu::destroy_windows(app);
  EXPECT_EQ(app.destroyed.size(), 3u);
}

TEST(ExtraWindowCommandsUnwired, AnswerNotAvailable) {
  QueueRuntime runtime;
  app::launch::PendingLaunchArgs launch_args;
  app::commands::CommandServices services{&launch_args, nullptr};
  auto c = make_call("create_message_menu_window", Json{{"label", "message-menu-a"}});
  ASSERT_TRUE(app::commands::dispatch_command(c.invocation, runtime, services));
  runtime.run_all();
  ASSERT_TRUE(c.answer->has_value());
  EXPECT_EQ((*c.answer)->value, "create_message_menu_window is not available in this build");
}

}  // namespace
}  // namespace tuvimo
