#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/access/access_authority.h"
#include "context/access/framework_policy.h"

namespace tuvimo::context::access {
namespace {

// The grants per window, written out by hand from the per-window grant table (independent of the
// generator, which works from the vocabulary and the capabilities).
std::set<std::string> keys(const std::string& service, const std::vector<std::string>& commands) {
  std::set<std::string> out;
  for (const std::string& c : commands) out.insert("plugin:" + service + "|" + c);
  return out;
}

const std::vector<std::string> kWindowReading = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};
const std::vector<std::string> kEventAll = {"emit", "emit_to", "listen", "unlisten"};

std::set<std::string> main_oracle() {
  std::set<std::string> out;
  auto add = [&](const std::string& service, const std::vector<std::string>& commands) {
    auto more = keys(service, commands);
    out.insert(more.begin(), more.end());
  };
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
              "framework_version", "version"});
  add("autostart", {"disable", "enable", "is_enabled"});
  add("deep-link", {"get_current"});
  add("event", kEventAll);
  add("http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
               "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
               "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
               "set_text", "text"});
  add("notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                       "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                       "register_action_types", "register_listener", "remove_active", "remove_listener",
                       "request_permission", "show"});
  add("opener", {"open_url", "reveal_item_in_dir"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("resources", {"close"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
               "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
               "set_visible"});
  add("updater", {"check", "download", "download_and_install", "install"});
  add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("window", kWindowReading);
  add("window", {"close", "destroy", "hide", "maximize", "minimize", "set_always_on_top", "set_badge_count",
                 "set_focus", "set_min_size", "set_overlay_icon", "set_position", "set_size", "set_title", "show", "start_dragging",
                 "toggle_maximize", "unmaximize", "unminimize"});
  return out;
}

std::set<std::string> message_menu_oracle() {
  std::set<std::string> out = keys("event", kEventAll);
  auto window = keys("window", kWindowReading);
  out.insert(window.begin(), window.end());
  return out;
}

std::set<std::string> floating_audio_oracle() {
  std::set<std::string> out = message_menu_oracle();
  out.insert("plugin:window|start_dragging");
  out.insert("plugin:window|start_resize_dragging");
  return out;
}

const std::string kMessageMenuLabel = "message-menu-0123456789abcdef0123456789abcdef";

TEST(AccessVocabulary, HoldsTheServicesCommandsAndPermissions) {
  std::vector<ServicePermissions> vocabulary = build_permission_vocabulary();
  ASSERT_EQ(vocabulary.size(), 18u);
  std::size_t permissions = 0;
  std::size_t commands = 0;
  for (std::size_t i = 0; i < vocabulary.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(vocabulary[i - 1].service, vocabulary[i].service);
    }
    permissions += vocabulary[i].permissions.size();
    for (const auto& [id, entry] : vocabulary[i].permissions) {
      EXPECT_EQ(id, entry.identifier);
      if (id.starts_with("allow-") && !entry.commands_allowed.empty()) {
        ++commands;
        ASSERT_EQ(entry.commands_allowed.size(), 1u);
        EXPECT_EQ(id, permission_identifier("allow-", entry.commands_allowed[0]));
        EXPECT_TRUE(vocabulary[i].permissions.contains(permission_identifier("deny-", entry.commands_allowed[0])));
      }
    }
  }
  EXPECT_EQ(commands, 206u);
  EXPECT_EQ(permissions, 413u);
  EXPECT_EQ(all_command_keys(vocabulary).size(), 206u);

  auto service = [&](std::string_view name) -> const ServicePermissions& {
    for (const ServicePermissions& s : vocabulary) {
      if (s.service == name) return s;
    }
    ADD_FAILURE() << name;
    return vocabulary.front();
  };
  const PermissionEntry& on_top = service("core:window").permissions.at("allow-set-always-on-top");
  EXPECT_EQ(on_top.commands_allowed, std::vector<std::string>{"set_always_on_top"});
  EXPECT_TRUE(service("core:window").permissions.at("deny-set-always-on-top").commands_allowed.empty());
  EXPECT_TRUE(service("core:app").permissions.contains("allow-framework-version"));

  // Default sets: sizes, and the "core" set only gathers the nine core sets.
  EXPECT_EQ(service("core:window").default_set.permissions.size(), 28u);
  EXPECT_EQ(service("core:webview").default_set.permissions.size(), 4u);
  EXPECT_EQ(service("core:app").default_set.permissions.size(), 8u);
  EXPECT_EQ(service("deep-link").default_set.permissions, std::vector<std::string>{"allow-get-current"});
  EXPECT_EQ(service("opener").default_set.permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(service("core").default_set.permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  const PermissionEntry& default_urls = service("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(default_urls.commands_allowed.empty());
  ASSERT_TRUE(default_urls.scope_allow);
  EXPECT_EQ(default_urls.scope_allow->size(), 4u);
}

TEST(AccessGrants, ResolveToTheDocumentedTables) {
  const GrantTable& grants = built_in_access().value().grants();
  EXPECT_EQ(grants.granted.size(), 143u);
  EXPECT_TRUE(grants.denied.empty());
  std::map<std::string, std::size_t> per_window;
  for (const auto& [key, list] : grants.granted) {
    EXPECT_FALSE(list.empty()) << key;
    for (const CommandGrant& grant : list) {
      ASSERT_EQ(grant.windows.size(), 1u);
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_TRUE(grant.local);
      ++per_window[grant.windows[0]];
      EXPECT_EQ(grant.scope.has_value(), key.starts_with("plugin:http|")) << key;
    }
  }
  EXPECT_EQ(per_window["main"], 142u);
  EXPECT_EQ(per_window["message-menu-*"], 32u);
  EXPECT_EQ(per_window["floating-audio-player"], 34u);

  auto scope_of = [&](const std::string& key) { return grants.granted.at(key).front().scope.value_or(0); };
  EXPECT_EQ(scope_of("plugin:http|fetch"), 1u);
  EXPECT_EQ(scope_of("plugin:http|fetch_cancel"), 2u);
  EXPECT_EQ(scope_of("plugin:http|fetch_send"), 3u);
  EXPECT_EQ(scope_of("plugin:http|fetch_read_body"), 4u);
  EXPECT_EQ(scope_of("plugin:http|fetch_cancel_body"), 5u);
  ASSERT_EQ(grants.command_scopes.size(), 5u);
  for (const auto& [number, scope] : grants.command_scopes) {
    EXPECT_EQ(scope.allow.size(), 21u) << number;
    EXPECT_TRUE(scope.deny.empty());
  }
  ASSERT_EQ(grants.service_scopes.size(), 1u);
  const UrlScope& opener = grants.service_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<Json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                              {{"url", "https://*"}}}));
}

