#pragma once
// What the framework needs to build the application: the built-in configuration, the package
// identity, the embedded assets and the access policy. Built once, read-only afterwards.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/assets/asset_table.h"

namespace tuvimo::framework {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A window description; defaults are the framework's own.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  bool create = true;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  std::optional<Rgba> background_color;
};

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
  static std::expected<SemanticVersion, std::string> parse(std::string_view text);
  std::string to_string() const;
  auto operator<=>(const SemanticVersion&) const = default;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct BuiltInConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::vector<std::string> capabilities;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::string minimum_apple_system_version;
  nlohmann::json plugins = nlohmann::json::object();  // service name -> its settings
};

// Decides every call of a built-in service by the calling window's label.
class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  virtual std::expected<void, std::string> check(std::string_view window_label,
                                                 std::string_view command_key) const = 0;
  virtual bool fetch_url_allowed(std::string_view url) const = 0;
  virtual bool opener_url_allowed(std::string_view url) const = 0;
};

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

struct AppContext {
  BuiltInConfig config;
  std::unique_ptr<const assets::AssetTable> assets;
  std::optional<RgbaImage> default_window_icon;
  PackageIdentity package;
  std::shared_ptr<const AccessPolicy> access;
};

}  // namespace tuvimo::framework
