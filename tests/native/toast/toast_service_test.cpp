// The toast registry and activation over the fake toasts: replacement by tag, the 64-scalar cut,
// the size rule, hiding by prefix, identity on dismissal, and what each activation emits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/commands_fixtures.h"
#include "platform/fake/fake_toasts.h"
#include "toast/toast_service.h"

namespace tuvimo::toast {
namespace {

using framework::Json;
using platform::ToastActivation;
using platform::fake::FakeToasts;

struct ToastServiceTest : ::testing::Test {
  ToastServiceTest() {
    ToastHost host;
    host.raise_main = [this](const std::string& token) { raised.push_back(token); };
    host.emit = [this](const Json& action) { emitted.push_back(action); };
    service = std::make_shared<ToastService>(fake, std::move(host));
  }
  std::vector<std::string> tags() const {
    auto out = service->registered_tags();
    std::sort(out.begin(), out.end());
    return out;
  }
  MessageToast message(std::string tag) { return MessageToast{std::move(tag), "T", "B", "Reply", "", true}; }
  std::shared_ptr<platform::fake::FakeToast> last() const { return fake->created().back(); }
  std::string emitted_text(std::size_t i) const {
    const auto* bytes = framework::as_json_text(emitted.at(i));
    return bytes ? std::string(bytes->begin(), bytes->end()) : emitted.at(i).dump();
  }

  std::shared_ptr<FakeToasts> fake = std::make_shared<FakeToasts>();
  std::vector<std::string> raised;
  std::vector<Json> emitted;
  std::shared_ptr<ToastService> service;
};

TEST_F(ToastServiceTest, SameTagHidesTheOldToastFirst) {
  ASSERT_TRUE(service->show_message_toast(message("msg-1")));
  ASSERT_TRUE(service->show_message_toast(message("msg-1")));
  EXPECT_EQ(fake->log(), (std::vector<std::string>{"show msg-1", "hide msg-1", "show msg-1"}));
  EXPECT_EQ(tags(), std::vector<std::string>{"msg-1"});
  EXPECT_EQ(fake->last_app_id(), "com.tuvimo.app");
  EXPECT_EQ(last()->xml, build_message_toast_xml(message("msg-1")));
}

TEST_F(ToastServiceTest, TagsAreCutTo64Scalars) {
  const std::string base = std::string(60, 'a') + "жжжж";  // 64 scalars, 68 bytes
  ASSERT_TRUE(service->show_message_toast(message(base + "-first")));
  ASSERT_TRUE(service->show_message_toast(message(base + "-second")));
  EXPECT_EQ(tags(), std::vector<std::string>{base});
  EXPECT_EQ(last()->tag, base);
  EXPECT_EQ(fake->log(), (std::vector<std::string>{"show " + base, "hide " + base, "show " + base}));
  FakeToasts::activate(last(), ToastActivation{"open", std::nullopt, ""});
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted_text(0), R"({"tag":")" + base + R"(","action":"open"})");
}

TEST_F(ToastServiceTest, CallTagsGetThePrefixUnlessTheyBeginWithIt) {
  for (std::string tag : {"call-7", "7", "Call-7"}) {
    ASSERT_TRUE(service->show_call_toast(CallToast{tag, "T", "B", "Y", "N"}));
  }
  EXPECT_EQ(tags(), (std::vector<std::string>{"call-7", "call-Call-7"}));
  EXPECT_EQ(last()->xml, build_call_toast_xml(CallToast{"", "T", "B", "Y", "N"}));
}

TEST_F(ToastServiceTest, MoreThanFiftyEntriesDropTheMessageToastsUnhidden) {
  ASSERT_TRUE(service->show_call_toast(CallToast{"a", "T", "B", "Y", "N"}));
  ASSERT_TRUE(service->show_call_toast(CallToast{"b", "T", "B", "Y", "N"}));
  for (int i = 0; i < 49; ++i) ASSERT_TRUE(service->show_message_toast(message("msg-" + std::to_string(i))));
  EXPECT_EQ(tags().size(), 51u);
  fake->clear_log();
  ASSERT_TRUE(service->show_message_toast(message("msg-0")));
  EXPECT_EQ(fake->log(), std::vector<std::string>{"show msg-0"});  // the dropped ones are not hidden
  EXPECT_EQ(tags(), (std::vector<std::string>{"call-a", "call-b", "msg-0"}));
  service->hide_toasts("msg-1");
  EXPECT_EQ(fake->log(), std::vector<std::string>{"show msg-0"});
}

TEST_F(ToastServiceTest, FailuresShowAndRegisterNothing) {
  fake->load_failure = "Opening and ending tag mismatch";
  auto shown = service->show_message_toast(message("msg-1"));
  EXPECT_EQ(shown.error(), "toast xml: Opening and ending tag mismatch");
  fake->load_failure.reset();
  fake->notifier_failure = "The name is not activatable";
  EXPECT_EQ(service->show_message_toast(message("msg-1")).error(), "The name is not activatable");
  fake->notifier_failure.reset();
  fake->show_failure = "Timeout was reached";
  EXPECT_EQ(service->show_message_toast(message("msg-1")).error(), "Timeout was reached");
  EXPECT_TRUE(tags().empty());
  EXPECT_EQ(fake->log(), std::vector<std::string>{"show msg-1"});
}

TEST_F(ToastServiceTest, HideByPrefixReachesOnlyRegisteredToasts) {
  for (std::string tag : {"1", "2"}) ASSERT_TRUE(service->show_call_toast(CallToast{tag, "T", "B", "Y", "N"}));
  ASSERT_TRUE(service->show_message_toast(message("msg-1")));
  ASSERT_TRUE(service->show_message_toast(message("msg-2")));
  FakeToasts::dismiss(last());  // msg-2 leaves the registry
  fake->clear_log();
  service->hide_toasts("call-");
  auto log = fake->log();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"hide call-1", "hide call-2"}));
  service->hide_toasts("nothing");
  service->hide_toasts("");
  EXPECT_EQ(fake->log().back(), "hide msg-1");
  EXPECT_EQ(fake->log().size(), 3u);
  EXPECT_TRUE(tags().empty());
}