TEST(AccessDecision, EveryVocabularyKeyForEveryKindOfWindow) {
  const AccessAuthority& access = built_in_access().value();
  const std::vector<std::string> all_keys = all_command_keys(access.vocabulary());
  const std::set<std::string> all(all_keys.begin(), all_keys.end());
  struct Window {
    std::string label;
    std::set<std::string> granted;
  };
  const Window windows[] = {{"main", main_oracle()},
                            {kMessageMenuLabel, message_menu_oracle()},
                            {"floating-audio-player", floating_audio_oracle()},
                            {"settings", {}}};
  EXPECT_EQ(windows[0].granted.size(), 142u);
  EXPECT_EQ(windows[1].granted.size(), 32u);
  EXPECT_EQ(windows[2].granted.size(), 34u);
  for (const Window& window : windows) {
    for (const std::string& key : window.granted) EXPECT_TRUE(all.contains(key)) << "oracle key unknown: " << key;
    for (const std::string& key : all_keys) {
      auto decision = access.check(window.label, key);
      if (window.granted.contains(key)) {
        EXPECT_TRUE(decision.has_value()) << window.label << " " << key;
      } else {
        ASSERT_FALSE(decision.has_value()) << window.label << " " << key;
        EXPECT_EQ(decision.error(), "Command " + key + " not allowed by ACL");
      }
    }
  }
}

