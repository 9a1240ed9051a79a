// The opener opens exactly the addresses of its scope (mailto, tel, http, https) and nothing else.
#include <gtest/gtest.h>

#include "context/access_policy.h"
#include "framework/services/notification.h"
#include "framework/services/opener.h"
#include "platform/fake/fake_url_launcher.h"

using namespace tuvimo::framework::services;

TEST(Opener, OpensOnlyAddressesOfItsScope) {
  auto policy = tuvimo::context::built_in_access_policy().value();
  UrlAllowed allowed = [policy](std::string_view url) { return policy->opener_url_allowed(url); };
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://tuvimo.app/terms", true},
      {"http://example.com/a?b=c#d", true},
      {"mailto:someone@example.com?subject=Hi%20there&body=Text", true},
      {"tel:+79991234567", true},
      {"file:///etc/passwd", false},
      {"tuvimo://invite/abc", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/file", false},
      {"data:text/html,hi", false},
      {"HTTPS://EXAMPLE.COM/", false},  // the scope compares the text as given
      {"example.com", false},
      {"", false},
  };
  for (const auto& [url, opens] : cases) {
    tuvimo::platform::fake::FakeUrlLauncher launcher;
    auto result = open_allowed_url(allowed, launcher, url);
    EXPECT_EQ(result.has_value(), opens) << url;
    if (opens) {
      EXPECT_EQ(launcher.opened(), std::vector<std::string>{url});
    } else {
      EXPECT_EQ(result.error(), "Not allowed to open url " + url);
      EXPECT_TRUE(launcher.opened().empty()) << url;
    }
  }
}

TEST(Opener, ReportsTheSystemsFailureToStartAHandler) {
  tuvimo::platform::fake::FakeUrlLauncher launcher;
  launcher.fail_with("no handler could be started for the address");
  auto result = open_allowed_url([](std::string_view) { return true; }, launcher, "https://example.com/");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "no handler could be started for the address");
}

TEST(Notification, ReadsTheNotifyOptions) {
  const std::string key = "plugin:notification|notify";
  auto full = read_notification({{"options", {{"title", "Hi"}, {"body", "There"}, {"icon", "mail-unread"}}}}, key);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->title, "Hi");
  EXPECT_EQ(full->body, "There");
  EXPECT_EQ(full->icon, "mail-unread");
  auto text = read_notification({{"options", "Only a title"}}, key);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->title, "Only a title");
  // Addresses and paths never reach the notification server as icons.
  for (const char* icon : {"https://x/y.png", "/etc/passwd", "file:///x.png", "../x"}) {
    auto n = read_notification({{"options", {{"title", "t"}, {"icon", icon}}}}, key);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->icon, "") << icon;
  }
  EXPECT_EQ(read_notification({{"options", {{"body", "b"}}}}, key).error(),
            "invalid args `options` for command `notify`: missing field `title`");
  EXPECT_EQ(read_notification(nlohmann::json::object(), key).error(),
            "invalid args `options` for command `notify`: command notify missing required key options");
  EXPECT_EQ(read_notification({{"options", 5}}, key).error(),
            "invalid args `options` for command `notify`: invalid type: integer `5`, expected struct NotificationOptions");
}
