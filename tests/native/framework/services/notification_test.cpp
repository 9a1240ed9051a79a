// The notification plugin's action types, channels and listeners: a notification sent with a
// registered action type is clickable, and its click reaches the page's "actionPerformed"
// listeners with the notification and its `extra`, raising `main`; other ids reach nobody.

#include <cstdlib>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/fake_application.h"
#include "framework/services/notification.h"
#include "framework/services/service_test_support.h"
#include "platform/fake/fake_desktop_notifications.h"

namespace {

using tuvimo::framework::Json;
using tuvimo::platform::fake::FakeDesktopNotifications;

class RecordingChannel final : public tuvimo::framework::Channel {
 public:
  explicit RecordingChannel(std::uint32_t id) : id_(id) {}
  std::uint32_t id() const override { return id_; }
  bool send_json(const Json& message) override {
    std::lock_guard lock(mutex_);
    if (!open) return false;
    messages.push_back(message);
    return true;
  }
  bool send_bytes(std::span<const std::uint8_t>) override { return open; }
  void close() override { open = false; }
  std::vector<Json> messages;
  bool open = true;

 private:
  std::uint32_t id_;
  std::mutex mutex_;
};

class NotificationPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tuvimo::framework::services::make_notification_service(server)(app));
    app.add_window("main");
  }

  // Runs a plugin command; answers {ok, value}. Channels named "__CHANNEL__:<id>" open as `channels`.
  std::pair<bool, Json> run(const std::string& command, Json args = Json::object()) {
    auto call = service_test::make_call("plugin:notification|" + command, args);
    call.invocation.open_channel = [this](std::uint32_t id) -> std::shared_ptr<tuvimo::framework::Channel> {
      for (auto& c : channels) {
        if (c->id() == id) return c;
      }
      return nullptr;
    };
    auto it = app.service_commands.find(call.invocation.command);
    EXPECT_NE(it, app.service_commands.end()) << command;
    if (it == app.service_commands.end()) return {false, nullptr};
    it->second(call.invocation, args);
    EXPECT_TRUE(call.answer->done()) << command;
    return {call.answer->ok.value_or(false), call.answer->value};
  }

  std::shared_ptr<RecordingChannel> listener(std::uint32_t id) {
    auto channel = std::make_shared<RecordingChannel>(id);
    channels.push_back(channel);
    EXPECT_TRUE(run("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:" + std::to_string(id)}}).first);
    return channel;
  }

  std::shared_ptr<FakeDesktopNotifications> server = std::make_shared<FakeDesktopNotifications>();
  tuvimo::testing::FakeApplication app;
  std::vector<std::shared_ptr<RecordingChannel>> channels;
};

const Json kOpenType = {{"id", "tuvimo-open"}, {"actions", {{{"id", "open"}, {"title", "Открыть"}, {"foreground", true}}}}};

TEST_F(NotificationPluginTest, ChannelsAreNoneAndACreatedOneIsAccepted) {
  EXPECT_EQ(run("list_channels"), std::make_pair(true, Json::array()));
  EXPECT_EQ(run("create_channel", {{"id", "messages"}, {"name", "Сообщения"}, {"importance", 4}}), std::make_pair(true, Json(nullptr)));
}

TEST_F(NotificationPluginTest, AClickOnANotificationWithARegisteredTypeDeliversItWithItsExtra) {
  ASSERT_TRUE(run("register_action_types", {{"types", Json::array({kOpenType})}}).first);
  auto page = listener(7);
  const Json extra = {{"tuvimoClick", R"({"type":"message","channelId":5})"}};
  ASSERT_TRUE(run("notify", {{"options", {{"title", "T"}, {"body", "B"}, {"actionTypeId", "tuvimo-open"}, {"extra", extra}, {"channelId", "messages"}}}}).first);
  ASSERT_TRUE(run("notify", {{"options", {{"title", "plain"}}}}).first);
  const auto sent = server->sent();
  ASSERT_EQ(sent.size(), 2u);
  using Actions = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sent[0].actions, (Actions{{"default", "Открыть"}}));
  EXPECT_TRUE(sent[1].actions.empty());

  server->invoke_action(2, "default");   // the plain one
  server->invoke_action(99, "default");  // someone else's (a toast, another program)
  server->invoke_action(1, "other");
  EXPECT_TRUE(page->messages.empty());
  EXPECT_TRUE(app.calls.empty());

  server->invoke_action(1, "default", "token-1");
  ASSERT_EQ(page->messages.size(), 1u);
  EXPECT_EQ(page->messages[0]["actionId"], "tap");
  EXPECT_EQ(page->messages[0]["notification"]["extra"], extra);
  EXPECT_EQ(page->messages[0]["notification"]["id"], 1);
  // The click's activation token goes to the window's activation, never into the process's
  // environment, where every program started later would inherit it.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"main.show", "main.unminimize", "main.activate token-1"}));
  EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
  // One click per notification.
  server->invoke_action(1, "default");
  EXPECT_EQ(page->messages.size(), 1u);
}

TEST_F(NotificationPluginTest, ClosedNotificationsAndRemovedOrGoneListenersHearNothing) {
  ASSERT_TRUE(run("register_action_types", {{"types", Json::array({kOpenType})}}).first);
  auto removed = listener(1);
  auto gone = listener(2);
  auto kept = listener(3);
  ASSERT_TRUE(run("remove_listener", {{"event", "actionPerformed"}, {"channelId", 1}}).first);
  gone->close();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run("notify", {{"options", {{"title", "T"}, {"actionTypeId", "tuvimo-open"}}}}).first);
  server->close(1);
  server->invoke_action(1, "default");
  server->invoke_action(2, "default");
  server->invoke_action(3, "default");
  EXPECT_TRUE(removed->messages.empty());
  EXPECT_TRUE(gone->messages.empty());
  EXPECT_EQ(kept->messages.size(), 2u);
  // An unregistered type sends a notification without actions.
  ASSERT_TRUE(run("notify", {{"options", {{"title", "T"}, {"actionTypeId", "unknown"}}}}).first);
  EXPECT_TRUE(server->sent().back().actions.empty());
}

TEST_F(NotificationPluginTest, MalformedArgumentsAreRefusedWithTheReaderTexts) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"register_action_types", Json::object(),
       "invalid args `types` for command `register_action_types`: command register_action_types missing required key types"},
      {"register_action_types", {{"types", {{"id", "tuvimo-open"}}}},
       "invalid args `types` for command `register_action_types`: invalid type: map, expected a sequence"},
      {"register_action_types", {{"types", Json::array({5})}},
       "invalid args `types` for command `register_action_types`: invalid type: integer `5`, expected struct ActionType"},
      {"register_action_types", {{"types", Json::array({Json{{"actions", Json::array()}}})}},
       "invalid args `types` for command `register_action_types`: missing field `id`"},
      {"register_listener", {{"event", "actionPerformed"}},
       "invalid args `handler` for command `register_listener`: command register_listener missing required key handler"},
      {"register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:42"}},
       "invalid args `handler` for command `register_listener`: channel 42 is not open"},
  };
  for (const auto& c : cases) {
    auto [ok, value] = run(c.command, c.args);
    EXPECT_FALSE(ok) << c.command;
    EXPECT_EQ(value, c.error) << c.command;
  }
}

}  // namespace