TEST(AccessDecision, LabelPatternsAndKeysMatchExactly) {
  const AccessAuthority& access = built_in_access().value();
  struct Case {
    const char* label;
    const char* key;
    bool allowed;
  };
  const Case cases[] = {
      {"message-menu-", "plugin:event|listen", true},
      {"message-menu-1", "plugin:window|is_visible", true},
      {"message-menu-1", "plugin:window|close", false},
      {"message-menu-1", "plugin:window|hide", false},
      {"Message-menu-1", "plugin:event|listen", false},
      {"xmessage-menu-1", "plugin:event|listen", false},
      {"message-menu", "plugin:event|listen", false},
      {"Main", "plugin:event|listen", false},
      {"main ", "plugin:event|listen", false},
      {"", "plugin:event|listen", false},
      {"main", "plugin:window|start_dragging", true},
      {"main", "plugin:window|start_resize_dragging", false},
      {"floating-audio-player", "plugin:window|start_resize_dragging", true},
      {"floating-audio-player-2", "plugin:event|listen", false},
      {"main", "plugin:process|restart", false},
      {"main", "plugin:window|create", false},
      {"main", "plugin:webview|create_webview_window", false},
      {"main", "plugin:window|no_such_command", false},
      {"main", "plugin:core:window|close", false},
      {"main", "plugin:Window|close", false},
      {"main", "plugin:window|close ", false},
      {"main", "window|close", true},  // no "plugin:" prefix: one of the application's own commands
      // The application's own commands need no grant, from any window.
      {"settings", "take_crash_reports", true},
      {kMessageMenuLabel.c_str(), "create_message_menu_window", true},
  };
  for (const Case& c : cases) {
    auto decision = access.check(c.label, c.key);
    EXPECT_EQ(decision.has_value(), c.allowed) << c.label << " " << c.key;
    if (!c.allowed && !decision) {
      EXPECT_EQ(decision.error(), not_allowed_by_acl(c.key));
    }
  }
}

TEST(AccessDecision, FrameworkPolicyDecidesTheSame) {
  auto policy = framework_policy(built_in_access().value());
  EXPECT_TRUE(policy->check("main", "plugin:window|set_focus"));
  EXPECT_EQ(policy->check("floating-audio-player", "plugin:window|set_focus").error(),
            "Command plugin:window|set_focus not allowed by ACL");
  EXPECT_TRUE(policy->fetch_url_allowed("https://" + default_fetch_hosts().first.api + "/api/x"));
  EXPECT_FALSE(policy->opener_url_allowed("file:///etc/passwd"));
}

TEST(AccessDecision, OutsidePagesCanCallNothing) {
  const AccessAuthority& access = built_in_access().value();
  for (const char* key : {"take_crash_reports", "plugin:event|listen", "plugin:window|is_visible"}) {
    auto decision = access.check("main", key, PageOrigin::Remote);
    ASSERT_FALSE(decision.has_value()) << key;
    EXPECT_EQ(decision.error(), std::string("Command ") + key + " not allowed by ACL");
  }
}

TEST(AccessDecision, GrantedCallsReceiveTheirScopes) {
  const AccessAuthority& access = built_in_access().value();
  const GrantTable& grants = access.grants();
  auto fetch = access.scopes_for("main", "plugin:http|fetch");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0], &grants.command_scopes.at(1));
  auto open = access.scopes_for("main", "plugin:opener|open_url");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0], &grants.service_scopes.at("opener"));
  EXPECT_TRUE(access.scopes_for(kMessageMenuLabel, "plugin:http|fetch").empty());
  EXPECT_TRUE(access.scopes_for("main", "plugin:event|listen").empty());
}

