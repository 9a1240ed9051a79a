#pragma once
// The application context: the one read-only record the framework builds the application from.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_config.h"

namespace tuvimo::context {

// Builds the context around the embedded assets. Every input is a constant, so a failure here
// is an internal fault; start-up treats it as fatal.
std::expected<framework::AppContext, std::string> build_app_context(const assets::AssetTable& assets);

// The built-in configuration alone (the policy still holds the hash placeholder filled from the
// assets by build_app_context).
framework::BuiltInConfig built_in_config();

// The update manifest addresses of a build whose home server is `home_api_base`: the product's
// manifest while the home server is one of the product's hosts, the home server's own manifest for
// another https server, and none for a plain-http one (a local server): such a build checks none.
std::vector<std::string> update_manifest_endpoints(std::string_view home_api_base, std::string_view product_web_host);

// The update-signing public key: base64 of the minisign public key file (152 characters).
std::string update_public_key();

}  // namespace tuvimo::context
