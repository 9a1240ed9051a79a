#include "context/app_context.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "csp_template.h"
#include "build_settings.h"
#include "context/access/access_authority.h"
#include "context/access_policy.h"

namespace tuvimo::context {
namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

framework::WindowConfig main_window() {
  framework::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.create = true;
  w.title = "Tuvimo";
  w.width = 1200;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.decorations = false;
  w.background_color = framework::Rgba{15, 20, 25, 255};
  return w;
}

std::string policy_with_hashes(const assets::AssetTable& assets) {
  std::string policy = kCspTemplate;
  std::string hashes;
  for (const auto& page : assets.inline_hashes) {
    if (page.page != "/index.html") continue;
    for (auto h : page.hashes) {
      if (!hashes.empty()) hashes += ' ';
      hashes += h;
    }
  }
  auto at = policy.find(kCspHashesPlaceholder);
  if (at != std::string::npos) policy.replace(at, std::string_view(kCspHashesPlaceholder).size(), hashes);
  return policy;
}

}  // namespace

std::vector<std::string> update_manifest_endpoints(std::string_view home_api_base, std::string_view product_web_host) {
  constexpr std::string_view kScheme = "https://";
  constexpr std::string_view kManifestPath = "/updates/shell-update.json";
  std::string base(home_api_base);
  std::transform(base.begin(), base.begin() + std::min(base.size(), kScheme.size()), base.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!base.starts_with(kScheme) || base.size() == kScheme.size()) return {};
  while (base.ends_with('/')) base.pop_back();
  std::string host = base.substr(kScheme.size(), base.find_first_of(":/?#", kScheme.size()) - kScheme.size());
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string product(product_web_host);
  if (host == product || host.ends_with("." + product)) return {std::string(kScheme) + product + std::string(kManifestPath)};
  return {base + std::string(kManifestPath)};
}

std::string update_public_key() { return base64(kUpdatePublicKeyFile); }

framework::BuiltInConfig built_in_config() {
  framework::BuiltInConfig c;
  c.product_name = "Tuvimo";
  c.version = "1.2.5";
  c.identifier = "com.tuvimo.app";
  c.windows = {main_window()};
  c.content_security_policy = kCspTemplate;
  c.capabilities = {"desktop", "mobile", "desktop-message-menu", "floating-audio"};
  c.dev_url = "http://localhost:1420/";
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.minimum_apple_system_version = "15.0";
  c.plugins["deep-link"] = {
      {"desktop", {{"schemes", {"tuvimo"}}}},
      {"mobile", nlohmann::json::array({{{"appLink", false}, {"scheme", {"tuvimo"}}}})},
  };
  const auto endpoints = update_manifest_endpoints(kHomeApiBase, kProductWebHost);
  c.plugins["updater"] = {
      {"active", !endpoints.empty()},
      {"dialog", true},
      {"endpoints", endpoints},
      {"pubkey", update_public_key()},
  };
  return c;
}

std::expected<framework::AppContext, std::string> build_app_context(const assets::AssetTable& assets) {
#ifdef TUVIMO_TEST_BUILD
  // Test switch: lets the end-to-end tests exercise the start-up failure path.
  if (const char* fail = std::getenv("TUVIMO_TEST_FAIL_CONTEXT"); fail && *fail == '1') {
    return std::unexpected(std::string("context creation failed on request of a test switch"));
  }
#endif
  framework::AppContext ctx;
  ctx.config = built_in_config();
  ctx.config.content_security_policy = policy_with_hashes(assets);
  if (ctx.config.content_security_policy.find(kCspHashesPlaceholder) != std::string::npos) {
    return std::unexpected(std::string("content security policy kept its placeholder"));
  }
  ctx.assets = std::make_unique<const assets::AssetTable>(assets);
  auto version = framework::SemanticVersion::parse("1.2.5");
  if (!version) return std::unexpected("package version: " + version.error());
  ctx.package = {"Tuvimo", *version, "Tuvimo", "Tuvimo desktop and mobile client", "tuvimo-client"};
#ifdef TUVIMO_TEST_BUILD
  // Test switch: access tables over a fetch host no pattern can hold, to reach their failure path.
  if (const char* bad = std::getenv("TUVIMO_TEST_MALFORMED_ACCESS"); bad && *bad == '1') {
    auto hosts = access::default_fetch_hosts();
    hosts.object_store_1 = "store:bad";
    if (auto built = access::build_access(hosts); !built) return std::unexpected(built.error());
  }
#endif
  auto policy = built_in_access_policy();
  if (!policy) return std::unexpected(policy.error());
  ctx.access = std::move(*policy);
  return ctx;
}

}  // namespace tuvimo::context