TEST(AccessUrlScopes, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},         {"main", "mainx", false},     {"*", "", true},
      {"a*", "a", true},              {"a*b", "axxb", true},        {"a*b", "axxbc", false},
      {"*.x.com", "a.b.x.com", true}, {"*.x.com", "x.com", false},  {"m*-*", "menu-1", true},
      {"**", "abc", true},            {"a*a", "a", false},          {"/updates/*", "/updates/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(AccessUrlScopes, HttpFetchAllowList) {
  const AccessAuthority& access = built_in_access().value();
  const FetchHosts hosts = default_fetch_hosts();
  const std::string first = hosts.first.domain;
  const std::string second = hosts.second.domain;
  EXPECT_EQ(http_fetch_patterns(hosts).size(), 21u);
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://" + hosts.first.web_app + "/any/path?q=1&r=2#frag", true},
      {"https://" + hosts.first.web_app, true},
      {"http://" + hosts.first.web_app + "/any/path", false},
      {"https://" + first + "/updates/shell-update.json", true},
      {"https://" + first + "/", false},
      {"https://" + first, false},
      {"https://" + first + "/updatesx", false},
      {"https://" + second + "/updates/shell-update.json", false},
      {"https://" + hosts.second.api + "/api/v1/x", true},
      {"https://a.b." + first + "/x", true},
      {"https://a.b." + second + "/x", true},
      {"https://" + hosts.object_store_1 + "/bucket/file.png", true},
      {"https://" + hosts.object_store_2, true},
      {"https://selfhosted.example.org/api/health", false},
      {"wss://" + hosts.first.api + "/ws", false},
      {"HTTPS://" + hosts.first.api + "/x", true},
      {"https://APP." + first + "/X", true},
      {"https://" + hosts.first.api + ":443/x", true},
      {"https://" + hosts.first.api + ":8443/x", false},
      {"https://" + hosts.first.api + ":/x", true},
      // Dot segments are resolved before matching, as the request would resolve them.
      {"https://" + first + "/updates/../secret", false},
      {"https://" + first + "/updates/%2e%2E/secret", false},
      {"https://" + first + "/updates/./a.json", true},
      {"https://" + first + "/x/../updates/a.json", true},
      // Look-alikes and tricks with the authority.
      {"https://evil-" + first + "/x", false},
      {"https://" + first + ".evil.com/updates/x", false},
      {"https://user@" + hosts.first.api + "/x", false},
      {"https://" + hosts.first.api + "@evil.com/x", false},
      {"https://evil.com\\@" + hosts.first.api + "/x", false},
      {"https://evil.com#@" + hosts.first.api, false},
      {"https://evil.com%2F." + first + "/x", false},
      {"https://" + hosts.first.api + "/x\r\nHost: evil", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(access.fetch_url_allowed(c.url), c.allowed) << c.url;
  EXPECT_EQ(fetch_url_refused("http://x.test/"), "url not allowed on the configured scope: http://x.test/");
}

TEST(AccessUrlScopes, OpenerList) {
  const AccessAuthority& access = built_in_access().value();
  for (const char* url : {"mailto:team@example.com?subject=Hi&body=Hello%20there", "tel:+15551234567",
                          "http://example.com", "https://example.com/a?b=c"}) {
    EXPECT_TRUE(access.opener_url_allowed(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "tuvimo://open/@team", "javascript:alert(1)", "mailto", "", "ftp://x",
                          "/home/user/file"}) {
    EXPECT_FALSE(access.opener_url_allowed(url)) << url;
  }
  EXPECT_EQ(opener_url_refused("file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
}

TEST(AccessUrlScopes, FetchPatternsAcceptOnlyLiteralsAndStars) {
  EXPECT_TRUE(FetchPattern::compile("https://*.example.com/*"));
  for (const char* bad : {"https://example.com:8080/*", "https://example.com/:id", "https://example.com/*?x=1",
                          "example.com/*", "https://a@example.com"}) {
    EXPECT_FALSE(FetchPattern::compile(bad)) << bad;
  }
  // A bare pattern text is a valid fetch scope entry too.
  auto scope = FetchScope::compile(UrlScope{{Json("https://example.com")}, {Json{{"url", "https://example.com/private/*"}}}});
  ASSERT_TRUE(scope);
  EXPECT_TRUE(scope->allows("https://example.com/public"));
  EXPECT_FALSE(scope->allows("https://example.com/private/key"));
}

TEST(AccessUrlScopes, TablesOverAMalformedHostFailWithAReason) {
  FetchHosts hosts = default_fetch_hosts();
  hosts.second.media = "media host";
  auto built = build_access(hosts);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "access tables: bad fetch pattern \"https://media host/*\": unsupported host");
  EXPECT_TRUE(build_access(default_fetch_hosts()));
}

}  // namespace
}  // namespace tuvimo::context::access
