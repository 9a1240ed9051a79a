// Where a build asks for its update manifest: the product's host only for the product's own home
// server; another https home server serves its own; a plain-http (local) home server means none.
#include <gtest/gtest.h>

#include "build_settings.h"
#include "context/app_context.h"
#include "framework/services/updater/updater.h"

namespace ctx = tuvimo::context;
namespace up = tuvimo::framework::services::updater;

TEST(UpdateManifestAddress, FollowsTheHomeServer) {
  const std::string product = "https://tuvimo.app/updates/shell-update.json";
  struct Case {
    std::string home;
    std::vector<std::string> endpoints;
  };
  const Case cases[] = {
      {"https://api.tuvimo.app", {product}},
      {"https://tuvimo.app/", {product}},
      {"HTTPS://API.Tuvimo.App:443/", {product}},
      {"https://chat.example.org", {"https://chat.example.org/updates/shell-update.json"}},
      {"https://chat.example.org:8443/base//", {"https://chat.example.org:8443/base/updates/shell-update.json"}},
      {"https://eviltuvimo.app", {"https://eviltuvimo.app/updates/shell-update.json"}},
      {"https://tuvimo.app.example.org", {"https://tuvimo.app.example.org/updates/shell-update.json"}},
      {"http://127.0.0.1:8787", {}},
      {"http://api.tuvimo.app", {}},
      {"https://", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ctx::update_manifest_endpoints(c.home, "tuvimo.app"), c.endpoints) << c.home;
}

TEST(UpdateManifestAddress, ABuildWithoutEndpointsChecksNone) {
  const auto config = ctx::built_in_config();
  const auto& entry = config.plugins.at("updater");
  const auto expected = ctx::update_manifest_endpoints(ctx::kHomeApiBase, ctx::kProductWebHost);
  EXPECT_EQ(entry.at("endpoints").get<std::vector<std::string>>(), expected);
  EXPECT_EQ(entry.at("active").get<bool>(), !expected.empty());
  if (std::string_view(ctx::kHomeApiBase).starts_with("http://")) {
    // The test build's home server is the local one: it never asks the product's host.
    EXPECT_TRUE(expected.empty());
    const auto settings = up::read_updater_settings(entry, "1.2.5");
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), "this build checks for no updates (its home server serves no update manifest)");
  }
  auto on = entry;
  on["active"] = true;
  on["endpoints"] = {"https://chat.example.org/updates/shell-update.json"};
  const auto settings = up::read_updater_settings(on, "1.2.5");
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->endpoints, on["endpoints"].get<std::vector<std::string>>());
}