TEST_F(ToastServiceTest, AnOlderToastsActivationOrDismissalKeepsTheNewerEntry) {
  ASSERT_TRUE(service->show_message_toast(message("msg-1")));
  auto older = last();
  ASSERT_TRUE(service->show_message_toast(message("msg-1")));
  FakeToasts::dismiss(older);
  FakeToasts::activate(older, ToastActivation{"open", std::nullopt, ""});
  EXPECT_EQ(tags(), std::vector<std::string>{"msg-1"});
  EXPECT_EQ(emitted.size(), 1u);  // the older toast still reports its click
  // Without a sender the removal is unconditional.
  FakeToasts::dismiss(last(), false);
  EXPECT_TRUE(tags().empty());
}

TEST_F(ToastServiceTest, ActivationsEmitAndRaiseAsTheActionAsks) {
  struct Case {
    std::optional<ToastActivation> activation;
    std::optional<std::string> emitted;  // none: nothing at all
    bool raises;
  } cases[] = {
      {ToastActivation{"open", std::nullopt, "token-1"}, R"({"tag":"msg-1","action":"open"})", true},
      {std::nullopt, R"({"tag":"msg-1","action":"open"})", true},
      {ToastActivation{"", std::nullopt, ""}, R"({"tag":"msg-1","action":"open"})", true},
      {ToastActivation{std::nullopt, std::nullopt, ""}, R"({"tag":"msg-1","action":"open"})", true},
      {ToastActivation{"reply", "  hi\u3000", ""}, R"({"tag":"msg-1","action":"reply","text":"hi"})", false},
      {ToastActivation{"reply", " \t ", ""}, std::nullopt, false},
      {ToastActivation{"reply", std::nullopt, ""}, std::nullopt, false},
      {ToastActivation{"decline", std::nullopt, ""}, R"({"tag":"msg-1","action":"decline"})", false},
      {ToastActivation{"accept", std::nullopt, ""}, R"({"tag":"msg-1","action":"accept"})", true},
      {ToastActivation{"whatever", std::nullopt, ""}, R"({"tag":"msg-1","action":"whatever"})", true},
  };
  for (const auto& c : cases) {
    raised.clear();
    emitted.clear();
    ASSERT_TRUE(service->show_message_toast(message("msg-1")));
    FakeToasts::activate(last(), c.activation);
    if (c.emitted) {
      ASSERT_EQ(emitted.size(), 1u);
      EXPECT_EQ(emitted_text(0), *c.emitted);
      EXPECT_TRUE(tags().empty());
    } else {
      EXPECT_TRUE(emitted.empty());
      EXPECT_EQ(tags(), std::vector<std::string>{"msg-1"});  // a blank reply keeps the entry
    }
    EXPECT_EQ(raised.size(), c.raises ? 1u : 0u) << (c.emitted ? *c.emitted : "none");
  }
}

TEST_F(ToastServiceTest, ActivationTokenReachesTheWindowRequest) {
  ASSERT_TRUE(service->show_call_toast(CallToast{"9", "T", "B", "Y", "N"}));
  FakeToasts::activate(last(), ToastActivation{"accept", std::nullopt, "xdg-token"});
  EXPECT_EQ(raised, std::vector<std::string>{"xdg-token"});
}

TEST(ToastText, TrimsUnicodeWhiteSpaceAndCutsScalars) {
  EXPECT_EQ(trim_white_space("\u00a0\u2003 hi there\n\u3000"), "hi there");
  EXPECT_EQ(trim_white_space("\u200bhi"), "\u200bhi");  // a zero-width space is not white space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(cut_scalars("ab😀cd", 3), "ab😀");
  EXPECT_EQ(cut_scalars("ab", 64), "ab");
}

// The commands on the service: an answer of true, the command layer's frame around record errors.
TEST(ToastCommands, AnswerTrueOrTheFramedError) {
  auto fake = std::make_shared<FakeToasts>();
  auto service = std::make_shared<ToastService>(fake, ToastHost{});
  app::commands::testing::QueueRuntime runtime;
  app::commands::CommandServices services;
  services.toasts = service.get();
  struct Case {
    const char* command;
    Json body;
    Json answer;  // a string: the error
    bool ok;
  } cases[] = {
      {"show_message_toast", Json{{"toast", {"msg-1", "T", "B"}}}, true, true},
      {"show_call_toast", Json{{"toast", {{"tag", "1"}, {"title", "T"}, {"body", "B"}, {"acceptLabel", "Y"}, {"declineLabel", "N"}}}}, true, true},
      {"show_message_toast", Json{{"toast", {{"tag", "t"}, {"title", "T"}}}},
       "invalid args `toast` for command `show_message_toast`: missing field `body`", false},
      {"show_call_toast", Json{{"toast", {"1", "T", "B", "Y"}}},
       "invalid args `toast` for command `show_call_toast`: invalid length 4, expected struct CallToast with 5 elements",
       false},
      {"hide_toasts", Json{{"prefix", "call-"}}, nullptr, true},
  };
  for (const auto& c : cases) {
    auto call = app::commands::testing::make_call(c.command, c.body);
    ASSERT_TRUE(app::commands::dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    ASSERT_TRUE(call.answer->has_value()) << c.command;
    EXPECT_EQ((*call.answer)->ok, c.ok) << c.command;
    EXPECT_EQ((*call.answer)->value, c.answer) << c.command;
  }
  EXPECT_EQ(fake->log(), (std::vector<std::string>{"show msg-1", "show call-1", "hide call-1"}));
}

}  // namespace
}  // namespace tuvimo::toast
